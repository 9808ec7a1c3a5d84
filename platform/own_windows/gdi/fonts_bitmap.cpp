// The built-in bitmap font behind the Font interface.
#include "platform/own_windows/gdi/fonts_bitmap.h"

#include <algorithm>

#include "platform/own_windows/gdi/fonts_face.h"

namespace PLAT_WINDOWS_NS::gdi {
namespace {

class BitmapFont : public Font {
 public:
  BitmapFont() {
    ascent = fonts::kBitmapAscent;
    descent = fonts::kBitmapCellHeight - fonts::kBitmapAscent;
    internal_leading = 2;
    ave_char_width = fonts::kBitmapCellWidth;
    max_char_width = fonts::kBitmapCellWidth;
    glyphs_.resize(fonts::kBitmapGlyphCount);
    for (int i = 0; i < fonts::kBitmapGlyphCount; ++i) Expand(fonts::kBitmapGlyphs[i], &glyphs_[i]);
  }

  const Glyph& GlyphOf(uint32_t codepoint) override {
    const fonts::BitmapGlyph* begin = fonts::kBitmapGlyphs;
    const fonts::BitmapGlyph* end = begin + fonts::kBitmapGlyphCount;
    const auto* it =
        std::lower_bound(begin, end, codepoint,
                         [](const fonts::BitmapGlyph& g, uint32_t cp) { return g.codepoint < cp; });
    if (it == end || it->codepoint != codepoint) {
      it = std::lower_bound(
          begin, end, uint32_t{'?'},
          [](const fonts::BitmapGlyph& g, uint32_t cp) { return g.codepoint < cp; });
    }
    return glyphs_[it - begin];
  }

  bool Builtin() const override { return true; }

 private:
  static void Expand(const fonts::BitmapGlyph& in, Glyph* out) {
    out->width = fonts::kBitmapCellWidth;
    out->height = fonts::kBitmapCellHeight;
    out->left = 0;
    out->top = fonts::kBitmapAscent;
    out->advance = fonts::kBitmapCellWidth;
    out->coverage.assign(static_cast<size_t>(out->width) * out->height, 0);
    for (int y = 0; y < out->height; ++y) {
      for (int x = 0; x < out->width; ++x) {
        if (in.rows[y] & (0x80 >> x)) out->coverage[y * out->width + x] = 255;
      }
    }
  }

  std::vector<Glyph> glyphs_;
};

}  // namespace

std::shared_ptr<Font> BuiltinFont() {
  static std::shared_ptr<Font> font = std::make_shared<BitmapFont>();
  return font;
}

}  // namespace PLAT_WINDOWS_NS::gdi
