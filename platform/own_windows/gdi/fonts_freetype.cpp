// FreeType faces found by fontconfig, both loaded at run time.  Glyphs are
// rendered anti-aliased once and kept; faces are kept per family and height,
// since the small font is made and deleted around every paint.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/own_windows/gdi/fonts_face.h"
#include "platform/own_windows/gdi/fonts_freetype_api.h"
#include "platform/own_windows/gdi/fonts_shape.h"
#include "platform/own_windows/gdi/gdi_host_library.h"

namespace PLAT_WINDOWS_NS::gdi {
namespace {

bool BindFreeType(void* lib, ft::FreeTypeApi* api) {
  return BindHostSymbol(lib, "FT_Init_FreeType", &api->FT_Init_FreeType) &&
         BindHostSymbol(lib, "FT_Done_FreeType", &api->FT_Done_FreeType) &&
         BindHostSymbol(lib, "FT_New_Face", &api->FT_New_Face) &&
         BindHostSymbol(lib, "FT_Done_Face", &api->FT_Done_Face) &&
         BindHostSymbol(lib, "FT_Set_Pixel_Sizes", &api->FT_Set_Pixel_Sizes) &&
         BindHostSymbol(lib, "FT_Load_Char", &api->FT_Load_Char) &&
         BindHostSymbol(lib, "FT_Load_Glyph", &api->FT_Load_Glyph) &&
         (BindHostSymbol(lib, "FT_Property_Set", &api->FT_Property_Set), true) &&
         (BindHostSymbol(lib, "FT_Get_Char_Index", &api->FT_Get_Char_Index), true);
}

// The character-set calls the fallback needs; without them there is none.
bool BindFallback(void* lib, fc::FontconfigApi* api) {
  if (!(BindHostSymbol(lib, "FcCharSetCreate", &api->FcCharSetCreate) &&
        BindHostSymbol(lib, "FcCharSetAddChar", &api->FcCharSetAddChar) &&
        BindHostSymbol(lib, "FcCharSetDestroy", &api->FcCharSetDestroy) &&
        BindHostSymbol(lib, "FcPatternAddCharSet", &api->FcPatternAddCharSet))) {
    api->FcCharSetCreate = nullptr;
  }
  return true;
}

bool BindFontconfig(void* lib, fc::FontconfigApi* api) {
  return BindHostSymbol(lib, "FcInitLoadConfigAndFonts", &api->FcInitLoadConfigAndFonts) &&
         BindHostSymbol(lib, "FcConfigDestroy", &api->FcConfigDestroy) &&
         BindHostSymbol(lib, "FcNameParse", &api->FcNameParse) &&
         BindHostSymbol(lib, "FcConfigSubstitute", &api->FcConfigSubstitute) &&
         BindHostSymbol(lib, "FcDefaultSubstitute", &api->FcDefaultSubstitute) &&
         BindHostSymbol(lib, "FcFontMatch", &api->FcFontMatch) &&
         BindHostSymbol(lib, "FcPatternGetString", &api->FcPatternGetString) &&
         BindHostSymbol(lib, "FcPatternGetInteger", &api->FcPatternGetInteger) &&
         BindHostSymbol(lib, "FcPatternDestroy", &api->FcPatternDestroy) && BindFallback(lib, api);
}

// The loaded libraries, opened on first use and kept to the end of the process.
struct Libraries {
  bool ok = false;
  ft::FreeTypeApi ft{};
  fc::FontconfigApi fc{};
  ft::FT_Library library = nullptr;
  fc::FcConfig* config = nullptr;

