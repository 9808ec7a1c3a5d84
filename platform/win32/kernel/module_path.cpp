// The program's own file on Windows: the module's path in the ANSI code page,
// as the program hands its own name to FileOpen.
#include "platform/win32/host_defaults.h"
#include "platform/win32/win32_api.h"

namespace plat::win32 {

std::string OwnModulePath() {
  wchar_t wide[MAX_PATH * 4];
  ::DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return std::string();
  char ansi[MAX_PATH * 8];
  int size = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), ansi, sizeof ansi,
                                 nullptr, nullptr);
  return std::string(ansi, size > 0 ? static_cast<size_t>(size) : 0);
}

}  // namespace plat::win32
