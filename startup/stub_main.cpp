// The task's entry point: the platform's task start-up, then WinMain.
#include "platform/module.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  plat::TaskInfo task{};
  if (!plat::InitTask(argc, argv, &task) || task.stack_size > 0xFFFF - 256) return 255;
  plat::WaitEvent(0);
  if (!plat::InitApp(task.instance)) return 255;
  return WinMain(task.instance, task.previous, task.arguments, task.show);
}
