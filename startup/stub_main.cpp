// The task's entry point: the platform's task start-up, then WinMain.
#include "startup/startup.h"

int main(int argc, char** argv) {
  return StartTask(argc, argv);
}
