// RemoveTree: depth-first removal of the temporary folder.  A file that cannot
// be deleted at once (the program just started may still hold it) is retried
// for a second while the dialog's messages are pumped; after that it ends its
// own folder level, so one stubborn file keeps itself, the rest of its folder
// and the chain of folders above it, and nothing else.
//
// Entries are handled as the search reports them: a symbolic link is never a
// folder here, so it is unlinked and whatever it points to is never entered.
#include "setup/remove_tree.h"

#include <cstring>

#include "fs/directories.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "startup/error_trap.h"
#include "startup/message_table.h"
#include "startup/sfx_state.h"
#include "ui/pump.h"

namespace {

constexpr size_t kPathBufferSize = 262;
constexpr uint16_t kSearchAttributes = FIND_ATTR_HIDDEN | FIND_ATTR_FOLDER;  // 0x12
constexpr plat::DWORD kRetryLimitMs = 1000;

bool EndsWithSeparator(const char* path) {
  size_t length = std::strlen(path);
  return length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/');
}

// path + "\" (unless it ends with one) + tail into a 262-byte buffer; false when
// it does not fit, since a cut path could name some other file.
bool JoinPath(char* buffer, const char* path, const char* tail) {
  size_t length = std::strlen(path);
  size_t needed = length + (EndsWithSeparator(path) ? 0 : 1) + std::strlen(tail) + 1;
  if (needed > kPathBufferSize) return false;
  plat::lstrcpy(buffer, path);
  if (!EndsWithSeparator(path)) plat::lstrcat(buffer, "\\");
  plat::lstrcat(buffer, tail);
  return true;
}

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// A host name may hold a backslash, which every path of ours reads as a
// separator: "..\x" joined to the folder would name a file outside it.  Such an
// entry cannot be named from here, so it stays, and with it its folder.
bool HasSeparator(const char* name) {
  return std::strpbrk(name, "\\/") != nullptr;
}

// Retries a file for up to a second; false when it is still there.  The limit is
// taken as a 32-bit sum, as the platform's counter wraps.
bool RetryRemoveFile(const char* path) {
  plat::DWORD t0 = plat::GetTickCount();
  for (;;) {
    if (plat::GetTickCount() >= static_cast<plat::DWORD>(t0 + kRetryLimitMs)) return false;
    PauseAndPump();
    if (RemoveFile(path) == 0) return true;
  }
}

}  // namespace

int RemoveTree(char* path) {
  if (sfx.keep_temp_files) return 0;
  if (std::strlen(path) < 4) {
    // A drive's root is never removed.
    plat::MessageBox(sfx.dialog_window, MessageText(MSG_FOLDER_ERROR), kProgramTitle, plat::MB_OK);
    return 0;
  }
  char buffer[kPathBufferSize];
  if (!JoinPath(buffer, path, REMOVE_TREE_PATTERN)) return 0;
  FindBlock block{};
  if (FindFirst(buffer, kSearchAttributes, &block) == 0) {
    do {
      if ((block.attribute & FIND_ATTR_FOLDER) && IsDotEntry(block.name)) continue;
      if (HasSeparator(block.name)) continue;
      if (!JoinPath(buffer, path, block.name)) return 0;
      if (block.attribute & FIND_ATTR_FOLDER) {
        if (RemoveTree(buffer) == 0) RemoveFolder(buffer);
      } else if (RemoveFile(buffer) != 0 && !RetryRemoveFile(buffer)) {
        return 0;
      }
    } while (FindNext(&block) == 0);
  }
  return RemoveFolder(path) == 0 ? 1 : 0;
}