  Libraries() {
    void* ft_lib = OpenHostLibrary("libfreetype.so.6");
    void* fc_lib = OpenHostLibrary("libfontconfig.so.1");
    if (!BindFreeType(ft_lib, &ft) || !BindFontconfig(fc_lib, &fc)) return;
    if (ft.FT_Init_FreeType(&library) != 0) return;
    // The full TrueType hinter snaps stems to whole pixels in both directions,
    // which keeps small dialog text as crisp as the platform's bitmap fonts.
    if (ft.FT_Property_Set) {
      unsigned int version = 35;
      ft.FT_Property_Set(library, "truetype", "interpreter-version", &version);
    }
    config = fc.FcInitLoadConfigAndFonts();
    ok = config != nullptr;
  }
  ~Libraries() {
    if (config) fc.FcConfigDestroy(config);
    if (library) ft.FT_Done_FreeType(library);
  }
};

// Shared with every face, so that the libraries outlive the last face even
// when a face is released during the process's exit.
const std::shared_ptr<Libraries>& LibsShared() {
  static const std::shared_ptr<Libraries> libs = std::make_shared<Libraries>();
  return libs;
}

Libraries& Libs() {
  return *LibsShared();
}

// The file and face index fontconfig picks for `family`; with a codepoint, a
// face that has it (fontconfig's fallback for scripts the family lacks).
bool MatchFace(const std::string& family, bool bold, std::string* path, int* index,
               uint32_t codepoint = 0) {
  Libraries& l = Libs();
  // Characters that fontconfig's name syntax gives a meaning are escaped.
  std::string pattern_text;
  for (char c : family) {
    if (c == '\\' || c == ':' || c == '-' || c == ',' || c == '=') pattern_text += '\\';
    pattern_text += c;
  }
  if (bold) pattern_text += ":weight=bold";
  fc::FcPattern* pattern =
      l.fc.FcNameParse(reinterpret_cast<const fc::FcChar8*>(pattern_text.c_str()));
  if (pattern == nullptr) return false;
  if (codepoint != 0 && l.fc.FcCharSetCreate != nullptr) {
    fc::FcCharSet* wanted = l.fc.FcCharSetCreate();
    l.fc.FcCharSetAddChar(wanted, codepoint);
    l.fc.FcPatternAddCharSet(pattern, "charset", wanted);
    l.fc.FcCharSetDestroy(wanted);
  }
  l.fc.FcConfigSubstitute(l.config, pattern, fc::FcMatchPattern);
  l.fc.FcDefaultSubstitute(pattern);
  fc::FcResult result;
  fc::FcPattern* match = l.fc.FcFontMatch(l.config, pattern, &result);
  l.fc.FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  fc::FcChar8* file = nullptr;
  bool found = l.fc.FcPatternGetString(match, "file", 0, &file) == fc::FcResultMatch && file;
  if (found) *path = reinterpret_cast<const char*>(file);
  *index = 0;
  l.fc.FcPatternGetInteger(match, "index", 0, index);
  l.fc.FcPatternDestroy(match);
  return found;
}

int Ceil26_6(long v) {
  return static_cast<int>((v + 63) >> 6);
}

int Round26_6(long v) {
  return static_cast<int>((v + 32) >> 6);
}

// The glyph FreeType has just rendered into the face's slot; empty when
// loading it failed.
Glyph RenderedGlyph(ft::FT_Error loaded, const ft::FT_GlyphSlotRec* slot) {
  Glyph g;
  if (loaded != 0) return g;
  const ft::FT_Bitmap& bm = slot->bitmap;
  g.advance = Round26_6(slot->advance.x);
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
  for (int y = 0; y < g.height; ++y) {
    const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
    for (int x = 0; x < g.width; ++x) {
      uint8_t c = bm.pixel_mode == ft::FT_PIXEL_MODE_MONO ? ((row[x / 8] >> (7 - x % 8)) & 1) * 255
                                                          : row[x];
      g.coverage[static_cast<size_t>(y) * g.width + x] = c;
    }
  }
  return g;
}

// Where a face came from, to find others of its family.
struct FaceOrigin {
  std::string family;
  bool bold = false;
  std::string path;
  int index = 0;
};

class FreeTypeFont : public Font {
 public:
  FreeTypeFont(ft::FT_Face face, FaceOrigin origin)
      : libs_(LibsShared()), face_(face), origin_(std::move(origin)) {
    const ft::FT_Size_Metrics& m = face->size->metrics;
    ascent = Ceil26_6(m.ascender);
    descent = Ceil26_6(-m.descender);
    internal_leading = std::max(0, ascent + descent - m.y_ppem);
    external_leading = std::max(0, Ceil26_6(m.height) - ascent - descent);
    max_char_width = Ceil26_6(m.max_advance);
    ave_char_width = GlyphOf('x').advance;
  }
  ~FreeTypeFont() override {
    // HarfBuzz's fonts read their faces until they are gone.
    shapers_.clear();
    for (auto& [key, face] : fallbacks_)
      if (face != nullptr) libs_->ft.FT_Done_Face(face);
    libs_->ft.FT_Done_Face(face_);
  }

