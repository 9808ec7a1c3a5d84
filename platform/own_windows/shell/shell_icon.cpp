// ExtractIcon: icons from Windows icon files.  An icon file holds one icon in
// several sizes and depths; the image nearest the display's 32x32 icon size,
// in the most colours, is the one returned, with the file's largest image
// beside it for displays that draw icons larger.  The file comes from the package,
// so every count, size and offset is checked against the bytes read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/own_windows/shell/shell_icon_image.h"
#include "platform/shell.h"

namespace PLAT_WINDOWS_NS {
namespace {

// ICONDIR and ICONDIRENTRY fields.
constexpr size_t kDirReserved = 0;
constexpr size_t kDirType = 2;
constexpr size_t kDirCount = 4;
constexpr size_t kDirSize = 6;
constexpr size_t kEntryWidth = 0;
constexpr size_t kEntryHeight = 1;
constexpr size_t kEntryBitCount = 6;
constexpr size_t kEntryBytes = 8;
constexpr size_t kEntryOffset = 12;
constexpr size_t kEntrySize = 16;
constexpr uint16_t kTypeIcon = 1;
constexpr int kPreferredSide = 32;
// Far above any icon file a package carries; a bound on what is read.
constexpr long kMaxIconFile = 4 * 1024 * 1024;

struct Entry {
  int side;  // the larger of the stated width and height
  int bits;
  size_t offset;
  size_t bytes;
};

int Side(uint8_t stated) {
  return stated == 0 ? 256 : stated;
}

bool ReadDirectory(const uint8_t* data, size_t size, std::vector<Entry>* entries) {
  if (data == nullptr || size < kDirSize) return false;
  if (GetLe16(data + kDirReserved) != 0 || GetLe16(data + kDirType) != kTypeIcon) return false;
  size_t count = GetLe16(data + kDirCount);
  if (count > (size - kDirSize) / kEntrySize) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data + kDirSize + i * kEntrySize;
    Entry entry{std::max(Side(e[kEntryWidth]), Side(e[kEntryHeight])), GetLe16(e + kEntryBitCount),
                GetLe32(e + kEntryOffset), GetLe32(e + kEntryBytes)};
    // An image that does not lie within the file makes the file no icon file.
    if (entry.offset > size || entry.bytes > size - entry.offset || entry.bytes == 0) return false;
    entries->push_back(entry);
  }
  return true;
}

// Nearest to the preferred size first, larger before smaller, then deeper.
bool Better(const Entry& a, const Entry& b) {
  int da = std::abs(a.side - kPreferredSide), db = std::abs(b.side - kPreferredSide);
  if (da != db) return da < db;
  if (a.side != b.side) return a.side > b.side;
  return a.bits > b.bits;
}

bool DecodeImage(const uint8_t* data, const Entry& e, gdi::IconImage* out) {
  const uint8_t* p = data + e.offset;
  return shell::IsPngImage(p, e.bytes) ? shell::DecodePngIconImage(p, e.bytes, out)
                                       : shell::DecodeBmpIconImage(p, e.bytes, out);
}

// The file's largest image that decodes, when it is larger than `chosen`:
// a display at a higher DPI draws the icon from it.
std::shared_ptr<const gdi::IconImage> LargestAbove(const uint8_t* data, std::vector<Entry> entries,
                                                   const gdi::IconImage& chosen) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.side != b.side ? a.side > b.side : a.bits > b.bits;
  });
  for (const Entry& e : entries) {
    if (e.side <= std::max(chosen.width, chosen.height)) break;
    auto image = std::make_shared<gdi::IconImage>();
    if (DecodeImage(data, e, image.get()) && image->width > chosen.width &&
        image->height > chosen.height) {
      return image;
    }
  }
  return nullptr;
}

HICON AddIcon(gdi::IconImage image) {
  gdi::Object object;
  object.kind = gdi::ObjectKind::kIcon;
  object.icon = std::make_unique<gdi::IconImage>(std::move(image));
  return gdi::AddObject(std::move(object));
}

}  // namespace

HICON ExtractIconFromMemory(const uint8_t* data, size_t size, UINT index) {
  std::vector<Entry> entries;
  if (!ReadDirectory(data, size, &entries)) return 1;
  // The file's images are all the one icon of index 0.
  if (index != 0 || entries.empty()) return 0;
  std::stable_sort(entries.begin(), entries.end(), Better);
  for (const Entry& e : entries) {
    gdi::IconImage image;
    if (!DecodeImage(data, e, &image)) continue;
    image.larger = LargestAbove(data, entries, image);
    return AddIcon(std::move(image));
  }
  return 1;
}

HICON ExtractIcon(HINSTANCE, const char* file_name, UINT index) {
  if (file_name == nullptr) return 1;
  std::FILE* f = std::fopen(file_name, "rb");
  if (f == nullptr) return 1;
  std::vector<uint8_t> data;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0 &&
         data.size() < static_cast<size_t>(kMaxIconFile)) {
    data.insert(data.end(), chunk, chunk + n);
  }
  std::fclose(f);
  return ExtractIconFromMemory(data.data(), data.size(), index);
}

}  // namespace PLAT_WINDOWS_NS
