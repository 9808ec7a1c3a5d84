// The ConfigBlock: the package's strings and optional icon, one raw DEFLATE
// stream between the executable image and the ZIP archive.  Whatever the file
// holds, no buffer here is overrun: a block or text beyond the format's limits
// is refused as a damaged header.
#include "startup/config_block.h"

#include <cstring>

#include "fs/directories.h"
#include "fs/files.h"
#include "platform/dos.h"
#include "platform/shell.h"
#include "platform/types.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/memory_inflate.h"

namespace {

constexpr size_t kTempNameSize = 260;
constexpr char kTempPrefix[] = "PLXR";
constexpr plat::HICON kNotAnIconFile = 1;

// One byte more than the format allows, so that an oversized block shows
// itself by filling it rather than being cut without notice.
constexpr size_t kAreaSize = CONFIG_MAX_INFLATED + 1;

struct WorkAreas {
  uint8_t input[CONFIG_MAX_COMPRESSED];
  uint8_t area[kAreaSize];
  size_t inflated;  // bytes the decoder left in `area`
};

void ReadCompressed(WorkAreas& work, uint16_t length) {
  uint32_t offset = ConfigOffset();
  if (FileSeek(sfx.archive_handle, static_cast<int32_t>(offset), SEEK_FROM_START) !=
      static_cast<int32_t>(offset)) {
    ReportBadHeader();
  }
  if (FileRead(sfx.archive_handle, work.input, length) != length) ReportBadHeader();
}

void Inflate(WorkAreas& work, uint16_t length) {
  work.inflated = InflateInMemory(work.input, length, work.area, kAreaSize);
  if (work.inflated > CONFIG_MAX_INFLATED) ReportBadHeader();
}

// Copies the string at `at` into `destination` (nullptr: passed over) and
// returns the position after its NUL.  The area beyond the inflated data is
// zero, as the format has it, so a missing string reads as empty.
size_t TakeString(const WorkAreas& work, size_t at, char* destination, size_t room) {
  const auto* text = reinterpret_cast<const char*>(work.area + at);
  size_t length = strnlen(text, CONFIG_MAX_INFLATED - at);
  if (at + length >= CONFIG_MAX_INFLATED) ReportBadHeader();  // no NUL inside the block
  if (destination != nullptr) {
    if (length >= room) ReportBadHeader();
    std::memcpy(destination, text, length + 1);
  }
  return at + length + 1;
}

size_t TakeStrings(const WorkAreas& work) {
  size_t p = TakeString(work, 0, sfx.about_text, ABOUT_SIZE);
  p = TakeString(work, p, sfx.command_line, COMMAND_LINE_SIZE);
  p = TakeString(work, p, nullptr, 0);
  p = TakeString(work, p, sfx.description_text, DESCRIPTION_SIZE);
  if (Options() & SFXOPT_TITLE) p = TakeString(work, p, sfx.window_title, TITLE_SIZE);
  return p;
}

// Makes the icon of the icon file that `write` puts into a fresh temporary
// file, then removes the file; 0 when there is none.
template <typename Write>
plat::HICON IconThroughTempFile(Write write) {
  char name[kTempNameSize] = {};
  if (plat::GetTempFileName(0, kTempPrefix, 0, name) == 0) return 0;
  plat::HFILE handle = plat::_lopen(name, plat::OF_WRITE);
  if (handle == plat::HFILE_ERROR) {
    RemoveFile(name);  // the empty file made above would otherwise stay behind
    return 0;
  }
  bool written = write(handle);
  FileClose(handle);
  plat::HICON icon = written ? plat::ExtractIcon(sfx.instance, name, 0) : 0;
  RemoveFile(name);
  return icon == kNotAnIconFile ? 0 : icon;
}

// The icon file runs from `start` to the end of the block; the icon reader
// goes by the file's own directory, so the zeros after it do not matter.
void LoadIcon(const WorkAreas& work, size_t start) {
  sfx.custom_icon = IconThroughTempFile([&](plat::HFILE handle) {
    FileWrite(handle, work.area + start, static_cast<uint16_t>(CONFIG_MAX_INFLATED - start));
    return true;
  });
}

// Copies `length` bytes of the package from `from` into `handle`.
bool CopyPackageBytes(uint32_t from, uint32_t length, plat::HFILE handle) {
  if (FileSeek(sfx.archive_handle, static_cast<int32_t>(from), SEEK_FROM_START) !=
      static_cast<int32_t>(from)) {
    return false;
  }
  uint8_t piece[16384];
  while (length > 0) {
    auto n = static_cast<uint16_t>(length < sizeof piece ? length : sizeof piece);
    if (FileRead(sfx.archive_handle, piece, n) != n || FileWrite(handle, piece, n) != n) {
      return false;
    }
    length -= n;
  }
  return true;
}

// The larger icon before the ConfigBlock, when the package has one that
// makes an icon; anything else there (an older package's stub bytes) is
// passed over.
bool LoadLargerIcon() {
  uint32_t offset = ConfigOffset();
  if (offset < LARGE_ICON_TRAILER_SIZE) return false;
  uint32_t trailer_at = offset - LARGE_ICON_TRAILER_SIZE;
  uint8_t trailer[LARGE_ICON_TRAILER_SIZE];
  if (FileSeek(sfx.archive_handle, static_cast<int32_t>(trailer_at), SEEK_FROM_START) !=
          static_cast<int32_t>(trailer_at) ||
      FileRead(sfx.archive_handle, trailer, sizeof trailer) != sizeof trailer) {
    return false;
  }
  for (size_t i = 0; i < 8; ++i) {
    if (trailer[4 + i] != LargeIconMagicByte(i)) return false;
  }
  uint32_t length = plat::GetLe32(trailer);
  if (length == 0 || length > LARGE_ICON_MAX || length > trailer_at) return false;
  plat::HICON icon = IconThroughTempFile(
      [&](plat::HFILE handle) { return CopyPackageBytes(trailer_at - length, length, handle); });
  if (icon == 0) return false;
  sfx.custom_icon = icon;
  return true;
}

}  // namespace

void LoadConfigBlock() {
  uint32_t offset = ConfigOffset();
  if (offset == 0) return;
  uint32_t stub_length = StubLength();
  // Refused before anything is read: a block that is not inside the stub, or
  // one larger than its work area.
  if (offset > stub_length || offset > 0x7FFFFFFF || stub_length - offset > CONFIG_MAX_COMPRESSED) {
    ReportBadHeader();
  }
  auto length = static_cast<uint16_t>(stub_length - offset);
  WorkAreas work{};
  ReadCompressed(work, length);
  Inflate(work, length);
  size_t p = TakeStrings(work);
  if (p + 2 > work.inflated || plat::GetLe16(work.area + p) != ICON_MARKER) return;
  if (!LoadLargerIcon()) LoadIcon(work, p + 2);
}
