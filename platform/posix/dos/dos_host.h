// Internal to the DOS services over POSIX: the helpers the service groups
// share (path mapping, error mapping, DOS times) and the services themselves,
// which dos_call.cpp dispatches by function number.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "platform/dos.h"

namespace plat::dos {

inline void Succeed(DosRegs& regs, WORD ax) {
  regs.carry = false;
  regs.ax = ax;
}
inline void Fail(DosRegs& regs, WORD code) {
  regs.carry = true;
  regs.ax = code;
}

// DOS reports a missing name as "file not found" for file services and as
// "path not found" for folder services.
enum class PathKind { kFile, kFolder };

// The host path of a DOS path: '\' becomes '/', a leading "C:" (any case) is
// dropped ("C:" alone is the current folder).  False, with the DOS code, when
// there is no path or it names another drive (which does not exist here).
bool HostPath(const void* dos_path, std::string& host, WORD& error);
// The DOS code a failed open or directory service reports for a host errno.
WORD ErrorFromErrno(int err, PathKind kind);
// The folder part of a host path ("." when it has none) and the last part.
std::string ParentOf(const std::string& host);
std::string LastPartOf(const std::string& host);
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
// The held folder is the user's (--extract): an existing file is replaced,
// not written into.
bool HeldFolderIsUsers();
// The mode folders are made with: private, or the user's umask.
mode_t NewFolderMode();
// False, with the DOS code, when a level inside the held folder is missing,
// is a link or is no folder, or the path climbs out of the folder with "..".
bool OpenAt(const std::string& host, AtPath& at, WORD& error);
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

// DOS packed date and time (local time) to and from the host's time.
time_t TimeFromDos(WORD date, WORD time);
void DosFromTime(time_t when, WORD& date, WORD& time);

// DOS wildcard matching as the long-name search does it, without regard to
// ASCII case: '*' any run, '?' one character, and a pattern ending in ".*" also
// matches the name without that part ("*.*" matches every name).
bool MatchDosPattern(const char* pattern, const char* name);
bool HasWildcards(const char* pattern);

// DOS attribute bits of a host entry found by lstat.
BYTE AttributesOf(const char* name, const struct stat& info);

// --- file handle services (dos_handles.cpp) ---
void DosExtendedOpen(DosRegs& regs);  // 716Ch
void DosCreateFile(DosRegs& regs);    // 3Ch
void DosOpenFile(DosRegs& regs);      // 3Dh
void DosCloseFile(DosRegs& regs);     // 3Eh
void DosReadFile(DosRegs& regs);      // 3Fh
void DosWriteFile(DosRegs& regs);     // 40h
void DosSeekFile(DosRegs& regs);      // 42h
void DosFileTime(DosRegs& regs);      // 5700h, 5701h

// --- folder and name services (dos_folders.cpp) ---
void DosMakeFolder(DosRegs& regs);     // 39h, 7139h
void DosRemoveFolder(DosRegs& regs);   // 3Ah
void DosChangeFolder(DosRegs& regs);   // 3Bh, 713Bh
void DosSelectDisk(DosRegs& regs);     // 0Eh
void DosCurrentDisk(DosRegs& regs);    // 19h
void DosDeleteFile(DosRegs& regs);     // 41h
void DosGetAttributes(DosRegs& regs);  // 4300h, 7143h (bl 0)
void DosSetAttributes(DosRegs& regs);  // 4301h
void DosVolumeInfo(DosRegs& regs);     // 71A0h
void DosFullPath(DosRegs& regs);       // 7160h

// What LastFolderWasCreated reports; every 39h/7139h sets it, also one that a
// fault handler fails.
void SetLastFolderCreated(bool created);

// --- searches (dos_search.cpp) ---
void DosSetDta(DosRegs& regs);        // 1Ah
void DosGetDta(DosRegs& regs);        // 2Fh
void DosFindFirst(DosRegs& regs);     // 4Eh
void DosFindNext(DosRegs& regs);      // 4Fh
void DosLfnFindFirst(DosRegs& regs);  // 714Eh
void DosLfnFindNext(DosRegs& regs);   // 714Fh
void DosLfnFindClose(DosRegs& regs);  // 71A1h
size_t LiveSearchCount();             // for tests of the search table's bound
void ResetSearchesForTest();
inline constexpr size_t kMaxSearches = 256;

// --- the handle table (dos_handles.cpp) ---
inline constexpr int kFirstHandle = 5;  // 0-4 are the standard devices on DOS
inline constexpr int kMaxHandles = 100;
size_t OpenHandleCount();
// Writes the pieces gathered so far (dos_write_behind.h) unless the service
// asked for in `regs` is a further write of that file or a use of a read-only
// handle on another file; the dispatcher calls it before every service, so a
// file is whole whenever it is used otherwise than by writing.
void SettleGatheredWrites(const DosRegs& regs);
// Called before a program is started: from then on it may change the files
// and folders of ours, so nothing kept from earlier calls is relied on.
void BeforeChildStarts();

}  // namespace plat::dos
