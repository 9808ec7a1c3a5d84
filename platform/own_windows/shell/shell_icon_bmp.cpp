// BMP-based icon images: a BITMAPINFOHEADER whose height counts the colour
// bitmap and the AND mask together, a palette for 1, 4 and 8 bits, then the
// two bitmaps bottom row first, each row padded to 32 bits.
#include "platform/own_windows/shell/shell_icon_image.h"

namespace PLAT_WINDOWS_NS::shell {
namespace {

// BITMAPINFOHEADER fields.
constexpr size_t kBiSize = 0;
constexpr size_t kBiWidth = 4;
constexpr size_t kBiHeight = 8;
constexpr size_t kBiPlanes = 12;
constexpr size_t kBiBitCount = 14;
constexpr size_t kBiCompression = 16;
constexpr size_t kBiClrUsed = 32;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;

size_t RowBytes(int width, int bits) {
  return ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
}

struct Layout {
  int width = 0;
  int height = 0;
  int bits = 0;
  size_t palette_offset = 0;
  size_t palette_count = 0;
  size_t xor_offset = 0;
  size_t and_offset = 0;
  bool has_mask = false;
};

bool ReadLayout(const uint8_t* data, size_t size, Layout* l) {
  if (size < kInfoHeaderSize) return false;
  uint32_t header_size = GetLe32(data + kBiSize);
  auto width = static_cast<int32_t>(GetLe32(data + kBiWidth));
  auto height2 = static_cast<int32_t>(GetLe32(data + kBiHeight));
  uint32_t clr_used = GetLe32(data + kBiClrUsed);
  l->bits = GetLe16(data + kBiBitCount);
  if (header_size < kInfoHeaderSize || header_size > size) return false;
  if (GetLe16(data + kBiPlanes) > 1 || GetLe32(data + kBiCompression) != kBiRgb) return false;
  if (width < 1 || width > kMaxIconSide || height2 < 2 || height2 > 2 * kMaxIconSide) return false;
  if (l->bits != 1 && l->bits != 4 && l->bits != 8 && l->bits != 24 && l->bits != 32) return false;
  l->width = width;
  l->height = height2 / 2;

  l->palette_offset = header_size;
  if (l->bits <= 8) {
    size_t max_colors = size_t{1} << l->bits;
    if (clr_used > max_colors) return false;
    l->palette_count = clr_used ? clr_used : max_colors;
    l->xor_offset = l->palette_offset + l->palette_count * 4;
  } else {
    // A palette beside true colour is only a hint for other displays: passed over.
    if (clr_used > 256) return false;
    l->xor_offset = l->palette_offset + static_cast<size_t>(clr_used) * 4;
  }
  size_t xor_size = RowBytes(l->width, l->bits) * l->height;
  l->and_offset = l->xor_offset + xor_size;
  if (l->xor_offset > size || xor_size > size - l->xor_offset) return false;
  size_t and_size = RowBytes(l->width, 1) * l->height;
  l->has_mask = l->and_offset <= size && and_size <= size - l->and_offset;
  // Only 32-bit images carry their own transparency; the others need the mask.
  return l->has_mask || l->bits == 32;
}

uint32_t PaletteColor(const uint8_t* data, const Layout& l, size_t index) {
  if (index >= l.palette_count) return 0;
  const uint8_t* q = data + l.palette_offset + index * 4;
  return (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[1]) << 8) | q[0];
}

// The colour of pixel x of a colour row, alpha in the top byte (opaque unless
// the image is 32-bit).
uint32_t ColorAt(const uint8_t* data, const Layout& l, const uint8_t* row, int x) {
  switch (l.bits) {
    case 1:
      return 0xFF000000 | PaletteColor(data, l, (row[x / 8] >> (7 - x % 8)) & 1);
    case 4:
      return 0xFF000000 | PaletteColor(data, l, (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
    case 8:
      return 0xFF000000 | PaletteColor(data, l, row[x]);
    case 24: {
      const uint8_t* p = row + x * 3;
      return 0xFF000000 | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) |
             p[0];
    }
    default:
      return GetLe32(row + x * 4);  // BGRA in memory is 0xAARRGGBB
  }
}

}  // namespace

bool DecodeBmpIconImage(const uint8_t* data, size_t size, gdi::IconImage* out) {
  Layout l;
  if (!ReadLayout(data, size, &l)) return false;
  out->width = l.width;
  out->height = l.height;
  out->argb.assign(static_cast<size_t>(l.width) * l.height, 0);
  bool any_alpha = false;
  for (int y = 0; y < l.height; ++y) {
    // Rows are stored bottom first.
    const uint8_t* row = data + l.xor_offset + RowBytes(l.width, l.bits) * (l.height - 1 - y);
    for (int x = 0; x < l.width; ++x) {
      uint32_t c = ColorAt(data, l, row, x);
      any_alpha |= (c >> 24) != 0;
      out->argb[static_cast<size_t>(y) * l.width + x] = c;
    }
  }
  // A 32-bit image whose alpha is all zero was written for the mask alone.
  bool use_mask = l.has_mask && (l.bits != 32 || !any_alpha);
  for (int y = 0; y < l.height; ++y) {
    const uint8_t* mask = data + l.and_offset + RowBytes(l.width, 1) * (l.height - 1 - y);
    for (int x = 0; x < l.width; ++x) {
      uint32_t& c = out->argb[static_cast<size_t>(y) * l.width + x];
      if (l.bits == 32 && !use_mask) continue;
      bool transparent = use_mask && ((mask[x / 8] >> (7 - x % 8)) & 1);
      c = transparent ? 0 : (c | 0xFF000000);
    }
  }
  return true;
}

}  // namespace PLAT_WINDOWS_NS::shell
