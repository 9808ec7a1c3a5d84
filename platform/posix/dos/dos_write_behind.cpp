// Gathered writes: pieces past the first few of a file are collected into one
// buffer behind space set aside with fallocate, and written when the buffer is
// full or the file is used otherwise.
#include "platform/posix/dos/dos_write_behind.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::dos {

namespace {

// Small files are written as they come: setting space aside and giving the
// rest back costs two calls, which pays only from a few pieces on.
constexpr uint32_t kDirectPieces = 4;
constexpr size_t kBehindSize = 128 * 1024;
// Space is set aside in steps that grow with the file, so that a small file
// gives little back and a large one asks seldom.
constexpr off_t kFirstReserve = 16 * 1024;
constexpr off_t kLargestReserve = 1024 * 1024;

bool WriteAll(int fd, const uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(fd, data + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// A file-size limit is checked by the write, not by the reservation on every
// file system, so with one in force nothing is gathered.
bool FileSizeUnlimited() {
  struct rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

// Sets space aside so that [w.start, end) is sure to fit.
bool Reserve(int fd, WriteBehind& w, off_t end) {
  if (end <= w.reserved_end) return true;
  if (!FileSizeUnlimited()) return false;
  off_t step = end < kFirstReserve ? kFirstReserve : end;
  if (step > kLargestReserve) step = kLargestReserve;
  off_t from = w.reserved_end > w.start ? w.reserved_end : w.start;
  w.reserved = true;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, from, end + step - from) != 0) return false;
  w.reserved_end = end + step;
  return true;
}

// Writes what is gathered; false on a host error.
bool WriteGathered(int fd, WriteBehind& w) {
  bool written = w.length == 0 || WriteAll(fd, w.buffer.get(), w.length);
  w.start += static_cast<off_t>(w.length);
  w.length = 0;
  if (!written) w.failed = true;
  return written;
}

}  // namespace

Gathered GatherWrite(int fd, WriteBehind& w, const uint8_t* data, size_t count) {
  if (w.failed) return Gathered::kFailed;
  if (w.refused || count > kBehindSize) return Gathered::kWriteDirectly;
  if (w.length == 0 && w.reserved_end == 0) {
    if (++w.direct_writes <= kDirectPieces) return Gathered::kWriteDirectly;
    w.start = lseek(fd, 0, SEEK_CUR);
    if (w.start < 0) {
      w.refused = true;
      return Gathered::kWriteDirectly;
    }
  }
  if (w.length + count > kBehindSize && !WriteGathered(fd, w)) return Gathered::kFailed;
  if (!Reserve(fd, w, w.start + static_cast<off_t>(w.length + count))) {
    // What is gathered fits; this piece and the rest go straight through.
    w.refused = true;
    return WriteGathered(fd, w) ? Gathered::kWriteDirectly : Gathered::kFailed;
  }
  if (!w.buffer) w.buffer = std::make_unique<uint8_t[]>(kBehindSize);
  std::memcpy(w.buffer.get() + w.length, data, count);
  w.length += count;
  return Gathered::kTaken;
}

bool SettleWrites(int fd, WriteBehind& w) {
  bool written = WriteGathered(fd, w);
  if (w.reserved) {
    // Cutting the file to its own length gives back what was set aside past
    // it (and what a refused reservation may have left there).
    struct stat info;
    if (fstat(fd, &info) == 0) ftruncate(fd, info.st_size);
    w.reserved = false;
  }
  w.reserved_end = 0;
  return written && !w.failed;
}

}  // namespace plat::dos
