// Folder and name services: make, remove and enter folders, delete files,
// clear attributes, the drive, the volume's long-name flag and full names.
//
// Folders are made private to the user (0700).  Read-only is the owner's write
// bit.  On DOS a file's own attributes alone decide whether it can be deleted,
// so a deletion that a read-only folder of ours refuses makes it writable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/dos/dos_posix.h"
#include "platform/posix/dos/dos_write_behind.h"

namespace plat::dos {

namespace {

constexpr BYTE kOnlyDrive = 2;   // C
constexpr BYTE kDriveCount = 3;  // A, B and C as far as 0Eh tells
constexpr WORD kAttributeReadOnly = 0x01;
constexpr WORD kVolumeFlags = FS_LFN_APIS | 0x0002;  // long names, case kept
constexpr WORD kLongestName = 255;
constexpr WORD kLongestPath = 260;
constexpr size_t kFullPathSize = 260;  // 7160h's result buffer, NUL included
constexpr char kFileSystemName[] = "HOSTFS";

bool last_folder_created = false;

// A host path in the form the caller gave, with its drive and separators.
bool PathArgument(DosRegs& regs, const void* pointer, std::string& host) {
  WORD error;
  if (HostPath(pointer, host, error)) return true;
  Fail(regs, error);
  return false;
}

// The same, ready for the *at() calls (inside the held folder, walked there
// from its descriptor).
bool AtArgument(DosRegs& regs, const void* pointer, std::string& host, AtPath& at) {
  if (!PathArgument(regs, pointer, host)) return false;
  WORD error;
  if (OpenAt(host, at, error)) return true;
  Fail(regs, error);
  return false;
}

bool IsRootOfDriveC(const char* root) {
  if (root == nullptr) return false;
  if (std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(root[0])) != 'C') return false;
    root += 2;
  }
  return (root[0] == '\\' || root[0] == '/') && root[1] == '\0';
}

// The full form of an existing path: its folder resolved, its last part kept
// as it is, so that a link there names the link and not where it points.
bool ResolveExisting(const std::string& host, std::string& full, WORD& error) {
  struct stat info;
  if (lstat(host.c_str(), &info) != 0) {
    error = ErrorFromErrno(errno, PathKind::kFile);
    return false;
  }
  std::string last = LastPartOf(host);
  bool resolve_whole = last.empty() || last == "." || last == ".." || host.back() == '/';
  char resolved[PATH_MAX];
  const std::string& folder = resolve_whole ? host : ParentOf(host);
  if (realpath(folder.c_str(), resolved) == nullptr) {
    error = ErrorFromErrno(errno, PathKind::kFolder);
    return false;
  }
  full.assign(resolved);
  if (!resolve_whole) {
    if (full.back() != '/') full.push_back('/');
    full.append(last);
  }
  return true;
}

// Removes a file, or a folder with AT_REMOVEDIR.  DOS folders have no write
// permission of their own, so when the host refuses because a folder of ours
// is read-only, that folder is made writable and the removal tried once more.
int RemoveEntry(const AtPath& at, int flags) {
  int result = unlinkat(at.folder(), at.leaf(), flags);
  if (result != 0 && (errno == EACCES || errno == EPERM)) {
    MakeFolderOfWritable(at);
    result = unlinkat(at.folder(), at.leaf(), flags);
  }
  return result;
}

}  // namespace

void SetLastFolderCreated(bool created) {
  last_folder_created = created;
}

void DosMakeFolder(DosRegs& regs) {
  last_folder_created = false;
  std::string host;
  AtPath at;
  if (!AtArgument(regs, regs.ds_dx, host, at)) return;
  if (mkdirat(at.folder(), at.leaf(), NewFolderMode()) != 0) {
    return Fail(regs, ErrorFromErrno(errno, PathKind::kFolder));
  }
  last_folder_created = true;
  Succeed(regs, 0);
}

