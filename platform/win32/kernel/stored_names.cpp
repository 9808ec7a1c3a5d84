// Stored entry names on Windows.  An entry without the UTF-8 flag keeps its
// name in code page 437, the one zip tools read such names in; the program's
// names are UTF-8 on this host, so the name is converted through UTF-16.
#include <cstring>
#include <string>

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

}  // namespace

bool StoredNameToHost(char* name, size_t size, bool utf8) {
  if (utf8 || IsAscii(name)) return true;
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

}  // namespace plat
