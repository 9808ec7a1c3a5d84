// Start-up's work on the program's own file, and its release at shutdown.
// Every failure throws through the ErrorTrap, so no step after a failing one
// runs; the order matters: the CRC table before the stub check, the decoder's
// buffers before the two inflations, the MessageTable before MSG_ZIP_DAMAGED.
#include <cstring>

#include "fs/files.h"
#include "inflate/crc32.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "startup/config_block.h"
#include "startup/startup.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"

namespace {

// Accepted by the file layer and ignored; part of how the program opens itself.
constexpr uint16_t kOpenSelfFlag = 0x8000;

void* LocalZeroed(size_t size) {
  return plat::LocalAlloc(plat::LMEM_ZEROINIT, static_cast<plat::UINT>(size));
}

void ReleaseLocal(uint8_t*& block) {
  if (block != nullptr) plat::LocalFree(block);
  block = nullptr;
}

void CloseHandle(plat::HFILE& handle) {
  if (handle == 0) return;
  FileClose(handle);
  handle = 0;
}

}  // namespace

bool AllocateDecoderBuffers() {
  sfx.inflate_window = static_cast<uint8_t*>(LocalZeroed(INFLATE_WINDOW_ALLOC));
  sfx.input_buffer = static_cast<uint8_t*>(LocalZeroed(STAGE_BUFFER_ALLOC));
  sfx.output_buffer = static_cast<uint8_t*>(LocalZeroed(STAGE_BUFFER_ALLOC));
  return sfx.inflate_window != nullptr && sfx.input_buffer != nullptr &&
         sfx.output_buffer != nullptr;
}

int OpenSelf() {
  // Without a path there is nothing to check: the file is not damaged.
  if (sfx.module_path[0] == '\0') ReportFatal(kCannotFindSelfText);
  // GetModuleFileName cuts a longer path at the buffer's end, and the file
  // layer takes 259 characters: such a file is not damaged, only out of reach.
  if (std::strlen(sfx.module_path) >= MODULE_PATH_SIZE - 1) ReportFatal(kSelfPathTooLongText);
  sfx.archive_handle = FileOpen(sfx.module_path, OPEN_READ | kOpenSelfFlag);
  if (sfx.archive_handle == -1) {
    sfx.archive_handle = 0;  // 0 is "not open" for the release at shutdown
    // A file that may be run but not read (mode 0711) is not damaged: say so.
    if (sfx.dos_error == plat::ERROR_ACCESS_DENIED) {
      plat::wsprintf(sfx.message_scratch, kCannotReadSelfText, sfx.module_path);
      ReportFatal(sfx.message_scratch);
    }
    ReportBadHeader();
  }
  return 0;
}

int InitExtractor() {
  BuildCrcTable();
  OpenSelf();
  uint32_t stub_crc = StubCrc();
  if (stub_crc != 0) VerifyStub(sfx_record, stub_crc, StubLength());
  if (!AllocateDecoderBuffers()) ReportBadHeader();
  LoadMessageTable();
  LoadConfigBlock();
  CheckEndRecord();
  return 1;
}

void ReleaseExtractor() {
  ReleaseLocal(sfx.inflate_window);
  ReleaseLocal(sfx.input_buffer);
  ReleaseLocal(sfx.output_buffer);
  CloseHandle(sfx.archive_handle);
  CloseHandle(sfx.output_handle);
  if (sfx.custom_icon != 0) plat::DestroyIcon(sfx.custom_icon);
  sfx.custom_icon = 0;
}
