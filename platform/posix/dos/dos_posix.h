// Internal to the DOS services over POSIX: host errors as DOS codes, the walk
// of a path through the held folder for the *at() calls, and the attributes
// of a host entry.  The services themselves are declared in the service
// table header that dos_call.cpp dispatches from.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos_model/dos_services.h"

namespace plat::dos {

// The DOS code a failed open or directory service reports for a host errno.
WORD ErrorFromErrno(int err, PathKind kind);
// Adds the owner's write bit to the folder that holds `host` when the user
// owns it, it is a real folder (not a link) and the bit is missing; DOS
// deletes a name whatever its folder's attributes, and this keeps that so.
void MakeParentWritable(const std::string& host);

// A host path ready for the *at() calls: folder() is the descriptor of the
// folder that holds leaf(), or AT_FDCWD with the whole path as leaf() when
// the path lies outside the held folder.  Inside it, each level on the way was
// opened from the held folder's descriptor without following a link, and the
// held folder itself is leaf "." of its own descriptor.
class AtPath {
 public:
  AtPath() = default;
  AtPath(const AtPath&) = delete;
  AtPath& operator=(const AtPath&) = delete;
  ~AtPath();
  int folder() const { return folder_; }
  const char* leaf() const { return leaf_.c_str(); }
  bool held() const { return held_; }  // inside the held folder, or the folder itself
  // The *at() flag that keeps a link in the last part from being followed,
  // inside the held folder; 0 outside it, where the services keep their rules.
  int no_follow() const { return held_ ? O_NOFOLLOW : 0; }

 private:
  friend bool OpenAt(const std::string& host, AtPath& at, WORD& error);
  int folder_ = AT_FDCWD;
  bool owned_ = false;
  bool held_ = false;
  std::string leaf_;
};
// False, with the DOS code, when a level inside the held folder is missing,
// is a link or is no folder, or the path climbs out of the folder with "..".
bool OpenAt(const std::string& host, AtPath& at, WORD& error);
// The held folder is the user's (--extract): an existing file is replaced,
// not written into.
bool HeldFolderIsUsers();
// Whether `at` lies inside a held folder that the run made itself (not the
// user's --extract folder), below the folder's own base.
bool InsideFolderOfTheRun(const AtPath& at);
// The same, on a file system of this machine (tmpfs, ext4, XFS, Btrfs): there
// a file's close and the setting of its times cannot fail for a file the run
// made, so they may be made after the program's call has returned.
bool InsideLocalFolderOfTheRun(const AtPath& at);
// The mode folders are made with: private, or the user's umask.
mode_t NewFolderMode();
// The held folder named by `at` (leaf "."), whose removal goes by its name in
// its base folder.
bool IsHeldFolder(const AtPath& at);
// Removes the held folder by its name, only while that name still stands for
// it; -1 with errno otherwise.  The folder stays held until ReleaseFolder.
int RemoveHeldFolder();
// Holds `name` in the open folder `base` (which is then the held folder's and
// closed with it) as the folder of host path `path`: one the run made
// (`users` false: never a link, and ours) or the user's --extract folder.
// False, with `base` left to the caller, when it is no such folder.
bool HoldFolderAt(int base, const std::string& name, const std::string& path, bool users);
// Gives up the folder kept from the last walk (OpenAt keeps it for the next
// path in the same folder): called when a folder is removed and before a
// started program may change the tree.
void ForgetWalkedFolder();
// As MakeParentWritable, for the folder that holds `at`.
void MakeFolderOfWritable(const AtPath& at);
std::string WithoutTrailingSlashes(std::string path);

// The entry the last search step reported, kept until any service other than
// the attribute set and the delete a removal makes of it is asked for: true,
// with its lstat then, when `at` is that name in the current folder and the
// current folder is the folder searched.  A removal then looks at each entry
// once, where it lists it.
bool LastFoundEntry(const AtPath& at, struct stat& info);
void ForgetLastFound();
// The current folder, entered from the open descriptor `fd` of it.
void NoteCurrentFolder(int fd);

// The files the run made in its own folder with a new file's bits (0666 less
// the umask), unchanged by any service since (files_made.cpp): noted when
// made, forgotten when their bits or names change, all forgotten before a
// program starts.  MadeWithBits: `host` is such a file and `bits` are a new
// file's.
void NoteFileMade(const std::string& host);
void ForgetFileMade(const std::string& host);
void ForgetFilesMade();
bool MadeWithBits(const std::string& host, mode_t bits);

// DOS attribute bits of a host entry found by lstat.
BYTE AttributesOf(const char* name, const struct stat& info);

// Called before a program is started (kernel/process_exec.cpp): from then on
// it may change the files and folders of ours, so nothing kept from earlier
// calls is relied on: the walked folder is forgotten, the writing thread
// stopped.
void BeforeChildStarts();

}  // namespace plat::dos
