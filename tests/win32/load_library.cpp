// The planted-DLL test's control: loads the DLL it is named the way a program
// does that leaves the search order as it is (its own folder first), and
// ends with 0 when the DLL was loaded.
//
//   load_library.exe NAME.dll
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return LoadLibraryA(argv[1]) != nullptr ? 0 : 1;
}