void DosRemoveFolder(DosRegs& regs) {
  std::string host;
  AtPath at;
  if (!AtArgument(regs, regs.ds_dx, host, at)) return;
  int result = IsHeldFolder(at) ? RemoveHeldFolder() : RemoveEntry(at, AT_REMOVEDIR);
  int saved = errno;
  ForgetWalkedFolder();  // it may be the folder removed, or lie below it
  errno = saved;
  if (result != 0) return Fail(regs, ErrorFromErrno(errno, PathKind::kFolder));
  Succeed(regs, 0);
}

void DosChangeFolder(DosRegs& regs) {
  std::string host;
  AtPath at;
  if (!AtArgument(regs, regs.ds_dx, host, at)) return;
  // Entered through a descriptor of the folder itself, so that a link in the
  // last part is refused rather than followed.
  int fd = openat(at.folder(), at.leaf(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  NoteCurrentFolder(-1);
  if (fd < 0) return Fail(regs, ErrorFromErrno(errno, PathKind::kFolder));
  int result = fchdir(fd);
  int saved = errno;
  if (result == 0) NoteCurrentFolder(fd);
  close(fd);
  if (result != 0) return Fail(regs, ErrorFromErrno(saved, PathKind::kFolder));
  Succeed(regs, 0);
}

void DosSelectDisk(DosRegs& regs) {
  // Another drive than C does not exist; DOS then keeps the current one.
  Succeed(regs, static_cast<WORD>((regs.ax & 0xFF00) | kDriveCount));
}

void DosCurrentDisk(DosRegs& regs) {
  Succeed(regs, static_cast<WORD>((regs.ax & 0xFF00) | kOnlyDrive));
}

// A file renamed within its folder, over a file of the new name if there is
// one (--extract's finished file over the earlier one).  Both names are
// reached as every name is; a folder is never renamed, nor replaced.
void DosRenameFile(DosRegs& regs) {
  std::string from_host, to_host;
  if (!PathArgument(regs, regs.ds_dx, from_host) || !PathArgument(regs, regs.es_di, to_host))
    return;
  if (ParentOf(from_host) != ParentOf(to_host)) return Fail(regs, ERROR_ACCESS_DENIED);
  // One folder: the walk to it is shared, and the second look-up finds the
  // folder the first one kept.
  AtPath from, to;
  WORD error;
  if (!OpenAt(from_host, from, error) || !OpenAt(to_host, to, error)) return Fail(regs, error);
  struct stat info;
  if (fstatat(from.folder(), from.leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(regs, ErrorFromErrno(errno, PathKind::kFile));
  }
  if (!S_ISREG(info.st_mode)) return Fail(regs, ERROR_ACCESS_DENIED);
  ForgetFileMade(from_host);
  ForgetFileMade(to_host);
  if (renameat(from.folder(), from.leaf(), to.folder(), to.leaf()) != 0) {
    return Fail(regs, ErrorFromErrno(errno, PathKind::kFile));
  }
  Succeed(regs, 0);
}

void DosDeleteFile(DosRegs& regs) {
  std::string host;
  AtPath at;
  if (!AtArgument(regs, regs.ds_dx, host, at)) return;
  // Giving a file's space back is the slow part of deleting it, and happens
  // when its last reference goes.  Held across the unlink (O_PATH: nothing is
  // read, a pipe does not block), that reference is dropped by the writing
  // thread while the removal goes on.  Even one page takes longer to give
  // back than the descriptor takes to open; an entry that the search that
  // found it saw holding none (an empty file, a link) is not held.
  struct stat found;
  const bool nothing_to_give =
      LastFoundEntry(at, found) && (!S_ISREG(found.st_mode) || found.st_size == 0);
  int held_file =
      nothing_to_give ? -1 : openat(at.folder(), at.leaf(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  ForgetFileMade(host);
  int result = RemoveEntry(at, 0);
  int saved = errno;
  if (held_file >= 0) {
    if (result == 0) {
      CloseInThread(held_file);
    } else {
      close(held_file);
    }
  }
  if (result != 0) return Fail(regs, ErrorFromErrno(saved, PathKind::kFile));
  Succeed(regs, 0);
}

void DosSetAttributes(DosRegs& regs) {
  std::string host;
  AtPath at;
  if (!AtArgument(regs, regs.ds_dx, host, at)) return;
  // The entry a search has just reported is not looked at again: at worst a
  // file made read-only since stays so, and a removal deletes it all the same.
  struct stat info;
  if (!LastFoundEntry(at, info) &&
      fstatat(at.folder(), at.leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(regs, ErrorFromErrno(errno, PathKind::kFile));
  }
  bool read_only = (regs.cx & kAttributeReadOnly) != 0;
  if (!S_ISLNK(info.st_mode)) {  // a link has no attributes of its own here
    mode_t mode = info.st_mode & 07777;
    // A DOS folder has no rights of its own to take away: one that is not
    // read-only can be entered and listed by its owner.
    mode_t writable = S_ISDIR(info.st_mode) ? (mode | S_IRWXU) : (mode | S_IWUSR);
    mode_t wanted = read_only ? (mode & ~mode_t{0222}) : writable;
    if (wanted != mode) {
      ForgetLastFound();  // it no longer has the bits the search saw
      ForgetFileMade(host);
      if (fchmodat(at.folder(), at.leaf(), wanted, AT_SYMLINK_NOFOLLOW) != 0) {
        return Fail(regs, ERROR_ACCESS_DENIED);
      }
    }
  }
  Succeed(regs, 0);
}

void DosGetAttributes(DosRegs& regs) {
  // 7143h carries its sub-function in bl; only "get attributes" is offered.
  if (regs.ax == 0x7143 && LOBYTE(regs.bx) != 0) return Fail(regs, ERROR_INVALID_FUNCTION);
  std::string host;
  AtPath at;
  if (!AtArgument(regs, regs.ds_dx, host, at)) return;
  struct stat info;
  if (fstatat(at.folder(), at.leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(regs, ErrorFromErrno(errno, PathKind::kFile));
  }
  regs.cx = AttributesOf(LastPartOf(host).c_str(), info);
  Succeed(regs, regs.cx);
}

void DosVolumeInfo(DosRegs& regs) {
  if (!IsRootOfDriveC(static_cast<const char*>(regs.ds_dx))) {
    return Fail(regs, ERROR_INVALID_DRIVE);
  }
  auto* name = static_cast<char*>(regs.es_di);
  if (name != nullptr && regs.cx > 0) {
    size_t length = std::min<size_t>(std::strlen(kFileSystemName), regs.cx - 1u);
    std::memcpy(name, kFileSystemName, length);
    name[length] = '\0';
  }
  regs.bx = kVolumeFlags;
  regs.cx = kLongestName;
  regs.dx = kLongestPath;
  Succeed(regs, 0);
}

void DosFullPath(DosRegs& regs) {
  BYTE form = LOBYTE(regs.cx);
  if (form > 2) return Fail(regs, ERROR_INVALID_FUNCTION);
  std::string host;
  AtPath at;
  if (!AtArgument(regs, regs.ds_si, host, at)) return;
  // The short form is the long form: every host name is a valid name here.
  // Inside the held folder the path is its own full form (the folder's path
  // is absolute); resolving it by name could follow what someone put there.
  std::string full;
  WORD error;
  struct stat info;
  if (at.held()) {
    if (fstatat(at.folder(), at.leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return Fail(regs, ErrorFromErrno(errno, PathKind::kFile));
    }
    full = WithoutTrailingSlashes(host);
  } else if (!ResolveExisting(host, full, error)) {
    return Fail(regs, error);
  }
  if (full.size() >= kFullPathSize) return Fail(regs, ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(regs.es_di, full.c_str(), full.size() + 1);
  Succeed(regs, 0);
}

}  // namespace plat::dos

namespace plat {

bool LastFolderWasCreated() {
  return dos::last_folder_created;
}

}  // namespace plat
