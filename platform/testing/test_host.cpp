// The test table of host services and its setters (see test_host.h).
#include "platform/testing/test_host.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_services.h"
#include "platform/strings.h"
#include "platform/testing/headless.h"

namespace plat {
namespace {

// The answers the module hooks give, kept apart from the rest of TestState so that
// ResetModuleForTest can replace them in one assignment. DefaultModuleFacts fills version and
// stack_size from the host.
struct ModuleFacts {
  DWORD version = 0;
  // Tells an overriding path, even an empty one, from no override.
  bool own_path_set = false;
  std::string own_path;
  bool ctl3dv2_available = true;
  bool ctl3d_available = false;
  bool register_available = true;
  bool auto_subclass_available = true;
  bool unregister_available = true;
  bool init_task_fails = false;
  bool init_app_fails = false;
  WORD stack_size = 0;
  std::string ctl3d_calls;
};

// Owns the installed table together with the values its hooks read at call time, so a changed
// field shows at the next call of the hook.
struct TestState {
  HostServices table;
  DWORD (*clock)() = nullptr;
  int alloc_budget = -1;  // allocations left before failures start; -1 no limit
  bool timers_fail = false;
  ModuleFacts module;
};

// Declared ahead because the hooks below read the state, while its definition needs TestTable,
// which names those hooks.
TestState& State();

// --- the clock ---

struct ClockSettings {
  bool scaled = false;
  uint64_t speed = 1;
  uint64_t start = 0;
  DWORD origin = 0;  // the host's clock at the first reading
};

DWORD HostTicks() {
  return DefaultHostServices().tick_count();
}

// Setting either variable turns scaling on. A speed outside 1 to 1000 leaves the factor at 1, so
// 5000 runs at normal speed.
ClockSettings ReadClockSettings() {
  ClockSettings settings;
  const char* speed = std::getenv("SFX_TEST_CLOCK_SPEED");
  const char* start = std::getenv("SFX_TEST_CLOCK_START");
  if (speed && *speed) {
    long value = std::strtol(speed, nullptr, 10);
    if (value >= 1 && value <= 1000) settings.speed = static_cast<uint64_t>(value);
    settings.scaled = true;
  }
  if (start && *start) {
    settings.start = std::strtoull(start, nullptr, 10);
    settings.scaled = true;
  }
  settings.origin = HostTicks();
  return settings;
}

DWORD TestTickCount() {
  // A replacement clock wins over the environment, which is read once, at the first reading made
  // without such a clock.
  if (State().clock != nullptr) return State().clock();
  static const ClockSettings settings = ReadClockSettings();
  if (!settings.scaled) return HostTicks();
  // The elapsed time is a wrapping 32-bit difference, right across a wrap.
  DWORD elapsed = HostTicks() - settings.origin;
  // The product is formed in 64 bits and then cut to 32, as a tick count is. With start 1000 and
  // speed 10, 50 ms of host time reads as 1500.
  return static_cast<DWORD>(settings.start + elapsed * settings.speed);
}

// --- memory, timers, libraries, displays ---

bool BudgetedAllocation() {
  // A budget of 2 lets two calls through and then stays at 0, so later calls keep failing until
  // the setter changes it.
  int& budget = State().alloc_budget;
  if (budget < 0) return true;
  if (budget == 0) return false;
  --budget;
  return true;
}

bool TimerAllowed() {
  return !State().timers_fail;
}

// Asked from the host's writing thread.
std::atomic<bool> later_file_calls_fail = false;

bool LaterFileCallAllowed() {
  return !later_file_calls_fail.load();
}

// "1" hides them all; otherwise the value may list the names hidden, between
// commas ("libharfbuzz.so.0"), to show one missing alone.
bool LibraryHidden(const char* soname) {
  const char* v = std::getenv("SFX_TEST_NO_DISPLAY_LIBS");
  if (v == nullptr) return false;
  // Commas at both ends make the search match whole names: "a.so.1,b.so" becomes ",a.so.1,b.so,",
  // in which ",a.so," is not found.
  std::string listed = std::string(",") + v + ",";
  return std::strcmp(v, "1") == 0 ||
         listed.find(std::string(",") + soname + ",") != std::string::npos;
}

void* OpenLibraryUnlessHidden(const char* soname) {
  // The hidden form still goes through the host's loader, so the failure path
  // is the one a machine without the library takes.
  std::string name = LibraryHidden(soname) ? std::string("sfx-missing-") + soname : soname;
  return DefaultHostServices().open_library(name.c_str());
}

bool HeadlessNamed(const char* wanted) {
  return wanted != nullptr && std::strcmp(wanted, "headless") == 0;
}

std::unique_ptr<Display> OpenDisplayOrHeadless(const char* wanted) {
  if (HeadlessNamed(wanted)) return OpenHeadlessDisplay();
  return DefaultHostServices().open_display(wanted);
}

bool DisplayOrHeadlessKnown(const char* wanted) {
  return HeadlessNamed(wanted) || DefaultHostServices().display_known(wanted);
}

// --- the module facts ---

DWORD Version() {
  return State().module.version;
}

std::string ModuleFileName() {
  const ModuleFacts& m = State().module;
  return m.own_path_set ? m.own_path : DefaultHostServices().module_file_name();
}

// Case does not matter in the comparison, so "ctl3dv2.dll" gets the test's answer as well. Names
// other than these two go to the host.
bool LibraryFound(const char* name) {
  const ModuleFacts& m = State().module;
  if (lstrcmpi(name, "CTL3DV2.DLL") == 0) return m.ctl3dv2_available;
  if (lstrcmpi(name, "CTL3D.DLL") == 0) return m.ctl3d_available;
  return DefaultHostServices().library_found(name);
}

// Pairs an export's name with a member pointer rather than a value, so one table serves both the
// lookup and the setter, and stays right when the facts are replaced.
struct ExportFlag {
  const char* name;
  bool ModuleFacts::*available;
};

constexpr ExportFlag kExports[] = {
    {"Ctl3dRegister", &ModuleFacts::register_available},
    {"Ctl3dAutoSubclass", &ModuleFacts::auto_subclass_available},
    {"Ctl3dUnregister", &ModuleFacts::unregister_available},
};

bool ExportFound(const char* name) {
  for (const ExportFlag& e : kExports) {
    if (lstrcmpi(name, e.name) == 0) return State().module.*e.available;
  }
  return DefaultHostServices().export_found(name);
}

void LogLibraryCall(const char* entry, HINSTANCE instance) {
  std::string& log = State().module.ctl3d_calls;
  log += entry;
  log += '(';
  // The handle is an integer and must be turned into text first; appended directly it would become
  // a single character.
  log += std::to_string(instance);
  log += ");";
}

bool TaskStartAllowed(bool init_task) {
  const ModuleFacts& m = State().module;
  return !(init_task ? m.init_task_fails : m.init_app_fails);
}

WORD StackSize() {
  return State().module.stack_size;
}

// Asks the host's own table and not State(), whose static is still being built when this first
// runs.
ModuleFacts DefaultModuleFacts() {
  ModuleFacts m;
  m.version = DefaultHostServices().version();
  m.stack_size = DefaultHostServices().stack_size();
  return m;
}

HostServices TestTable() {
  // Starts from a copy, so entries not replaced below, such as dos_call, stay the host's.
  HostServices t = DefaultHostServices();
  t.tick_count = TestTickCount;
  t.allocation_allowed = BudgetedAllocation;
  t.timer_allowed = TimerAllowed;
  t.later_file_call_allowed = LaterFileCallAllowed;
  t.open_library = OpenLibraryUnlessHidden;
  t.open_display = OpenDisplayOrHeadless;
  t.display_known = DisplayOrHeadlessKnown;
  t.version = Version;
  t.module_file_name = ModuleFileName;
  t.library_found = LibraryFound;
  t.export_found = ExportFound;
  t.library_called = LogLibraryCall;
  t.task_start_allowed = TaskStartAllowed;
  t.stack_size = StackSize;
  return t;
}

// Built on first use, so a call made before main finds it ready whatever the order in which static
// objects are initialized.
TestState& State() {
  static TestState state{TestTable(), nullptr, -1, false, DefaultModuleFacts()};
  return state;
}

void Install() {
  // The address handed over stays valid and the same, since InstallTestHost assigns into the
  // static object instead of making another.
  SetHostServices(&State().table);
}

}  // namespace

void InstallTestHost() {
  State() = TestState{TestTable(), nullptr, -1, false, DefaultModuleFacts()};
  Install();
}

DosHandler SetDosHandler(DosHandler handler) {
  // Read before the entry is overwritten, so a test can pass the result back later to restore it.
  DosHandler previous = State().table.dos_call;
  State().table.dos_call = handler != nullptr ? handler : HostDosCall;
  Install();
  return previous;
}

void SetTickCountForTest(DWORD (*clock)()) {
  State().clock = clock;
  Install();
}

void SetAllocFailure(int after) {
  // Negative counts all become -1, no limit; 0 makes the very next allocation fail.
  State().alloc_budget = after < 0 ? -1 : after;
  Install();
}

void SetTimerFailureForTest(bool fail) {
  State().timers_fail = fail;
  Install();
}

void SetLaterFileCallFailureForTest(bool fail) {
  later_file_calls_fail = fail;
}

void SetVersionForTest(DWORD version) {
  State().module.version = version;
  Install();
}

void SetModuleFileNameForTest(const char* path) {
  ModuleFacts& m = State().module;
  m.own_path_set = path != nullptr;
  // A std::string cannot be assigned from a null pointer, hence the empty text; own_path_set
  // already sends the lookup to the host.
  m.own_path = path != nullptr ? path : "";
  Install();
}

void SetLibraryAvailableForTest(const char* name, bool available) {
  ModuleFacts& m = State().module;
  if (lstrcmpi(name, "CTL3DV2.DLL") == 0) m.ctl3dv2_available = available;
  if (lstrcmpi(name, "CTL3D.DLL") == 0) m.ctl3d_available = available;
  Install();
}

void SetProcAvailableForTest(const char* name, bool available) {
  for (const ExportFlag& e : kExports) {
    if (lstrcmpi(name, e.name) == 0) State().module.*e.available = available;
  }
  Install();
}

// The pointer leads into the log string itself, so copy the text before another library call is
// logged or the facts are reset.
const char* Ctl3dCallsForTest() {
  return State().module.ctl3d_calls.c_str();
}

// Sets one flag and leaves the other as it was, so two calls can make both steps fail.
void SetTaskStartFailureForTest(bool init_task) {
  ModuleFacts& m = State().module;
  (init_task ? m.init_task_fails : m.init_app_fails) = true;
  Install();
}

void SetStackSizeForTest(WORD stack_size) {
  State().module.stack_size = stack_size;
  Install();
}

void ResetModuleForTest() {
  // Reads version and stack size from the host again; the clock, the allocation budget and the
  // timer flag are not touched.
  State().module = DefaultModuleFacts();
  Install();
}

}  // namespace plat
