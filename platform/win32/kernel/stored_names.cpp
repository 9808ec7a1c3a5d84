// Stored entry names on Windows.  An entry without the UTF-8 flag keeps its
// name in code page 437, the one zip tools read such names in; the program's
// names are UTF-8 on this host, so the name is converted through UTF-16.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/printable_text.h"
#include "platform/win32/win32_api.h"

namespace plat {
namespace {

constexpr ::UINT kStoredNameCodePage = 437;

bool IsAscii(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// Every sequence a real one: MultiByteToWideChar would take a stray byte, an
// overlong form or an encoded surrogate for U+FFFD or for another name.
bool IsUtf8(const char* name) {
  const auto* p = reinterpret_cast<const uint8_t*>(name);
  size_t left = std::strlen(name);
  while (left != 0) {
    uint32_t cp = 0;
    const size_t step = Utf8Sequence(p, left, &cp);
    if (step == 0) return false;
    p += step;
    left -= step;
  }
  return true;
}

}  // namespace

bool StoredNameToHost(char* name, size_t size, bool utf8) {
  if (IsAscii(name)) return true;
  if (utf8) return IsUtf8(name);
  int wide_length = MultiByteToWideChar(kStoredNameCodePage, 0, name, -1, nullptr, 0);
  if (wide_length <= 0) return false;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(kStoredNameCodePage, 0, name, -1, wide.data(), wide_length);
  int length =
      WideCharToMultiByte(kProgramCodePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0 || static_cast<size_t>(length) > size) return false;
  WideCharToMultiByte(kProgramCodePage, 0, wide.c_str(), -1, name, length, nullptr, nullptr);
  return true;
}

bool HostFoldedName(const char* name, std::string& folded) {
  int wide_length = MultiByteToWideChar(kProgramCodePage, 0, name, -1, nullptr, 0);
  if (wide_length <= 0) return false;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(kProgramCodePage, 0, name, -1, wide.data(), wide_length);
  // Unit by unit, as the file systems' own table maps them: no letter
  // becomes two, and a surrogate half stays as it is.
  CharUpperBuffW(wide.data(), static_cast<::DWORD>(wide.size() - 1));
  int length =
      WideCharToMultiByte(kProgramCodePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  folded.assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(kProgramCodePage, 0, wide.c_str(), -1, folded.data(), length, nullptr,
                      nullptr);
  folded.resize(static_cast<size_t>(length - 1));
  return true;
}

}  // namespace plat
