// Task start-up before WinMain, as the platform's start-up code does it: a
// task that cannot start ends with 255; once WinMain has run the exit code is
// its result.
#include "platform/module.h"
#include "startup/startup.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"

namespace {

// The task's stack plus the platform's own reserve must fit in 16 bits.
constexpr unsigned kStackReserve = 256;

}  // namespace

int StartTask(int argc, char** argv) {
  plat::TaskInfo task{};
  if (!plat::InitTask(argc, argv, &task)) return SFX_EXIT_NO_TASK;
  if (task.stack_size + kStackReserve > 0xFFFF) return SFX_EXIT_NO_TASK;
  plat::WaitEvent(0);
  if (!plat::InitApp(task.instance)) return SFX_EXIT_NO_TASK;
  try {
    return WinMain(task.instance, task.previous, task.arguments, task.show);
  } catch (const ErrorTrapThrow&) {
    // A throw with no arming left to catch it ends the task with what was noted.
    return sfx.exit_status;
  }
}
