// Fonts as the GDI draws them: metrics in pixels and glyphs as 8-bit coverage
// maps.  Two kinds exist: FreeType faces found through fontconfig, and the
// built-in bitmap font for machines without those libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"

namespace PLAT_WINDOWS_NS::gdi {

struct Glyph {
  int width = 0;   // coverage map columns
  int height = 0;  // coverage map rows
  int left = 0;    // pen position to the map's left edge
  int top = 0;     // baseline to the map's top row (rows above the baseline)
  int advance = 0;
  std::vector<uint8_t> coverage;  // 0 = none, 255 = full
};

// A glyph at its place on a line: the left edge's pen position and the rise
// above the baseline, in pixels.
struct PlacedGlyph {
  const Glyph* glyph = nullptr;
  int x = 0;
  int rise = 0;
};

struct Font {
  virtual ~Font() = default;
  // Never fails: a codepoint the face lacks gives its replacement glyph.
  virtual const Glyph& GlyphOf(uint32_t codepoint) = 0;
  virtual bool Builtin() const = 0;
  // Appends the shaped glyphs of line[start, start + count), characters of one
  // script and direction, from the pen position `pen` (26.6 pixels), which
  // moves past them.  False when this font cannot shape (the built-in font, a
  // machine without HarfBuzz); then nothing was appended.
  virtual bool ShapeRun(const std::vector<uint32_t>& /*line*/, size_t /*start*/, size_t /*count*/,
                        bool /*rtl*/, uint32_t /*script*/, std::vector<PlacedGlyph>* /*out*/,
                        long* /*pen*/) {
    return false;
  }

  int ascent = 0;
  int descent = 0;
  int internal_leading = 0;
  int external_leading = 0;
  int ave_char_width = 0;
  int max_char_width = 0;
  int weight = 400;
  int Height() const { return ascent + descent; }
};

// The font that best matches `lf`: a FreeType face when the libraries and a
// face can be had, else the built-in font.  Never nullptr.
std::shared_ptr<Font> OpenFont(const LOGFONT& lf);
// The built-in bitmap font.
std::shared_ptr<Font> BuiltinFont();
// A FreeType face for the fontconfig pattern `family` with the given pixel
// height rule (lfHeight); nullptr when FreeType, fontconfig or the face is missing.
std::shared_ptr<Font> OpenFreeTypeFont(const std::string& family, int lf_height, bool bold);

// The fontconfig family the platform's face names stand for.
std::string FamilyForFace(const char* face_name);

}  // namespace PLAT_WINDOWS_NS::gdi
