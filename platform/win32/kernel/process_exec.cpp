// WinExec, GetModuleUsage and GetModuleHandle over Win32 processes.  Each
// 16-bit handle stands for one process handle kept open while the program
// runs, so the usage count asks the process itself and a recycled process id
// is never taken for the program it once was.
//
// The command line is split as the platform splits one (blanks separate,
// double quotes group); its first word names the program, looked for as it
// stands when it has a folder part, else in the current folder (the package's
// own files) and then along PATH, never through a shell.
#include <array>
#include <string>
#include <vector>

#include "platform/kernel/process_handles.h"
#include "platform/win32/kernel/console_calls.h"
#include "platform/win32/kernel/process_start.h"
#include "platform/win32/win32_api.h"

namespace plat {
namespace {

constexpr UINT kExecOutOfMemory = 0;
constexpr UINT kExecFileNotFound = 2;
constexpr UINT kExecPathNotFound = 3;
constexpr UINT kExecAccessDenied = 5;
constexpr UINT kExecBadFormat = 11;
constexpr size_t kMaxProcesses = 64;
// ERROR_ELEVATION_REQUIRED: the program's manifest asks for administrator rights.
constexpr ::DWORD kElevationRequired = 740;

struct Process {
  ::HANDLE handle = nullptr;
  ::DWORD id = 0;
  bool child = false;
};

std::array<Process, kMaxProcesses> processes;

std::wstring Wide(const std::string& text, UINT code_page) {
  int length = MultiByteToWideChar(code_page, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length - 1), L'\0');
  MultiByteToWideChar(code_page, 0, text.c_str(), -1, wide.data(), length);
  return wide;
}

// What follows the first word of the line (its program), as the program's
// parameters.
std::string AfterFirstWord(const char* line) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  bool quoted = false;
  for (; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); ++p) {
    if (*p == '"') quoted = !quoted;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

bool IsFile(const std::wstring& path) {
  ::DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program file a name stands for; empty when none exists.  A name without
// an extension means the ".exe" of that name.
std::wstring ResolveProgram(std::wstring name) {
  size_t slash = name.find_last_of(L"\\/:");
  if (name.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos) {
    name += L".exe";
  }
  if (slash != std::wstring::npos) return IsFile(name) ? name : std::wstring();
  wchar_t here[MAX_PATH];
  ::DWORD length = GetCurrentDirectoryW(MAX_PATH, here);
  if (length > 0 && length < MAX_PATH) {
    std::wstring candidate = std::wstring(here, length) + L"\\" + name;
    if (IsFile(candidate)) return candidate;
  }
  wchar_t found[MAX_PATH];
  // SearchPathW with PATH alone: the current folder was looked at above.
  wchar_t path[32767];
  ::DWORD path_length = GetEnvironmentVariableW(L"PATH", path, 32767);
  if (path_length == 0 || path_length >= 32767) return std::wstring();
  ::DWORD got = SearchPathW(path, name.c_str(), nullptr, MAX_PATH, found, nullptr);
  return got > 0 && got < MAX_PATH ? std::wstring(found, got) : std::wstring();
}

UINT ExecFailure(::DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kExecFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return kExecPathNotFound;
    case ERROR_ACCESS_DENIED:
      return kExecAccessDenied;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return kExecBadFormat;
    default:
      return kExecOutOfMemory;
  }
}

Process* Slot(HINSTANCE handle) {
  size_t index = static_cast<size_t>(handle) - kFirstProcessHandle;
  if (handle < kFirstProcessHandle || index >= kMaxProcesses) return nullptr;
  return processes[index].handle != nullptr ? &processes[index] : nullptr;
}

HINSTANCE Adopt(::HANDLE handle, ::DWORD id, bool child) {
  for (size_t index = 0; index < kMaxProcesses; ++index) {
    Process& process = processes[index];
    if (process.handle != nullptr && process.id == id &&
        WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT) {
      CloseHandle(handle);  // already known: the handle it has
      return static_cast<HINSTANCE>(kFirstProcessHandle + index);
    }
  }
  for (size_t index = 0; index < kMaxProcesses; ++index) {
    Process& process = processes[index];
    if (process.handle == nullptr || WaitForSingleObject(process.handle, 0) != WAIT_TIMEOUT) {
      if (process.handle != nullptr) CloseHandle(process.handle);
      process = {handle, id, child};
      return static_cast<HINSTANCE>(kFirstProcessHandle + index);
    }
  }
  CloseHandle(handle);
  return 0;
}

// The user a process runs as, as text; empty when it cannot be asked.
std::wstring ProcessUser(::HANDLE process) {
  ::HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::wstring();
  alignas(TOKEN_USER) BYTE buffer[256];
  ::DWORD length = 0;
  std::wstring user;
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    user = text;
    ::LocalFree(text);
  }
  CloseHandle(token);
  return user;
}

