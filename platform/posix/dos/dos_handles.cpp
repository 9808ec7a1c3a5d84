// The file handle services: DOS handles are small numbers from 5 up, each
// standing for one host descriptor.  0 is never handed out (the program uses it
// for "no file"), nor are the standard devices 1 to 4.
//
// Only regular files are opened: DOS has no folders or pipes behind a handle,
// and a pipe would block the opener.  Opens that may write never follow a
// symbolic link in the last component, so an extraction cannot write through a
// link into some other place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host_services.h"
#include "platform/posix/dos/dos_posix.h"
#include "platform/posix/dos/dos_write_behind.h"

namespace plat::dos {

namespace {

// Files opened for reading only are read ahead in large pieces: the program
// reads its own archive in 2048-byte pieces and small headers, one system call
// each otherwise.  `offset` is where the next piece starts; the position the
// program sees is `ahead_start + ahead_pos` (`offset` while nothing is read
// ahead).  The program's own file, which does not change while it runs, has
// its next piece read by the writing thread while the program uses this one,
// once it is read on in turn past a few pieces: the checks at start-up read
// less than that, and need no thread.
constexpr size_t kReadAhead = 64 * 1024;
constexpr uint32_t kPiecesBeforeReadingOn = 12;

struct OpenFile {
  int fd = -1;
  bool writable = false;
  std::unique_ptr<uint8_t[]> ahead;  // read-only files: bytes read ahead
  off_t ahead_start = 0;             // file offset of ahead[0]
  size_t ahead_len = 0;              // valid bytes in ahead
  size_t ahead_pos = 0;              // next byte the program reads
  off_t offset = 0;                  // read-only files: where the next piece starts
  bool own_program = false;          // the program's own file: read on ahead
  std::unique_ptr<uint8_t[]> next;   // the piece at `offset`, when asked for
  ReadAhead next_read;               // how the read of `next` went
  bool next_asked = false;           // `next` is being read, or was
  uint32_t pieces_in_turn = 0;       // pieces read one after the other since a seek
  // Writable files, from their first write: the pieces gathered.  Held
  // apart, so that the table of handles stays small.
  std::unique_ptr<WriteBehind> behind;
  dev_t device = 0;  // with inode: which file this is, where known
  ino_t inode = 0;
  bool identity_known = false;  // read-only files from their open on
  // Writable files of the run's own folder on a local file system: their
  // times and their close are left to the writing thread.
  bool finish_later = false;
  bool times_pending = false;  // times set by the program, not yet given to the host
  struct timespec times[2]{};  // those times (access, modification)
};

bool LearnIdentity(OpenFile& file) {
  struct stat info;
  if (fstat(file.fd, &info) != 0) return false;
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.identity_known = true;
  return true;
}

// Whether `file` is the file this process runs from.
bool IsOwnProgram(const OpenFile& file) {
  static struct stat own;
  static const bool known = stat("/proc/self/exe", &own) == 0;
  return known && file.identity_known && file.device == own.st_dev && file.inode == own.st_ino;
}

// Waits for the read of the next piece, if one was asked for, and forgets it.
void ForgetNext(OpenFile& file) {
  if (!file.next_asked) return;
  WaitForRead(file.next_read);
  file.next_asked = false;
}

// Settles what is gathered for `file`; false on a host error.
bool Settle(OpenFile& file) {
  return !file.behind || SettleWrites(file.fd, *file.behind);
}

std::array<OpenFile, kMaxHandles> handles;
// The one handle whose pieces are being gathered (0 for none): any other use
// of the DOS services writes them first, so that nothing can see the file
// short of what the program wrote.
WORD gathering = 0;

// Action bits of 716Ch.
constexpr WORD kActionExistingMask = 0x0F;
[[maybe_unused]] constexpr WORD kActionOpen = 0x01;
constexpr WORD kActionTruncate = 0x02;
constexpr WORD kActionCreate = 0x10;
// What 716Ch reports in cx.
constexpr WORD kTakenOpened = 1;
constexpr WORD kTakenCreated = 2;
constexpr WORD kTakenReplaced = 3;

constexpr WORD kAttributeReadOnly = 0x01;

OpenFile* Lookup(WORD handle) {
  int index = static_cast<int>(handle) - kFirstHandle;
  if (index < 0 || index >= kMaxHandles || handles[index].fd < 0) return nullptr;
  return &handles[index];
}

// Takes a free handle for `fd`; 0 (and `fd` closed) when the table is full.
WORD Adopt(int fd, bool writable) {
  for (int index = 0; index < kMaxHandles; ++index) {
    if (handles[index].fd < 0) {
      handles[index] = {fd, writable};
      return static_cast<WORD>(index + kFirstHandle);
    }
  }
  close(fd);
  return 0;
}

// Opens a regular file; -1 with errno set otherwise (EACCES for a folder,
// a device or a pipe, which DOS would refuse as access denied).
int OpenRegular(const AtPath& at, int flags, mode_t mode) {
  int fd = openat(at.folder(), at.leaf(), flags | at.no_follow() | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Host flags for a DOS access value (bits 0-2); false for an invalid one.
bool AccessFlags(WORD access, int& flags) {
  switch (access & 0x07) {
    case 0:
      flags = O_RDONLY;
      return true;
    case 1:
      flags = O_WRONLY | O_NOFOLLOW;
      return true;
    case 2:
      flags = O_RDWR | O_NOFOLLOW;
      return true;
    default:
      return false;
  }
}

mode_t CreateMode(WORD attributes) {
  return (attributes & kAttributeReadOnly) ? 0444 : 0666;
}

// Sets the times the program gave, if they wait; false on a host error.
bool ApplyPendingTimes(OpenFile& file) {
  if (!file.times_pending) return true;
  file.times_pending = false;
  return futimens(file.fd, file.times) == 0;
}

// Opens `host` with `flags` and hands out a handle in ax, or fails.
void Finish(DosRegs& regs, int fd, int flags, const AtPath& at) {
  if (fd < 0) {
    Fail(regs, ErrorFromErrno(errno, PathKind::kFile));
    return;
  }
  bool writable = (flags & O_ACCMODE) != O_RDONLY;
  WORD handle = Adopt(fd, writable);
  if (handle == 0) {
    Fail(regs, ERROR_TOO_MANY_OPEN_FILES);
    return;
  }
  // Reads of a read-only file go on while another file's pieces are gathered
  // (the archive is read while each entry is written), once it is known to be
  // another file.
  OpenFile& file = handles[handle - kFirstHandle];
  if (!writable) {
    LearnIdentity(file);
    file.own_program = IsOwnProgram(file);
  }
  file.finish_later = writable && InsideLocalFolderOfTheRun(at);
  Succeed(regs, handle);
}

// A file this call makes is new and regular, so it needs none of
// OpenRegular's checks.  Exclusive, so that a file made meanwhile by someone
// else is never taken for our own.
int CreateExclusive(const AtPath& at, int flags, WORD attributes) {
  return openat(at.folder(), at.leaf(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                CreateMode(attributes));
}

// In the user's folder an existing file is replaced: its name is removed and
// a new file made, so that a hard link, a read-only file or a link in its
// place is never written through.  A folder there is not replaced.
int ReplaceExisting(const AtPath& at, int flags, WORD attributes) {
  struct stat info;
  if (fstatat(at.folder(), at.leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? CreateExclusive(at, flags, attributes) : -1;
  }
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (unlinkat(at.folder(), at.leaf(), 0) != 0 && errno != ENOENT) return -1;
  return CreateExclusive(at, flags, attributes);
}

// 716Ch's open-or-create; sets `taken` to what was done.  Creating comes
// first, as most files asked for are new; a file that goes away between the
// two steps is created after all, once.
int ExtendedOpen(const AtPath& at, int flags, WORD action, WORD attributes, WORD& taken) {
  const WORD existing = action & kActionExistingMask;
  const bool create = (action & kActionCreate) != 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (create) {
      taken = kTakenCreated;
      int fd = CreateExclusive(at, flags, attributes);
      if (fd >= 0 || errno != EEXIST || existing == 0) return fd;
    }
    taken = existing == kActionTruncate ? kTakenReplaced : kTakenOpened;
    if (existing == kActionTruncate && at.held() && HeldFolderIsUsers()) {
      return ReplaceExisting(at, flags, attributes);
    }
    int fd = OpenRegular(at, flags | (existing == kActionTruncate ? O_TRUNC : 0), 0);
    if (fd >= 0 || errno != ENOENT || !create) return fd;
  }
  return -1;
}

}  // namespace

void DosExtendedOpen(DosRegs& regs) {
  std::string host;
  WORD error;
  AtPath at;
  if (!HostPath(regs.ds_si, host, error) || !OpenAt(host, at, error)) return Fail(regs, error);
  int flags;
  if (!AccessFlags(regs.bx, flags)) return Fail(regs, ERROR_INVALID_ACCESS);
  WORD action = regs.dx;
  WORD existing = action & kActionExistingMask;
  if (existing > kActionTruncate || (existing == 0 && !(action & kActionCreate)) ||
      (action & ~(kActionExistingMask | kActionCreate)) != 0) {
    return Fail(regs, ERROR_INVALID_FUNCTION);
  }
  if (existing == kActionTruncate && (flags & O_ACCMODE) == O_RDONLY) {
    return Fail(regs, ERROR_INVALID_ACCESS);
  }
  WORD taken = 0;
  int fd = ExtendedOpen(at, flags, action, regs.cx, taken);
  if (fd < 0 && errno == EEXIST) return Fail(regs, ERROR_FILE_EXISTS);
  // cx holds the attributes until the result replaces them.
  const bool plain_new = taken == kTakenCreated && CreateMode(regs.cx) == 0666;
  Finish(regs, fd, flags, at);
  if (regs.carry) return;
  if (plain_new && InsideFolderOfTheRun(at)) NoteFileMade(host);
  regs.cx = taken;
}

void DosCreateFile(DosRegs& regs) {
  std::string host;
  WORD error;
  AtPath at;
  if (!HostPath(regs.ds_dx, host, error) || !OpenAt(host, at, error)) return Fail(regs, error);
  int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
  Finish(regs, OpenRegular(at, flags, CreateMode(regs.cx)), flags, at);
}

void DosOpenFile(DosRegs& regs) {
  std::string host;
  WORD error;
  AtPath at;
  if (!HostPath(regs.ds_dx, host, error) || !OpenAt(host, at, error)) return Fail(regs, error);
  int flags;
  if (!AccessFlags(LOBYTE(regs.ax), flags)) return Fail(regs, ERROR_INVALID_ACCESS);
  Finish(regs, OpenRegular(at, flags, 0), flags, at);
}

namespace {

// A file of the run's own folder on a local file system: once every byte of
// it is written, its times, the space set aside past its end and its close
// are left to the writing thread, which can no longer fail at them for a
// reason the program could act on.  Should one fail all the same (a device
// fault), the program's next write or close fails.
void CloseLater(DosRegs& regs, OpenFile& file) {
  ClosedFile finish;
  finish.fd = file.fd;
  const bool written = !file.behind || SettleWrites(file.fd, *file.behind, &finish.give_back);
  finish.set_times = file.times_pending;
  std::copy(std::begin(file.times), std::end(file.times), finish.times);
  finish.allowed = Host().later_file_call_allowed;
  ForgetNext(file);
  file = OpenFile{};
  FinishInThread(finish);
  if (!written || TakeLateFailure()) return Fail(regs, ERROR_WRITE_FAULT);
  Succeed(regs, 0);
}

}  // namespace

void DosCloseFile(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  if (regs.bx == gathering) gathering = 0;
  if (file->finish_later) return CloseLater(regs, *file);
  int fd = file->fd;
  bool written = Settle(*file);
  ForgetNext(*file);
  *file = OpenFile{};
  // The handle is free whatever close says; a late write error shows here.
  if ((close(fd) != 0 && errno != EINTR) || !written) return Fail(regs, ERROR_WRITE_FAULT);
  Succeed(regs, 0);
}

// Reads the piece at `offset` into `ahead`: the one read on ahead when it was
// asked for there, else here and now.  -1 (errno set) on a read error.
ssize_t ReadPiece(OpenFile& file) {
  if (file.next_asked) {
    ForgetNext(file);
    if (file.next_read.got < 0) {
      errno = file.next_read.error;
      return -1;
    }
    std::swap(file.ahead, file.next);
    return file.next_read.got;
  }
  for (;;) {
    ssize_t got = pread(file.fd, file.ahead.get(), kReadAhead, file.offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Refills the read-ahead of `file` at `offset`; false on a read error, with
// nothing read ahead.
bool FillAhead(OpenFile& file) {
  if (!file.ahead) file.ahead = std::make_unique<uint8_t[]>(kReadAhead);
  ssize_t got = ReadPiece(file);
  if (got < 0) return false;
  file.ahead_start = file.offset;
  file.offset += got;
  file.ahead_len = static_cast<size_t>(got);
  file.ahead_pos = 0;
  // A whole piece: the file may go on, and its next piece is read meanwhile.
  ++file.pieces_in_turn;
  if (file.own_program && static_cast<size_t>(got) == kReadAhead &&
      file.pieces_in_turn >= kPiecesBeforeReadingOn) {
    if (!file.next) file.next = std::make_unique<uint8_t[]>(kReadAhead);
    file.next_asked = true;
    ReadInThread(file.fd, file.next.get(), kReadAhead, file.offset, file.next_read);
  }
  return true;
}

// A read of a read-only file from its read-ahead.  A read error is reported
// only when not one byte of the request can be had, as a direct read would.
size_t ReadAhead(OpenFile& file, uint8_t* buffer, size_t count, bool& failed) {
  size_t done = 0;
  failed = false;
  while (done < count) {
    if (file.ahead_pos == file.ahead_len) {
      if (!FillAhead(file)) {
        failed = done == 0;
        break;
      }
      if (file.ahead_len == 0) break;  // end of the file
    }
    size_t piece = std::min(count - done, file.ahead_len - file.ahead_pos);
    std::memcpy(buffer + done, file.ahead.get() + file.ahead_pos, piece);
    file.ahead_pos += piece;
    done += piece;
  }
  return done;
}

void DosReadFile(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  auto* buffer = static_cast<uint8_t*>(regs.ds_dx);
  if (!file->writable) {
    bool failed;
    size_t done = ReadAhead(*file, buffer, regs.cx, failed);
    if (failed) return Fail(regs, ERROR_READ_FAULT);
    return Succeed(regs, static_cast<WORD>(done));
  }
  size_t done = 0;
  while (done < regs.cx) {
    ssize_t got = read(file->fd, buffer + done, regs.cx - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(regs, errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
    if (got == 0) break;  // end of the file
    done += static_cast<size_t>(got);
  }
  Succeed(regs, static_cast<WORD>(done));
}

void DosWriteFile(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  if (!file->writable) return Fail(regs, ERROR_ACCESS_DENIED);
  // A file finished after its close failed meanwhile: this run's files are
  // not all whole.
  if (TakeLateFailure()) return Fail(regs, ERROR_WRITE_FAULT);
  // A write after a time set leaves the time of the write, as it would have.
  if (!ApplyPendingTimes(*file)) return Fail(regs, ERROR_WRITE_FAULT);
  if (regs.cx == 0) {
    // A zero count sets the file's length to the current position.
    if (!Settle(*file)) return Fail(regs, ERROR_WRITE_FAULT);
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd, position) != 0) return Fail(regs, ERROR_ACCESS_DENIED);
    return Succeed(regs, 0);
  }
  const auto* buffer = static_cast<const uint8_t*>(regs.ds_dx);
  if (!file->behind) file->behind = std::make_unique<WriteBehind>();
  switch (GatherWrite(file->fd, *file->behind, buffer, regs.cx)) {
    case Gathered::kTaken:
      gathering = regs.bx;
      return Succeed(regs, regs.cx);
    case Gathered::kFailed:
      return Fail(regs, ERROR_WRITE_FAULT);
    case Gathered::kWriteDirectly:
      break;
  }
  size_t done = 0;
  while (done < regs.cx) {
    ssize_t put = write(file->fd, buffer + done, regs.cx - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
    if (put < 0) return Fail(regs, ERROR_WRITE_FAULT);
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  // A full disk is no failure on DOS: the count comes back short.
  Succeed(regs, static_cast<WORD>(done));
}

// Moves the descriptor; for a read-only file, where its next piece starts:
// from the start, from `offset` (where the program is while nothing is read
// ahead), or from the end.  A piece read on ahead for elsewhere is dropped.
off_t MoveDescriptor(OpenFile& file, off_t offset, int whence) {
  ForgetNext(file);
  file.pieces_in_turn = 0;
  // Reads of a read-only file leave the descriptor's own offset where it was.
  const bool from_offset = !file.writable && whence == SEEK_CUR;
  off_t position =
      from_offset ? lseek(file.fd, file.offset + offset, SEEK_SET) : lseek(file.fd, offset, whence);
  if (position >= 0) file.offset = position;
  return position;
}

// A seek that stays inside the read-ahead only moves within it; any other
// drops the read-ahead and moves the descriptor.
off_t SeekAhead(OpenFile& file, int32_t offset, int whence) {
  if (file.ahead_len > 0 && whence != SEEK_END) {
    off_t current = file.ahead_start + static_cast<off_t>(file.ahead_pos);
    off_t target = whence == SEEK_SET ? offset : current + offset;
    if (target >= file.ahead_start &&
        target <= file.ahead_start + static_cast<off_t>(file.ahead_len)) {
      file.ahead_pos = static_cast<size_t>(target - file.ahead_start);
      return target;
    }
    if (target < 0) return -1;
    file.ahead_len = file.ahead_pos = 0;
    return MoveDescriptor(file, target, SEEK_SET);
  }
  file.ahead_len = file.ahead_pos = 0;
  return MoveDescriptor(file, offset, whence);
}

void DosSeekFile(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  BYTE origin = LOBYTE(regs.ax);
  if (origin > 2) return Fail(regs, ERROR_INVALID_FUNCTION);
  auto offset = static_cast<int32_t>((static_cast<DWORD>(regs.cx) << 16) | regs.dx);
  off_t position = SeekAhead(*file, offset, kWhence[origin]);
  if (position < 0 || position > static_cast<off_t>(0xFFFFFFFF)) return Fail(regs, ERROR_SEEK);
  regs.dx = HIWORD(static_cast<DWORD>(position));
  Succeed(regs, LOWORD(static_cast<DWORD>(position)));
}

void DosFileTime(DosRegs& regs) {
  OpenFile* file = Lookup(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  if (LOBYTE(regs.ax) == 0) {
    struct stat info;
    if (!ApplyPendingTimes(*file) || fstat(file->fd, &info) != 0) {
      return Fail(regs, ERROR_ACCESS_DENIED);
    }
    WORD date, time;
    DosFromTime(info.st_mtime, date, time);
    regs.cx = time;
    regs.dx = date;
    return Succeed(regs, 0);
  }
  struct timespec times[2];
  times[0].tv_sec = TimeFromDos(regs.dx, regs.cx);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (file->finish_later) {
    // Set with the close, in the writing thread: the program does not look
    // at the result (a file the run made takes any time its owner gives).
    std::copy(std::begin(times), std::end(times), file->times);
    file->times_pending = true;
    return Succeed(regs, 0);
  }
  if (futimens(file->fd, times) != 0) return Fail(regs, ERROR_ACCESS_DENIED);
  Succeed(regs, 0);
}

namespace {

// Whether `other` is a read-only handle on a file that is not the one whose
// pieces are gathered.
bool ReadsAnotherFile(OpenFile& gathered, WORD other) {
  OpenFile* file = Lookup(other);
  if (file == nullptr || file->writable || !file->identity_known) return false;
  if (!gathered.identity_known && !LearnIdentity(gathered)) return false;
  return file->device != gathered.device || file->inode != gathered.inode;
}

}  // namespace

namespace {

// The services that cannot see a closed file's times or the space set aside
// past its end: the handle services, opening and creating files, making and
// entering folders, looking up one entry's attributes, and the services of
// names and disks.  Every other one (a search, a rename, a removal) waits
// for the closed files to be finished first.
bool BlindToClosedFiles(const DosRegs& regs) {
  switch (HIBYTE(regs.ax)) {
    case 0x0E:  // select a disk
    case 0x19:  // current disk
    case 0x39:  // make a folder
    case 0x3B:  // enter a folder
    case 0x3C:  // create
    case 0x3D:  // open
    case 0x3E:  // close
    case 0x3F:  // read
    case 0x40:  // write
    case 0x42:  // seek
    case 0x47:  // current folder
      return true;
    case 0x57:
      return regs.ax == 0x5701;  // set a file's time
    case 0x43:
      return regs.ax == 0x4300;  // get attributes
    case 0x71:
      switch (regs.ax) {
        case 0x7139:  // make a folder
        case 0x713B:  // enter a folder
        case 0x7147:  // current folder
        case 0x7160:  // full, short and long names
        case 0x716C:  // open or create
        case 0x71A0:  // volume information
          return true;
        case 0x7143:
          return LOBYTE(regs.bx) == 0;  // get attributes
        default:
          return false;
      }
    default:
      return false;
  }
}

// The attribute set and the delete that a removal makes of the entry the
// search has just reported.
bool AboutTheEntryFound(const DosRegs& regs) {
  return regs.ax == 0x4301 || HIBYTE(regs.ax) == 0x41 || regs.ax == 0x7141 ||
         (regs.ax == 0x7143 && LOBYTE(regs.bx) == 1);
}

}  // namespace

void SettleGatheredWrites(const DosRegs& regs) {
  if (!AboutTheEntryFound(regs)) ForgetLastFound();
  if (!BlindToClosedFiles(regs)) WaitForFinishes();
  if (gathering == 0) return;
  OpenFile* file = Lookup(gathering);
  if (file == nullptr) {
    gathering = 0;
    return;
  }
  const BYTE function = HIBYTE(regs.ax);
  if (function == 0x40 && regs.bx == gathering) return;
  // A file finished by the writing thread keeps its pieces gathered through
  // the time set, which only notes the time, to its close, which writes them.
  if (file->finish_later && regs.bx == gathering && (regs.ax == 0x5701 || function == 0x3E)) {
    return;
  }
  const bool handle_service = function == 0x3F || function == 0x42 || regs.ax == 0x5700;
  if (handle_service && regs.bx != gathering && ReadsAnotherFile(*file, regs.bx)) return;
  gathering = 0;
  // A failure stays with the file and is reported by its next write or its
  // close.
  Settle(*file);
}

void BeforeChildStarts() {
  ForgetWalkedFolder();
  ForgetFilesMade();
  StopWritingThread();
}

size_t OpenHandleCount() {
  size_t count = 0;
  for (const OpenFile& file : handles) count += file.fd >= 0 ? 1 : 0;
  return count;
}

}  // namespace plat::dos
