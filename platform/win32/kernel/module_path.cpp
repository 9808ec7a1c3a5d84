// The program's own file on Windows: the module's path in the program's code
// page (UTF-8), as the program hands its own name to FileOpen.  The program
// holds a path of at most MAX_PATH - 1 bytes; a longer one is given in its
// short (8.3) form where the volume keeps one that fits.
#include "platform/win32/host_defaults.h"
#include "platform/win32/win32_api.h"

namespace plat::win32 {

namespace {

constexpr ::DWORD kWideSize = MAX_PATH * 4;
constexpr size_t kLongestHeld = MAX_PATH - 1;

std::string InProgramCodePage(const wchar_t* wide, ::DWORD length) {
  char bytes[kWideSize * 2];
  int size = WideCharToMultiByte(kProgramCodePage, 0, wide, static_cast<int>(length), bytes,
                                 sizeof bytes, nullptr, nullptr);
  return std::string(bytes, size > 0 ? static_cast<size_t>(size) : 0);
}

}  // namespace

std::string OwnModulePath() {
  wchar_t wide[kWideSize];
  ::DWORD length = GetModuleFileNameW(nullptr, wide, kWideSize);
  if (length == 0 || length >= kWideSize) return std::string();
  std::string path = InProgramCodePage(wide, length);
  if (path.size() <= kLongestHeld) return path;
  wchar_t short_form[kWideSize];
  ::DWORD short_length = GetShortPathNameW(wide, short_form, kWideSize);
  if (short_length == 0 || short_length >= kWideSize) return path;
  std::string shorter = InProgramCodePage(short_form, short_length);
  return shorter.size() <= kLongestHeld ? shorter : path;
}

}  // namespace plat::win32
