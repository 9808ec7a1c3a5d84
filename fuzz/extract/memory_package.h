// What the in-memory fuzz targets and their replay tests share: the state
// start-up leaves behind (CRC table, buffers, message table, message boxes
// that print nothing), and a self-extracting image kept in the in-memory file
// system as the program's own file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fs/files.h"
#include "inflate/crc32.h"
#include "platform/memory.h"
#include "platform/testing/dos_memory.h"
#include "platform/types.h"
#include "platform/user.h"
#include "startup/startup.h"
#include "state/sfx_state.h"
#include "trap/message_table.h"
#include "trap/startup_services.h"
#include "trap/test_control.h"
#include "ui/extraction_display.h"

namespace fuzzrun {

inline constexpr char kMemoryFolder[] = "C:\\SFXMEM";
inline constexpr char kImagePath[] = "C:\\SFXMEM\\PACKAGE.EXE";
// The stand-in for the executable image in front of the ConfigBlock or archive.
inline constexpr size_t kImageHead = 64;

inline int SilentMessageBox(plat::HWND, const char*, const char*, plat::UINT) {
  return plat::IDOK;
}

inline int NoDialog(plat::HINSTANCE, plat::HGLOBAL, plat::HWND, plat::DLGPROC) {
  return 0;
}

// Once per process: the state InitExtractor leaves for the later steps.
inline void PrepareStartupState() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("SFX_UI", "batch", 1);
  static const StartupServices kSilent = {SilentMessageBox, NoDialog};
  TrapTestControl(TrapTest::kStartupServices, &kSilent);
  BuildCrcTable();
  if (!AllocateDecoderBuffers()) std::abort();
  static char scratch[MESSAGE_SCRATCH_SIZE];
  sfx.message_scratch = scratch;
  LoadMessageTable();
  // As the Setup run does: the dialog shows the run (here in batch mode).
  ShowExtractionInDialog();
}

// Puts `head` filler bytes and then `body` into the memory file system as the
// program's own file, and opens it as archive_handle.  The memory file system
// must be installed.  False when it cannot be opened.
inline bool OpenMemoryImage(const uint8_t* body, size_t size) {
  std::vector<uint8_t> image(kImageHead + size);
  for (size_t i = 0; i < kImageHead; ++i) image[i] = static_cast<uint8_t>(0x90 ^ i);
  if (size != 0) std::memcpy(image.data() + kImageHead, body, size);
  if (!plat::MemoryDosAddFile(kImagePath, image.data(), image.size())) return false;
  std::strcpy(sfx.module_path, kImagePath);
  sfx.archive_handle = FileOpen(kImagePath, OPEN_READ);
  return sfx.archive_handle > 0;
}

inline void CloseMemoryImage() {
  if (sfx.archive_handle > 0) FileClose(sfx.archive_handle);
  sfx.archive_handle = 0;
}

}  // namespace fuzzrun