  const Glyph& GlyphOf(uint32_t codepoint) override {
    auto it = glyphs_.find(codepoint);
    if (it != glyphs_.end()) return it->second;
    return glyphs_[codepoint] = Render(codepoint);
  }

  bool Builtin() const override { return false; }

  bool ShapeRun(const std::vector<uint32_t>& line, size_t start, size_t count, bool rtl,
                uint32_t script, std::vector<PlacedGlyph>* out, long* pen) override {
    std::vector<FacePiece> pieces = FacePieces(line, start, count);
    if (rtl) std::reverse(pieces.begin(), pieces.end());
    for (const FacePiece& piece : pieces) {
      const ShapingFace* shaper = ShaperOf(piece.face);
      if (shaper == nullptr) return false;
      for (const ShapedGlyph& g : shaper->Shape(line, piece.start, piece.count, rtl, script)) {
        out->push_back(
            {&GlyphAt(piece.face, g.index), Round26_6(*pen + g.x_offset), Round26_6(g.y_offset)});
        *pen += g.x_advance;
      }
    }
    return true;
  }

 private:
  struct FacePiece {
    ft::FT_Face face;
    size_t start;
    size_t count;
  };

  // The run split where the face that draws it changes, in logical order: a
  // character stays with the face before it when that face has it, so marks
  // and joiners stay with their letters.
  std::vector<FacePiece> FacePieces(const std::vector<uint32_t>& line, size_t start, size_t count) {
    std::vector<FacePiece> pieces;
    for (size_t i = start; i < start + count; ++i) {
      if (!pieces.empty() && Has(pieces.back().face, line[i])) {
        ++pieces.back().count;
        continue;
      }
      ft::FT_Face face = FaceFor(line[i]);
      if (!pieces.empty() && face == pieces.back().face) {
        ++pieces.back().count;
      } else {
        pieces.push_back({face, i, 1});
      }
    }
    return pieces;
  }

  // Kept per codepoint: text is measured again and again while it is wrapped,
  // and each fallback asks fontconfig.
  ft::FT_Face FaceFor(uint32_t codepoint) {
    if (codepoint < 0x80 || Has(face_, codepoint)) return face_;
    auto it = face_of_.find(codepoint);
    if (it != face_of_.end()) return it->second;
    ft::FT_Face other = FallbackFor(codepoint);
    return face_of_[codepoint] = other != nullptr ? other : face_;
  }

  // HarfBuzz's font for one of this font's faces; nullptr without HarfBuzz.
  const ShapingFace* ShaperOf(ft::FT_Face face) {
    auto it = shapers_.find(face);
    if (it == shapers_.end()) it = shapers_.emplace(face, ShapingFace::Open(face)).first;
    return it->second.get();
  }

  const Glyph& GlyphAt(ft::FT_Face face, uint32_t index) {
    auto key = std::make_pair(face, index);
    auto it = indexed_glyphs_.find(key);
    if (it != indexed_glyphs_.end()) return it->second;
    return indexed_glyphs_[key] =
               RenderedGlyph(libs_->ft.FT_Load_Glyph(face, index, ft::FT_LOAD_RENDER), face->glyph);
  }

