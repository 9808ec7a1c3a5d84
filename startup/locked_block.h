// A global block that is allocated and locked for the span of one operation
// and given back on every way out, a throw through the ErrorTrap included.
#pragma once

#include "platform/memory.h"

class LockedBlock {
 public:
  LockedBlock(plat::UINT flags, plat::DWORD size)
      : handle_(plat::GlobalAlloc(flags, size)), bytes_(plat::GlobalLock(handle_)) {}
  ~LockedBlock() {
    if (handle_ == 0) return;
    plat::GlobalUnlock(handle_);
    plat::GlobalFree(handle_);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;

  plat::HGLOBAL handle() const { return handle_; }
  // nullptr when the block could not be had.
  uint8_t* bytes() const { return static_cast<uint8_t*>(bytes_); }

 private:
  plat::HGLOBAL handle_;
  void* bytes_;
};
