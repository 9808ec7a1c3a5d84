// Shaping through HarfBuzz, loaded at run time where a display draws text:
// a run of one script and direction becomes the face's glyphs at their
// places, so that scripts whose letters change with their neighbours
// (Devanagari conjuncts and vowel signs, Arabic joining, combining marks)
// read as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/own_windows/gdi/fonts_freetype_api.h"
#include "platform/own_windows/gdi/fonts_harfbuzz_api.h"

namespace PLAT_WINDOWS_NS::gdi {

// One shaped glyph, in 26.6 pixels: its index in the face, the pen's advance
// after it, and its offset from the pen (y upwards).
struct ShapedGlyph {
  uint32_t index = 0;
  int32_t x_advance = 0;
  int32_t x_offset = 0;
  int32_t y_offset = 0;
};

// HarfBuzz's font over one FreeType face at the face's size; released before
// the face.
class ShapingFace {
 public:
  // nullptr when HarfBuzz cannot be had (batch mode, a machine without it).
  static std::unique_ptr<ShapingFace> Open(ft::FT_Face face);
  ~ShapingFace();
  ShapingFace(const ShapingFace&) = delete;
  ShapingFace& operator=(const ShapingFace&) = delete;

  // Shapes line[start, start + count), the rest of the line its context, in
  // the order it is drawn, left to right.
  std::vector<ShapedGlyph> Shape(const std::vector<uint32_t>& line, size_t start, size_t count,
                                 bool rtl, hb::hb_script_t script) const;

 private:
  explicit ShapingFace(hb::hb_font_t* font) : font_(font) {}
  hb::hb_font_t* font_;
};

// The script a codepoint belongs to (an ISO 15924 tag), HB_SCRIPT_UNKNOWN when
// HarfBuzz cannot be had.
hb::hb_script_t ScriptOf(uint32_t codepoint);
// Spaces, digits, punctuation and combining marks: they take the script of
// the text around them.
bool TakesNeighboursScript(hb::hb_script_t script);

}  // namespace PLAT_WINDOWS_NS::gdi
