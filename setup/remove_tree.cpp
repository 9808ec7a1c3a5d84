// RemoveTree: depth-first removal of the temporary folder.  A file that cannot
// be deleted at once (the program just started may still hold it) is retried
// for a second while the dialog's messages are pumped; after that it ends its
// own folder level, so one stubborn file keeps itself, the rest of its folder
// and the chain of folders above it, and nothing else.
//
// The walk enters each folder and names its entries relative to it, so that
// no path grows with the depth of the tree (a setup program may leave paths
// longer than any buffer of ours) and no name is looked up through a folder
// other than the one just listed.  Everything the search reports goes:
// pipes, sockets and devices too.  A symbolic link is never a folder here, so
// it is unlinked and whatever it points to is never entered.
#include "setup/remove_tree.h"

#include <cstring>

#include "fs/directories.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "ui/pump.h"

namespace {

// Ordinary, hidden and system entries and folders: everything a folder holds.
constexpr uint16_t kSearchAttributes = FIND_ATTR_HIDDEN | FIND_ATTR_SYSTEM | FIND_ATTR_FOLDER;
constexpr plat::DWORD kRetryLimitMs = 1000;
constexpr char kParentFolder[] = "..";
constexpr char kHere[] = ".\\";
constexpr size_t kEntryNameSize = FIND_NAME_SIZE + 2;  // ".\" and a found name
constexpr char kUpFromPath[] = "\\..";
constexpr size_t kParentPathSize = 266;  // a 261-character path and "\.."

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// A host name may hold a backslash, which every path of ours reads as a
// separator: "..\x" would name a file outside the folder.  Such an entry
// cannot be named from here, so it stays, and with it its folder.
bool HasSeparator(const char* name) {
  return std::strpbrk(name, "\\/") != nullptr;
}

// Retries a file for up to a second; false when it is still there.  The limit is
// taken as a 32-bit sum, as the platform's counter wraps.
bool RetryRemoveFile(const char* name) {
  plat::DWORD t0 = plat::GetTickCount();
  for (;;) {
    if (plat::GetTickCount() >= static_cast<plat::DWORD>(t0 + kRetryLimitMs)) return false;
    PauseAndPump();
    if (RemoveFile(name) == 0) return true;
  }
}

// A folder the setup program left without rights for us (mode 000) is still
// ours: its attributes cleared, it can be entered.
int EnterSubfolder(char* name) {
  if (ChangeFolder(name) == 0) return 0;
  SetAttributes(name, 0);
  return ChangeFolder(name);
}

int RemoveContents();

// 1 when the folder `name` of the current folder was removed, else 0.
int RemoveSubfolder(char* name) {
  if (EnterSubfolder(name) != 0) return RemoveFolder(name) == 0 ? 1 : 0;
  RemoveContents();
  // Back up by "..", the folder entered: it is the one listed, not whatever
  // its name may stand for by now.
  if (ChangeFolder(kParentFolder) != 0) return 0;
  return RemoveFolder(name) == 0 ? 1 : 0;
}

// Removes what the current folder holds; 0 when a stubborn file ended the level.
int RemoveContents() {
  FindBlock block{};
  if (FindFirst(REMOVE_TREE_PATTERN, kSearchAttributes, &block) != 0) return 1;
  do {
    if ((block.attribute & FIND_ATTR_FOLDER) && IsDotEntry(block.name)) continue;
    if (HasSeparator(block.name)) continue;
    // Named from the current folder: ".\C:" is the entry "C:", not drive C.
    char name[kEntryNameSize];
    plat::lstrcpy(name, kHere);
    plat::lstrcat(name, block.name);
    if (block.attribute & FIND_ATTR_FOLDER) {
      // The nested level tries its own removal last; this is a second attempt.
      if (RemoveSubfolder(name) == 0) RemoveFolder(name);
    } else if (RemoveFile(name) != 0 && !RetryRemoveFile(name)) {
      return 0;
    }
  } while (FindNext(&block) == 0);
  return 1;
}

}  // namespace

int RemoveTree(char* path) {
  if (sfx.keep_temp_files) return 0;
  if (std::strlen(path) < 4) {
    // A drive's root is never removed.
    plat::MessageBox(sfx.dialog_window, MessageText(MSG_FOLDER_ERROR), kProgramTitle, plat::MB_OK);
    return 0;
  }
  if (std::strlen(path) + sizeof(kUpFromPath) > kParentPathSize) return 0;
  if (EnterFolder(path) == 0) {
    RemoveContents();
    // Out of the folder again, into its parent, since the current folder
    // cannot be removed.
    char parent[kParentPathSize];
    plat::lstrcpy(parent, path);
    plat::lstrcat(parent, kUpFromPath);
    EnterFolder(parent);
  }
  return RemoveFolder(path) == 0 ? 1 : 0;
}
