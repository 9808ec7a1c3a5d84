// Writes to a file gathered into few large host writes, made by a thread of
// their own while the program goes on.  The program writes its output in small
// pieces, one system call each otherwise.  A piece is gathered only when space
// for it is already set aside in the file (fallocate), so it is sure to fit
// when written; where space cannot be set aside (a full disk, a file-size
// limit, a file system without fallocate) the pieces go straight to the file,
// once everything before them is written, so the piece that finds the disk
// full is still the one that reports it.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat::dos {

// What the writing thread reports back for one file; read and written under
// the thread's lock, but for `failed`, which each piece also looks at without
// it.
struct WriteOutcome {
  off_t reserved_end = 0;            // space set aside so far reaches here
  uint32_t reserving = 0;            // reservations asked for and not yet made
  uint32_t writing = 0;              // gathered pieces handed over and not yet written
  bool refused = false;              // a reservation was refused
  std::atomic<bool> failed = false;  // writing what was gathered failed
  bool reserved = false;             // some space was set aside, to be given back

  void Reset() {
    reserved_end = 0;
    reserving = writing = 0;
    refused = reserved = false;
    failed.store(false, std::memory_order_relaxed);
  }
};

struct WriteBehind {
  int current = 0;             // which of the two buffers gathers
  size_t length = 0;           // bytes gathered in the current buffer
  off_t start = 0;             // file offset of the current buffer's first byte
  off_t asked_end = 0;         // space asked for reaches here
  off_t space_end = 0;         // space known to be set aside reaches here
  uint32_t direct_writes = 0;  // pieces written straight through so far
  bool gathering = false;      // pieces are being gathered
  bool refused = false;        // setting space aside failed: straight through
  bool failed = false;         // writing what was gathered failed
  WriteOutcome outcome;        // shared with the writing thread
};

// A read made by the writing thread ahead of the program; read and written
// under the thread's lock.
struct ReadAhead {
  bool pending = false;  // asked for and not yet made
  ssize_t got = 0;       // bytes read, or -1
  int error = 0;         // errno of a failed read
};

enum class Gathered { kTaken, kWriteDirectly, kFailed };
// Takes the piece into w when it may.  kWriteDirectly: the caller writes it
// straight through (everything gathered before it is then written); kFailed:
// a host error while writing what was gathered.
Gathered GatherWrite(int fd, WriteBehind& w, const uint8_t* data, size_t count);
// Writes what is gathered, waits for the writing thread, and gives back the
// space set aside past the file's end, or, with `give_back`, says there whether
// that is left to do.  False on a host error (every gathered byte was sure to
// fit, so this is a device fault, not a full disk).
bool SettleWrites(int fd, WriteBehind& w, bool* give_back = nullptr);
// Closes `fd` in the writing thread, some time before the thread ends: the
// last reference to a deleted file gives its space back, which takes long for
// a large one.
void CloseInThread(int fd);

// What is left to do for a file the program has closed, all of whose bytes
// are written: its times set, the space set aside past its end given back,
// and its close.
struct ClosedFile {
  int fd = -1;
  bool give_back = false;       // cut the file to its own length
  bool set_times = false;       // set `times` (access, modification)
  struct timespec times[2]{};   //
  bool (*allowed)() = nullptr;  // the host's fault hook, asked first
};
// Does that in the writing thread, some time before the thread ends, while
// the program goes on; where no thread can be had, here and now.  A failure
// is kept for TakeLateFailure.
void FinishInThread(const ClosedFile& finish);
// Waits until every file handed to FinishInThread is finished.
void WaitForFinishes();
// Whether a finish failed since the last time this was asked (and forgets it).
bool TakeLateFailure();
// Reads `count` bytes at `offset` of `fd` into `into` in the writing thread
// (or here, where no thread can be had); `read` tells when it is made.
void ReadInThread(int fd, uint8_t* into, size_t count, off_t offset, ReadAhead& read);
// Waits until the read is made, making it here at once if the thread has not
// begun it.
void WaitForRead(ReadAhead& read);
// Ends the writing thread once it has done what it was given; the next
// gathered file starts it again.  No thread of ours then runs beside a
// program being started, a fork, or the end of the process.
void StopWritingThread();
// Whether the writing thread runs (for tests).
bool WritingThreadRuns();

}  // namespace plat::dos
