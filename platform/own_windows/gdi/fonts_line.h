// A line of text laid out for drawing: its glyphs at their places, in the
// order they are drawn.  Lines in scripts that need it are reordered (FriBidi)
// and shaped (HarfBuzz); others, and every line when the libraries cannot be
// had, are the font's glyphs one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/own_windows/gdi/fonts_face.h"

namespace PLAT_WINDOWS_NS::gdi {

struct LaidOutLine {
  std::vector<PlacedGlyph> glyphs;
  int width = 0;
};

// `logical` holds the line's codepoints, decoded from `bytes` bytes; `dx`, when
// given, one advance per byte, followed where bytes and characters are one to
// one and in the order drawn.
LaidOutLine LayOutLine(Font& font, const std::vector<uint32_t>& logical, const int16_t* dx,
                       size_t bytes);

}  // namespace PLAT_WINDOWS_NS::gdi
