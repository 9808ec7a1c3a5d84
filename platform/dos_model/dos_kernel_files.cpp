// KERNEL's own file calls: _lopen and _lclose go through the DOS services, so
// their handles are DOS handles that FileWrite and FileClose serve as well.
#include "platform/dos.h"

namespace plat {

HFILE _lopen(const char* path, int mode) {
  DosRegs regs;
  regs.ax = static_cast<WORD>(0x3D00 | (mode & 0xFF));
  regs.ds_dx = const_cast<char*>(path);
  DOS3Call(regs);
  return regs.carry ? HFILE_ERROR : static_cast<HFILE>(regs.ax);
}

HFILE _lclose(HFILE file) {
  DosRegs regs;
  regs.ax = 0x3E00;
  regs.bx = static_cast<WORD>(file);
  DOS3Call(regs);
  return regs.carry ? HFILE_ERROR : 0;
}

}  // namespace plat
