// Writes to a file gathered into few large host writes.  The program writes
// its output in small pieces, one system call each otherwise.  A piece is
// gathered only when space for it is already set aside in the file
// (fallocate), so it is sure to fit when written; where space cannot be set
// aside (a full disk, a file-size limit, a file system without fallocate) the
// pieces go straight to the file, so the piece that finds the disk full is
// still the one that reports it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat::dos {

struct WriteBehind {
  std::unique_ptr<uint8_t[]> buffer;
  size_t length = 0;           // bytes gathered and not yet written
  off_t start = 0;             // file offset of buffer[0]; the descriptor's offset
  off_t reserved_end = 0;      // space set aside up to here (past the file's end)
  uint32_t direct_writes = 0;  // pieces written straight through so far
  bool reserved = false;       // some space was set aside, to be given back
  bool refused = false;        // setting space aside failed: straight through
  bool failed = false;         // writing what was gathered failed
};

enum class Gathered { kTaken, kWriteDirectly, kFailed };
// Takes the piece into w when it may.  kWriteDirectly: the caller writes it
// straight through (nothing gathered is then left before it); kFailed: a
// host error while writing what was gathered.
Gathered GatherWrite(int fd, WriteBehind& w, const uint8_t* data, size_t count);
// Writes what is gathered and gives back the space set aside past the file's
// end.  False on a host error (every gathered byte was sure to fit, so this is
// a device fault, not a full disk).
bool SettleWrites(int fd, WriteBehind& w);

}  // namespace plat::dos
