// KERNEL task and module services on the host.  The task's argument string is
// built from argv as the platform hands it over (everything after the
// program's name); the only dynamic library is a built-in stand-in for the 3-D
// controls library, which switches the controls' 3-D look of user.h.
#include "platform/module.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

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

struct ModuleHooks {
  DWORD version = kDefaultVersion;
  bool own_path_set = false;
  std::string own_path;
  bool ctl3dv2_available = true;
  bool ctl3d_available = false;
  bool register_available = true;
  bool auto_subclass_available = true;
  bool unregister_available = true;
  bool init_task_fails = false;
  bool init_app_fails = false;
  WORD stack_size = kDefaultStackSize;
  std::string ctl3d_calls;
};

ModuleHooks& Hooks() {
  static ModuleHooks hooks;
  return hooks;
}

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

void LogCall(const char* entry, HINSTANCE instance) {
  std::string& log = Hooks().ctl3d_calls;
  log += entry;
  log += '(';
  log += std::to_string(instance);
  log += ");";
}

void Ctl3dRegister(HINSTANCE instance) {
  LogCall("Ctl3dRegister", instance);
  SetControls3d(instance, true);
}

void Ctl3dAutoSubclass(HINSTANCE instance) {
  LogCall("Ctl3dAutoSubclass", instance);
  SetControls3d(instance, true);
}

void Ctl3dUnregister(HINSTANCE instance) {
  LogCall("Ctl3dUnregister", instance);
  SetControls3d(instance, false);
}

struct Ctl3dExport {
  const char* name;
  Ctl3dEntry entry;
  bool ModuleHooks::*available;
};

constexpr Ctl3dExport kCtl3dExports[] = {
    {"Ctl3dRegister", Ctl3dRegister, &ModuleHooks::register_available},
    {"Ctl3dAutoSubclass", Ctl3dAutoSubclass, &ModuleHooks::auto_subclass_available},
    {"Ctl3dUnregister", Ctl3dUnregister, &ModuleHooks::unregister_available},
};

std::string RealModulePath() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

BOOL InitTask(int argc, char** argv, TaskInfo* info) {
  ModuleHooks& hooks = Hooks();
  if (hooks.init_task_fails) return 0;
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
  info->stack_size = hooks.stack_size;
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
  return Hooks().init_app_fails ? 0 : 1;
}

UINT SetErrorMode(UINT mode) {
  UINT previous = error_mode;
  error_mode = mode;
  return previous;
}

DWORD GetVersion() {
  return Hooks().version;
}

int GetModuleFileName(HINSTANCE, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  ModuleHooks& hooks = Hooks();
  std::string path = hooks.own_path_set ? hooks.own_path : RealModulePath();
  // A path longer than the buffer is cut, as the platform cuts it.
  size_t length = path.size() < static_cast<size_t>(size - 1) ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

HINSTANCE LoadLibrary(const char* name) {
  ModuleHooks& hooks = Hooks();
  if (name == nullptr) return kFileNotFound;
  if (lstrcmpi(name, "CTL3DV2.DLL") == 0 && hooks.ctl3dv2_available) return kCtl3dV2Handle;
  if (lstrcmpi(name, "CTL3D.DLL") == 0 && hooks.ctl3d_available) return kCtl3dHandle;
  return kFileNotFound;
}

FARPROC GetProcAddress(HINSTANCE library, const char* name) {
  if ((library != kCtl3dV2Handle && library != kCtl3dHandle) || name == nullptr) return nullptr;
  for (const Ctl3dExport& entry : kCtl3dExports) {
    if (lstrcmpi(name, entry.name) == 0) {
      if (!(Hooks().*entry.available)) return nullptr;
      return reinterpret_cast<FARPROC>(entry.entry);
    }
  }
  return nullptr;
}

void SetVersionForTest(DWORD version) {
  Hooks().version = version;
}

void SetModuleFileNameForTest(const char* path) {
  ModuleHooks& hooks = Hooks();
  hooks.own_path_set = path != nullptr;
  hooks.own_path = path != nullptr ? path : "";
}

void SetLibraryAvailableForTest(const char* name, bool available) {
  ModuleHooks& hooks = Hooks();
  if (lstrcmpi(name, "CTL3DV2.DLL") == 0) hooks.ctl3dv2_available = available;
  if (lstrcmpi(name, "CTL3D.DLL") == 0) hooks.ctl3d_available = available;
}

void SetProcAvailableForTest(const char* name, bool available) {
  for (const Ctl3dExport& entry : kCtl3dExports) {
    if (lstrcmpi(name, entry.name) == 0) Hooks().*entry.available = available;
  }
}

const char* Ctl3dCallsForTest() {
  return Hooks().ctl3d_calls.c_str();
}

void ResetModuleForTest() {
  Hooks() = ModuleHooks{};
  error_mode = 0;
}

void SetTaskStartFailureForTest(bool init_task) {
  if (init_task) {
    Hooks().init_task_fails = true;
  } else {
    Hooks().init_app_fails = true;
  }
}

void SetStackSizeForTest(WORD stack_size) {
  Hooks().stack_size = stack_size;
}

}  // namespace plat
