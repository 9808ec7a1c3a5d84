// Permission bits from the central directory.  Local headers carry none, yet a
// Linux user must be able to run the setup program that came in the archive;
// so, as the walk passes over a central entry made on Unix, the file it names
// gets that entry's bits.  The file is found with the extraction's own name
// rules, so an entry the extraction passed over is passed over here too.
#include "unzip/unix_modes.h"

#include <cstring>

#include "format/zip_format.h"
#include "fs/directories.h"
#include "platform/file_mode.h"
#include "platform/types.h"
#include "state/sfx_state.h"
#include "unzip/extract.h"

namespace {

// Symbolic links were written as ordinary files holding the link text; a
// link's bits (always 0777) say nothing about that file, so it keeps a new
// file's bits.  Every other kind of entry became a regular file too (a pipe
// that an archiver read from, for one) and takes its bits.  A mode of 0 is no
// mode at all: tools that mark their entries as made on Unix without giving
// bits write it, and applying it would leave the user a file they cannot read.
bool ModeAppliesToFile(uint32_t mode) {
  return mode != 0 && (mode & UNIX_TYPE_MASK) != UNIX_TYPE_LINK;
}

}  // namespace

void ApplyCentralMode(const uint8_t* header, uint16_t name_length) {
  if (plat::HIBYTE(plat::GetLe16(header + CENTRAL_VERSION_MADE_BY)) != ZIP_HOST_UNIX) return;
  const uint32_t mode = plat::GetLe32(header + CENTRAL_EXTERNAL_ATTRIBUTES) >> 16;
  if (!ModeAppliesToFile(mode)) return;
  if (name_length == 0 || std::strlen(sfx.entry_name) != name_length) return;
  if (IsFolderEntryName(sfx.entry_name, name_length)) return;
  if (!LfnSupported()) CleanEntryName();
  if (BuildTargetPath() != TARGET_GO_ON) return;
  plat::SetRegularFileMode(sfx.entry_name, mode & UNIX_PERMISSION_MASK);
}
