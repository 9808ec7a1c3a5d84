// KERNEL task and module services: task start-up, version, error mode, the
// program's own file name, dynamic libraries (with the built-in 3-D controls
// library).
#pragma once

#include "platform/types.h"

namespace plat {

inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

struct TaskInfo {
  HINSTANCE instance;
  HINSTANCE previous;
  char* arguments;  // the command line after the program's name, NUL-terminated
  int show;
  WORD stack_size;
};

// Task start-up, called by the entry point before WinMain.
BOOL InitTask(int argc, char** argv, TaskInfo* info);
void WaitEvent(WORD task);
BOOL InitApp(HINSTANCE instance);
// The words of the command line after the program's name, each as the host
// handed it over (the argument string joins them with blanks, which loses
// where a word holding a blank begins and ends).
int TaskWordCount();
const char* TaskWord(int index);

UINT SetErrorMode(UINT mode);
DWORD GetVersion();
int GetModuleFileName(HINSTANCE instance, char* buffer, int size);

// Results below 32 are failure codes.
HINSTANCE LoadLibrary(const char* name);
FARPROC GetProcAddress(HINSTANCE library, const char* name);

// The built-in 3-D controls library's entries all take the instance handle and
// give nothing back; GetProcAddress's result is cast to this type to call them.
using Ctl3dEntry = void (*)(HINSTANCE);

}  // namespace plat
