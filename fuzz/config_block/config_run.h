// One LoadConfigBlock over arbitrary block bytes in an in-memory image, and
// the checks every run must pass: a known outcome, every text terminated
// inside its buffer, no handle left open and no temporary icon file left
// behind.  Used by the fuzz target and by the tests that replay its finds.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/extract/memory_package.h"
#include "platform/dos_model/dos_services.h"
#include "platform/testing/dos_memory.h"
#include "platform/user.h"
#include "startup/config_block.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"

namespace fuzzrun {

struct ConfigOutcome {
  int trap = -1;  // 0 loaded, 2 refused as a damaged header
  bool icon = false;
  std::string problem;
};

// A private folder for the temporary icon files (TMPDIR) for the length of
// one run: made before it and removed after it, so that nothing stays on the
// host however the process ends.  Its name is fixed for the process, so that
// TMPDIR is set only once.  Empty when it cannot be made.
inline std::string MakeIconFolder() {
  static const std::string name = [] {
    std::string path = "/tmp/sfx-config-fuzz-" + std::to_string(getpid());
    setenv("TMPDIR", path.c_str(), 1);
    return path;
  }();
  if (mkdir(name.c_str(), 0700) == 0) return name;
  struct stat info;
  bool ours = errno == EEXIST && lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
              info.st_uid == geteuid() && (info.st_mode & 077) == 0;
  return ours ? name : "";
}

// Removes the folder; false when something was left in it (which goes too).
inline bool RemoveIconFolder(const std::string& path) {
  if (rmdir(path.c_str()) == 0) return true;
  if (DIR* folder = opendir(path.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        unlink((path + "/" + entry->d_name).c_str());
      }
    }
    closedir(folder);
  }
  rmdir(path.c_str());
  return false;
}

// The global text blocks of WinMain, each exactly its size so that the
// sanitizer sees a write past one.
inline void AllocateTextBlocks() {
  static char* about = new char[ABOUT_SIZE];
  static char* description = new char[DESCRIPTION_SIZE];
  static char* title = new char[TITLE_SIZE];
  std::memset(about, 0, ABOUT_SIZE);
  std::memset(description, 0, DESCRIPTION_SIZE);
  std::memset(title, 0, TITLE_SIZE);
  std::memset(sfx.command_line, 0, COMMAND_LINE_SIZE);
  sfx.about_text = about;
  sfx.description_text = description;
  sfx.window_title = title;
}

inline std::string CheckTexts() {
  if (strnlen(sfx.about_text, ABOUT_SIZE) == ABOUT_SIZE) return "about text unterminated";
  if (strnlen(sfx.command_line, COMMAND_LINE_SIZE) == COMMAND_LINE_SIZE) {
    return "command line unterminated";
  }
  if (strnlen(sfx.description_text, DESCRIPTION_SIZE) == DESCRIPTION_SIZE) {
    return "description unterminated";
  }
  if (strnlen(sfx.window_title, TITLE_SIZE) == TITLE_SIZE) return "title unterminated";
  return "";
}

// Loads `block` as the ConfigBlock of an image whose options are `options`.
inline ConfigOutcome LoadConfigInMemory(const uint8_t* block, size_t size, uint16_t options) {
  PrepareStartupState();
  ConfigOutcome outcome;
  const std::string icons = MakeIconFolder();
  if (icons.empty()) {
    outcome.problem = "no private folder for the icon files";
    return outcome;
  }
  plat::InstallMemoryDos();
  plat::MemoryDosPassThrough(icons.c_str());
  AllocateTextBlocks();
  sfx.custom_icon = 0;
  if (!OpenMemoryImage(block, size)) {
    outcome.problem = "the image could not be opened";
    plat::ResetMemoryDos();
    RemoveIconFolder(icons);
    return outcome;
  }
  plat::PutLe32(sfx_record + SFXREC_CONFIG_OFFSET, static_cast<uint32_t>(kImageHead));
  plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, static_cast<uint32_t>(kImageHead + size));
  plat::PutLe16(sfx_record + SFXREC_OPTIONS, options);
  const size_t host_handles = plat::dos::OpenHandleCount();

  outcome.trap = Catch([] { LoadConfigBlock(); });
  CloseMemoryImage();
  outcome.icon = sfx.custom_icon != 0;
  if (outcome.icon) plat::DestroyIcon(sfx.custom_icon);
  sfx.custom_icon = 0;
  if (outcome.trap != 0 && outcome.trap != 2) {
    outcome.problem = "unknown trap value " + std::to_string(outcome.trap);
  } else if (plat::MemoryDosOpenHandles() != 0 || plat::dos::OpenHandleCount() != host_handles) {
    outcome.problem = "a handle stayed open";
  } else {
    outcome.problem = CheckTexts();
  }
  plat::ResetMemoryDos();
  if (!RemoveIconFolder(icons) && outcome.problem.empty()) {
    outcome.problem = "a temporary icon file stayed behind";
  }
  return outcome;
}

}  // namespace fuzzrun