  bool Has(ft::FT_Face face, uint32_t codepoint) const {
    return libs_->ft.FT_Get_Char_Index == nullptr ||
           libs_->ft.FT_Get_Char_Index(face, codepoint) != 0;
  }

  // A face of the same height that has the codepoint, when this one lacks it
  // (Chinese text in a Latin face); nullptr when none has it.
  ft::FT_Face FallbackFor(uint32_t codepoint) {
    std::string path;
    int index = 0;
    if (!MatchFace(origin_.family, origin_.bold, &path, &index, codepoint)) return nullptr;
    if (path == origin_.path && index == origin_.index) return nullptr;
    std::string key = path + '#' + std::to_string(index);
    auto it = fallbacks_.find(key);
    if (it == fallbacks_.end()) {
      ft::FT_Face face = nullptr;
      if (libs_->ft.FT_New_Face(libs_->library, path.c_str(), index, &face) != 0) face = nullptr;
      if (face != nullptr &&
          (face->size == nullptr ||
           libs_->ft.FT_Set_Pixel_Sizes(face, 0, face_->size->metrics.y_ppem) != 0)) {
        libs_->ft.FT_Done_Face(face);
        face = nullptr;
      }
      it = fallbacks_.emplace(key, face).first;
    }
    return it->second != nullptr && Has(it->second, codepoint) ? it->second : nullptr;
  }

  Glyph Render(uint32_t codepoint) {
    ft::FT_Face face = face_;
    if (codepoint >= 0x80 && !Has(face_, codepoint)) {
      if (ft::FT_Face other = FallbackFor(codepoint)) face = other;
    }
    return RenderedGlyph(libs_->ft.FT_Load_Char(face, codepoint, ft::FT_LOAD_RENDER), face->glyph);
  }

  std::shared_ptr<Libraries> libs_;
  ft::FT_Face face_;
  FaceOrigin origin_;
  std::map<std::string, ft::FT_Face> fallbacks_;  // by file and index; nullptr: unusable
  std::unordered_map<uint32_t, Glyph> glyphs_;
  std::map<std::pair<ft::FT_Face, uint32_t>, Glyph> indexed_glyphs_;  // shaped text's
  std::map<ft::FT_Face, std::unique_ptr<ShapingFace>> shapers_;
  std::unordered_map<uint32_t, ft::FT_Face> face_of_;  // codepoints this face lacks
};

// The pixels per em that give the LOGFONT height rule: negative is the
// character height, positive the cell height, 0 the default.
unsigned PixelsPerEm(ft::FT_Face face, int lf_height) {
  if (lf_height < 0) return static_cast<unsigned>(-lf_height);
  if (lf_height == 0) lf_height = 16;
  int cell_units = face->ascender - face->descender;
  if (cell_units <= 0 || face->units_per_EM == 0) return static_cast<unsigned>(lf_height);
  double ppem = static_cast<double>(lf_height) * face->units_per_EM / cell_units;
  return std::max(1u, static_cast<unsigned>(std::lround(ppem)));
}

}  // namespace

std::shared_ptr<Font> OpenFreeTypeFont(const std::string& family, int lf_height, bool bold) {
  Libraries& l = Libs();
  static std::map<std::tuple<std::string, int, bool>, std::shared_ptr<Font>> cache;
  auto key = std::make_tuple(family, lf_height, bold);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (!l.ok) return nullptr;
  std::string path;
  int index = 0;
  if (!MatchFace(family, bold, &path, &index)) return nullptr;
  ft::FT_Face face = nullptr;
  if (l.ft.FT_New_Face(l.library, path.c_str(), index, &face) != 0) return nullptr;
  if (face->size == nullptr ||
      l.ft.FT_Set_Pixel_Sizes(face, 0, PixelsPerEm(face, lf_height)) != 0) {
    l.ft.FT_Done_Face(face);
    return nullptr;
  }
  auto font = std::make_shared<FreeTypeFont>(face, FaceOrigin{family, bold, path, index});
  cache[key] = font;
  return font;
}

}  // namespace PLAT_WINDOWS_NS::gdi