// The module-name rule: equal without regard to case, and a name without an
// extension also matches the file name with any extension.
bool NameMatches(const std::wstring& name, const std::wstring& file_name) {
  if (CompareStringOrdinal(name.c_str(), -1, file_name.c_str(), -1, TRUE) == CSTR_EQUAL)
    return true;
  if (name.find(L'.') != std::wstring::npos) return false;
  size_t dot = file_name.rfind(L'.');
  return dot != std::wstring::npos &&
         CompareStringOrdinal(name.c_str(), -1, file_name.c_str(), static_cast<int>(dot), TRUE) ==
             CSTR_EQUAL;
}

// Where the package has no console the system hands a console program none of
// the package's standard handles, so a log redirected to a file or a pipe
// would lose the setup program's lines: they are passed to it by name
// (STARTF_USESTDHANDLES), as inheritable copies that close once it has
// started, and only they are inherited (PROC_THREAD_ATTRIBUTE_HANDLE_LIST),
// never another handle of the package's.
class PassedHandles {
 public:
  explicit PassedHandles(bool wanted) {
    if (!wanted) return;
    const ::DWORD streams[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      ::HANDLE own = win32::Console().std_handle(streams[i]);
      ::HANDLE copy = nullptr;
      if (own == nullptr || own == kInvalidHandle ||
          !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        continue;
      }
      copies_[i] = copy;
      inherited_[count_++] = copy;
    }
    if (count_ == 0) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      attributes_.clear();
      return;
    }
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited_,
                                   count_ * sizeof(::HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      attributes_.clear();
    }
  }
  PassedHandles(const PassedHandles&) = delete;
  PassedHandles& operator=(const PassedHandles&) = delete;
  ~PassedHandles() {
    if (!attributes_.empty())
      DeleteProcThreadAttributeList(
          reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data()));
    for (::HANDLE copy : copies_) {
      if (copy != nullptr) CloseHandle(copy);
    }
  }

  // Fills `startup` to pass them; false (nothing filled) when there are none.
  bool Fill(STARTUPINFOEXW& startup) {
    if (attributes_.empty()) return false;
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = copies_[0];
    startup.StartupInfo.hStdOutput = copies_[1];
    startup.StartupInfo.hStdError = copies_[2];
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data());
    return true;
  }

 private:
  ::HANDLE copies_[3] = {};
  ::HANDLE inherited_[3] = {};
  ::DWORD count_ = 0;
  std::vector<unsigned char> attributes_;
};

}  // namespace

