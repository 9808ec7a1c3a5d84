// KERNEL task and module services on the host.  The task's argument string is
// built from argv as the platform hands it over (everything after the
// program's name); the only dynamic library is a built-in stand-in for the 3-D
// controls library, which switches the controls' 3-D look of user.h.
#include "platform/module.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/host_services.h"
#include "platform/kernel/host_table.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/user.h"

namespace plat {
namespace {

constexpr HINSTANCE kTaskInstance = 1;
constexpr int kShowNormal = 1;
constexpr WORD kDefaultStackSize = 0x2000;
// 3.10 as the platform reports it: major version in the low byte, minor in
// the high byte; DOS 5.0 in the high word.
constexpr DWORD kDefaultVersion = 0x05000A03;

// Library handles are above 32, as every successful load is.
constexpr HINSTANCE kCtl3dV2Handle = 0x0100;
constexpr HINSTANCE kCtl3dHandle = 0x0101;
constexpr HINSTANCE kFileNotFound = 2;

// The argument string lives as long as the task and may be changed in place.
std::string& TaskArguments() {
  static std::string arguments;
  return arguments;
}

std::vector<std::string>& TaskWords() {
  static std::vector<std::string> words;
  return words;
}

UINT error_mode = 0;

void Ctl3dRegister(HINSTANCE instance) {
  Host().library_called("Ctl3dRegister", instance);
  SetControls3d(instance, true);
}

void Ctl3dAutoSubclass(HINSTANCE instance) {
  Host().library_called("Ctl3dAutoSubclass", instance);
  SetControls3d(instance, true);
}

void Ctl3dUnregister(HINSTANCE instance) {
  Host().library_called("Ctl3dUnregister", instance);
  SetControls3d(instance, false);
}

struct Ctl3dExport {
  const char* name;
  Ctl3dEntry entry;
};

constexpr Ctl3dExport kCtl3dExports[] = {
    {"Ctl3dRegister", Ctl3dRegister},
    {"Ctl3dAutoSubclass", Ctl3dAutoSubclass},
    {"Ctl3dUnregister", Ctl3dUnregister},
};

}  // namespace

DWORD TaskVersion() {
  return kDefaultVersion;
}

bool BuiltinLibraryFound(const char* name) {
  return lstrcmpi(name, "CTL3DV2.DLL") == 0;
}

WORD TaskStackSize() {
  return kDefaultStackSize;
}

BOOL InitTask(int argc, char** argv, TaskInfo* info) {
  if (!Host().task_start_allowed(true)) return 0;
  IgnoreWriteSignals();
  std::string& arguments = TaskArguments();
  arguments.clear();
  TaskWords().clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
    TaskWords().emplace_back(argv[i]);
  }
  info->instance = kTaskInstance;
  info->previous = 0;
  info->arguments = arguments.data();
  info->show = kShowNormal;
  info->stack_size = Host().stack_size();
  return 1;
}

void WaitEvent(WORD) {}

int TaskWordCount() {
  return static_cast<int>(TaskWords().size());
}

const char* TaskWord(int index) {
  if (index < 0 || index >= TaskWordCount()) return nullptr;
  return TaskWords()[static_cast<size_t>(index)].c_str();
}

BOOL InitApp(HINSTANCE) {
  return Host().task_start_allowed(false) ? 1 : 0;
}

UINT SetErrorMode(UINT mode) {
  UINT previous = error_mode;
  error_mode = mode;
  return previous;
}

DWORD GetVersion() {
  return Host().version();
}

int GetModuleFileName(HINSTANCE, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string path = Host().module_file_name();
  // A path longer than the buffer is cut, as the platform cuts it.
  size_t length = path.size() < static_cast<size_t>(size - 1) ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

HINSTANCE LoadLibrary(const char* name) {
  if (name == nullptr || !Host().library_found(name)) return kFileNotFound;
  if (lstrcmpi(name, "CTL3DV2.DLL") == 0) return kCtl3dV2Handle;
  if (lstrcmpi(name, "CTL3D.DLL") == 0) return kCtl3dHandle;
  return kFileNotFound;
}

FARPROC GetProcAddress(HINSTANCE library, const char* name) {
  if ((library != kCtl3dV2Handle && library != kCtl3dHandle) || name == nullptr) return nullptr;
  for (const Ctl3dExport& entry : kCtl3dExports) {
    if (lstrcmpi(name, entry.name) == 0) {
      if (!Host().export_found(entry.name)) return nullptr;
      return reinterpret_cast<FARPROC>(entry.entry);
    }
  }
  return nullptr;
}

}  // namespace plat
