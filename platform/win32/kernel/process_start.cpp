// Starting a setup program that asks for elevation.  CreateProcess refuses a
// program whose manifest requires administrator rights (ERROR_ELEVATION_
// REQUIRED, 740); the shell's "runas" verb starts it after the system's
// elevation prompt, and its process handle is waited for like any other.
// SHELL32 is loaded from the system folder only when that happens, so the
// stub imports nothing more for it.
#include "platform/win32/kernel/process_start.h"

#include "platform/kernel/process_start_calls.h"

namespace plat::win32 {
namespace {

using ShellExecuteExWCall = ::BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

::BOOL WINAPI SystemShellExecute(SHELLEXECUTEINFOW* info) {
  static ::HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto call = shell != nullptr ? reinterpret_cast<ShellExecuteExWCall>(reinterpret_cast<void*>(
                                     GetProcAddress(shell, "ShellExecuteExW")))
                               : nullptr;
  if (call == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return call(info);
}

constexpr ProcessStartCalls kSystemCalls = {::CreateProcessW, SystemShellExecute};
ProcessStartCalls calls = kSystemCalls;

}  // namespace

const ProcessStartCalls& StartCalls() {
  return calls;
}

}  // namespace plat::win32

namespace plat {

void SetProcessStartCalls(const void* replacement) {
  win32::calls = replacement != nullptr ? *static_cast<const win32::ProcessStartCalls*>(replacement)
                                        : win32::kSystemCalls;
}

}  // namespace plat

namespace plat::win32 {

::HANDLE StartElevated(const std::wstring& program, const std::wstring& parameters, int show,
                       ::DWORD* error) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // The process handle, no window of the shell's own on failure (the
  // package reports it), and the call complete before it returns.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = show;
  if (!calls.shell_execute(&info) || info.hProcess == nullptr) {
    *error = GetLastError();
    if (*error == ERROR_SUCCESS) *error = ERROR_CANCELLED;
    return nullptr;
  }
  return info.hProcess;
}

}  // namespace plat::win32