UINT WinExec(const char* command_line, UINT show) {
  std::string line = command_line != nullptr ? command_line : "";
  std::string first = win32::FirstWord(line.c_str());
  if (first.empty()) return kExecFileNotFound;
  std::wstring program = ResolveProgram(Wide(first, kProgramCodePage));
  if (program.empty()) return kExecFileNotFound;
  std::wstring arguments = Wide(line, kProgramCodePage);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION started = {};
  // Unattended, a console program shares the package's console, and where
  // the package has none it gets none either: no window opens, and its
  // standard handles are the package's.
  const bool unattended_without_console =
      BatchMode() && win32::Console().console_window() == nullptr;
  ::DWORD flags = unattended_without_console ? CREATE_NO_WINDOW : 0;
  PassedHandles passed(unattended_without_console);
  const bool inherit = passed.Fill(startup);
  if (inherit) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (!win32::StartCalls().create_process(program.c_str(), arguments.data(), nullptr, nullptr,
                                          inherit ? TRUE : FALSE, flags, nullptr, nullptr,
                                          &startup.StartupInfo, &started)) {
    ::DWORD error = GetLastError();
    if (error != kElevationRequired) return ExecFailure(error);
    // The program asks for administrator rights: through the elevation
    // prompt, its exit code still passed on.
    ::HANDLE elevated =
        win32::StartElevated(program, Wide(AfterFirstWord(line.c_str()), kProgramCodePage),
                             static_cast<int>(show), &error);
    if (elevated == nullptr) {
      return error == ERROR_CANCELLED ? EXEC_ELEVATION_REFUSED : ExecFailure(error);
    }
    HINSTANCE instance = Adopt(elevated, GetProcessId(elevated), true);
    return instance != 0 ? instance : kExecOutOfMemory;
  }
  CloseHandle(started.hThread);
  HINSTANCE instance = Adopt(started.hProcess, started.dwProcessId, true);
  return instance != 0 ? instance : kExecOutOfMemory;
}

int GetModuleUsage(HINSTANCE instance) {
  Process* process = Slot(instance);
  if (process == nullptr) return 0;
  return WaitForSingleObject(process->handle, 0) == WAIT_TIMEOUT ? 1 : 0;
}

// Windows has no signals: a request to end a started program ends it, with
// the status a signal would have given.
void SignalTask(HINSTANCE instance, int signal) {
  Process* process = Slot(instance);
  if (process != nullptr && process->child) {
    TerminateProcess(process->handle, static_cast<UINT>(128 + signal));
  }
}

void KillTask(HINSTANCE instance) {
  SignalTask(instance, 9);
}

bool TaskExitStatus(HINSTANCE instance, int* status) {
  Process* process = Slot(instance);
  ::DWORD code = 0;
  // STILL_ACTIVE (259) is also a status a program may end with: the process
  // object, signalled once it has ended, tells the two apart.
  if (process == nullptr || !process->child || !GetExitCodeProcess(process->handle, &code) ||
      WaitForSingleObject(process->handle, 0) != WAIT_OBJECT_0) {
    return false;
  }
  *status = static_cast<int>(code);
  return true;
}

bool ModulesCanBeFound() {
  return true;
}

HMODULE GetModuleHandle(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  std::wstring wanted = Wide(name, kProgramCodePage);
  std::wstring me = ProcessUser(GetCurrentProcess());
  ::HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == kInvalidHandle) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  HMODULE found = 0;
  for (bool more = Process32FirstW(snapshot, &entry); more && found == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId() || !NameMatches(wanted, entry.szExeFile)) {
      continue;
    }
    ::HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    if (me.empty() || ProcessUser(process) != me) {
      CloseHandle(process);
      continue;
    }
    found = Adopt(process, entry.th32ProcessID, false);
  }
  CloseHandle(snapshot);
  return found;
}

bool WaitForChildEnd(int timeout_ms) {
  std::vector<::HANDLE> running;
  for (const Process& process : processes) {
    if (process.handle != nullptr && process.child &&
        WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT) {
      running.push_back(process.handle);
    }
  }
  if (running.empty()) return false;
  WaitForMultipleObjects(static_cast<::DWORD>(running.size()), running.data(), FALSE,
                         static_cast<::DWORD>(timeout_ms < 0 ? 0 : timeout_ms));
  return true;
}

}  // namespace plat
