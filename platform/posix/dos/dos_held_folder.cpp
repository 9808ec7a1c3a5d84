// The held folder: the one temporary folder of the run, kept open from the
// moment it is made.  Every path inside it is walked from its descriptor one
// level at a time, each level opened without following a link, so that the
// folder renamed, or one of its levels swapped for a link, by someone else
// meanwhile cannot lead a service anywhere outside it.  The folder itself is
// named in its base folder only to remove it, and only while that name still
// stands for the folder held.
//
// The folder reached by the last walk stays open, so that the next path in
// the same folder (an archive's entries come folder by folder) starts there
// instead of walking every level again.  Only this process changes the tree
// while it extracts (the folder is private to the user); so the folder walked
// is given up whenever a folder is removed, the held folder changes, or a
// started program may change the tree.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/dos/dos_posix.h"

namespace plat::dos {

namespace {

struct Held {
  int base = -1;       // the folder that holds it
  int folder = -1;     // the held folder itself
  std::string path;    // its host path, without a trailing '/'
  std::string name;    // its name in the base folder
  bool users = false;  // a folder of the user's, not one the run made
  bool local = false;  // on a local file system: a close reports nothing late
};

Held held;
bool folders_for_user = false;  // folders are made with the user's umask

// The folder of the last walk: its levels below the held folder, joined with
// '/', and its descriptor (-1: none).
struct Walked {
  std::string levels;
  int folder = -1;
};

Walked walked;

bool HasParentLevel(const std::vector<std::string>& levels) {
  for (const std::string& level : levels) {
    if (level == "..") return true;
  }
  return false;
}

// The levels of the folder part (all but the last), joined with '/'.
std::string FolderKey(const std::vector<std::string>& levels) {
  std::string key;
  for (size_t i = 0; i + 1 < levels.size(); ++i) {
    if (i > 0) key.push_back('/');
    key.append(levels[i]);
  }
  return key;
}

// The levels of `host` below the held folder ("" and "." left out); false
// when `host` lies outside it.
bool InsideHeld(const std::string& host, std::vector<std::string>& levels) {
  if (held.folder < 0) return false;
  // The root's paths all begin with its one '/', as another folder's begin
  // with its path and a '/'.
  const std::string path = held.path == "/" ? std::string() : held.path;
  if (host.compare(0, path.size(), path) != 0) return false;
  if (path.empty() && (host.empty() || host[0] != '/')) return false;
  if (host.size() > path.size() && host[path.size()] != '/') return false;
  for (size_t start = path.size(); start < host.size();) {
    size_t slash = host.find('/', start);
    if (slash == std::string::npos) slash = host.size();
    std::string part = host.substr(start, slash - start);
    if (!part.empty() && part != ".") levels.push_back(part);
    start = slash + 1;
  }
  return true;
}

void CloseHeld() {
  ForgetWalkedFolder();
  ForgetFilesMade();
  if (held.folder >= 0) close(held.folder);
  if (held.base >= 0) close(held.base);
  held = Held{};
}

}  // namespace

void ForgetWalkedFolder() {
  if (walked.folder >= 0) close(walked.folder);
  walked = Walked{};
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

AtPath::~AtPath() {
  if (owned_) close(folder_);
}

bool OpenAt(const std::string& host, AtPath& at, WORD& error) {
  at.leaf_ = host;
  std::vector<std::string> levels;
  if (!InsideHeld(host, levels)) return true;
  at.held_ = true;
  at.folder_ = held.folder;
  at.leaf_ = ".";
  if (levels.size() == 1 && levels[0] == "..") {
    // The held folder's own parent, asked for by its path and "..".
    at.folder_ = held.base;
    return true;
  }
  const bool below_a_level = levels.size() > 1 && !HasParentLevel(levels);
  const std::string key = below_a_level ? FolderKey(levels) : std::string();
  if (below_a_level && walked.folder >= 0 && walked.levels == key) {
    at.folder_ = walked.folder;
    at.leaf_ = levels.back();
    return true;
  }
  for (size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] == "..") {
      error = ERROR_PATH_NOT_FOUND;  // nothing of ours climbs out of the folder
      return false;
    }
    if (i + 1 == levels.size()) {
      at.leaf_ = levels[i];
      if (below_a_level) {
        // Kept for the next path in this folder rather than closed with `at`.
        ForgetWalkedFolder();
        walked.levels = key;
        walked.folder = at.folder_;
        at.owned_ = false;
      }
      return true;
    }
    int next = openat(at.folder_, levels[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    if (at.owned_) close(at.folder_);
    at.owned_ = false;
    if (next < 0) {
      error = ErrorFromErrno(saved, PathKind::kFolder);
      return false;
    }
    at.folder_ = next;
    at.owned_ = true;
  }
  return true;
}

void MakeFolderOfWritable(const AtPath& at) {
  if (at.folder() == AT_FDCWD) return MakeParentWritable(at.leaf());
  struct stat info;
  if (fstat(at.folder(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return;
  if (info.st_mode & S_IWUSR) return;
  // An O_PATH descriptor cannot be given to fchmod; its entry in /proc names
  // the same folder without a look-up by name.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(at.folder());
  chmod(by_descriptor.c_str(), (info.st_mode & 07777) | S_IWUSR | S_IXUSR);
}

bool IsHeldFolder(const AtPath& at) {
  return at.held() && at.folder() == held.folder && at.leaf() == std::string(".");
}

// Whether `name` in the base folder is the held folder itself.
bool NamesHeldFolder(const std::string& name) {
  struct stat named, own;
  return fstatat(held.base, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(held.folder, &own) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

// The held folder's name now, when someone renamed it within its base folder;
// the kernel knows it by the descriptor.  Empty when it lies elsewhere.
std::string CurrentName() {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(held.folder);
  ssize_t got = readlink(link.c_str(), target, sizeof target - 1);
  if (got <= 0) return {};
  std::string path(target, static_cast<size_t>(got));
  std::string name = LastPartOf(path);
  return NamesHeldFolder(name) ? name : std::string();
}

int RemoveHeldFolder() {
  // The folder goes by its name only while that name stands for the folder
  // held: a link or folder someone put in its place is not ours to remove.
  // Renamed within its base, it is found under its new name.
  std::string name = NamesHeldFolder(held.name) ? held.name : CurrentName();
  if (name.empty()) {
    errno = EACCES;
    return -1;
  }
  ForgetWalkedFolder();
  return unlinkat(held.base, name.c_str(), AT_REMOVEDIR);
}

bool HeldFolderIsUsers() {
  return held.users;
}

bool InsideFolderOfTheRun(const AtPath& at) {
  return at.held() && !held.users && at.folder() != held.base;
}

bool InsideLocalFolderOfTheRun(const AtPath& at) {
  return held.local && InsideFolderOfTheRun(at);
}

namespace {

// Whether the folder lies on a file system of this machine that keeps written
// data in memory until it is flushed: there a close, a time set or a file cut
// shorter report nothing that the writes before them did not.  A network or
// user-space file system may report a failed write only at the close.
bool OnLocalFileSystem(int folder) {
  struct statfs info;
  if (fstatfs(folder, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case TMPFS_MAGIC:
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

mode_t NewFolderMode() {
  return folders_for_user ? 0777 : 0700;
}

// Holds `name` in `base`: one the run made (its own, never reached through a
// link), or the user's (followed when the user named a link).
bool HoldFolderAt(int base, const std::string& name, const std::string& path, bool users) {
  const int no_follow = users ? 0 : O_NOFOLLOW;
  int folder = openat(base, name.c_str(), O_PATH | O_DIRECTORY | no_follow | O_CLOEXEC);
  struct stat info;
  if (folder < 0 || fstat(folder, &info) != 0 || (!users && info.st_uid != geteuid())) {
    if (folder >= 0) close(folder);
    return false;
  }
  CloseHeld();
  held.base = base;
  held.folder = folder;
  held.path = WithoutTrailingSlashes(path);
  held.name = name;
  held.users = users;
  held.local = OnLocalFileSystem(folder);
  return true;
}

// Opens the base folder of `host` and holds the folder in it.
bool HoldHostFolder(std::string host, bool users) {
  host = WithoutTrailingSlashes(host);
  int base = open(ParentOf(host).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return false;
  // The root has no name in a folder above it: it is held as its own ".".
  std::string name = LastPartOf(host);
  if (name.empty()) name = ".";
  if (!HoldFolderAt(base, name, host, users)) {
    close(base);
    return false;
  }
  return true;
}

}  // namespace plat::dos

namespace plat {

bool HoldFolder(const char* path) {
  std::string host;
  WORD error;
  if (!dos::HostPath(path, host, error) || host.empty() || host[0] != '/') return false;
  return dos::HoldHostFolder(host, false);
}

bool HoldUserFolder(const char* path) {
  std::string host;
  WORD error;
  if (!dos::HostPath(path, host, error) || host.empty()) return false;
  return dos::HoldHostFolder(host, true);
}

void MakeFoldersForUser() {
  dos::folders_for_user = true;
}

void ReleaseFolder() {
  dos::CloseHeld();
}

}  // namespace plat
