// The built-in bitmap font: a fixed 6x12 cell, used when FreeType or
// fontconfig cannot be loaded so that drawing still works without them.
#pragma once

#include <cstdint>

#include "platform/windows_namespace.h"

namespace PLAT_WINDOWS_NS::fonts {

inline constexpr int kBitmapCellWidth = 6;
inline constexpr int kBitmapCellHeight = 12;
inline constexpr int kBitmapAscent = 9;

struct BitmapGlyph {
  uint16_t codepoint;
  uint8_t rows[kBitmapCellHeight];  // bit 7 is the leftmost pixel
};

// Generated table (fonts_bitmap_data.cpp), in ascending codepoint order.
extern const BitmapGlyph kBitmapGlyphs[];
extern const int kBitmapGlyphCount;

}  // namespace PLAT_WINDOWS_NS::fonts
