// HarfBuzz bound with dlsym on first use, as the font libraries are.
#include "platform/own_windows/gdi/fonts_shape.h"

#include "platform/display.h"
#include "platform/own_windows/gdi/gdi_host_library.h"

namespace PLAT_WINDOWS_NS::gdi {
namespace {

// The && chain stops at the first symbol that fails to bind, leaving the later pointers unset, so
// the table is usable only when this returns true.
bool BindHarfBuzz(void* lib, hb::HarfBuzzApi* api) {
  return BindHostSymbol(lib, "hb_buffer_create", &api->hb_buffer_create) &&
         BindHostSymbol(lib, "hb_buffer_destroy", &api->hb_buffer_destroy) &&
         BindHostSymbol(lib, "hb_buffer_add_codepoints", &api->hb_buffer_add_codepoints) &&
         BindHostSymbol(lib, "hb_buffer_set_direction", &api->hb_buffer_set_direction) &&
         BindHostSymbol(lib, "hb_buffer_set_script", &api->hb_buffer_set_script) &&
         BindHostSymbol(lib, "hb_buffer_guess_segment_properties",
                        &api->hb_buffer_guess_segment_properties) &&
         BindHostSymbol(lib, "hb_shape", &api->hb_shape) &&
         BindHostSymbol(lib, "hb_buffer_get_glyph_infos", &api->hb_buffer_get_glyph_infos) &&
         BindHostSymbol(lib, "hb_buffer_get_glyph_positions",
                        &api->hb_buffer_get_glyph_positions) &&
         BindHostSymbol(lib, "hb_ft_font_create", &api->hb_ft_font_create) &&
         BindHostSymbol(lib, "hb_ft_font_set_load_flags", &api->hb_ft_font_set_load_flags) &&
         BindHostSymbol(lib, "hb_font_destroy", &api->hb_font_destroy) &&
         BindHostSymbol(lib, "hb_unicode_funcs_get_default", &api->hb_unicode_funcs_get_default) &&
         BindHostSymbol(lib, "hb_unicode_script", &api->hb_unicode_script);
}

// The bound library, nullptr when it cannot be had; opened once.
const hb::HarfBuzzApi* Api() {
  // The lambda runs once, on the first call, and its result is kept even when it is nullptr: a
  // failed load is not tried again, and BatchMode() must already give its final answer by then.
  static const hb::HarfBuzzApi* const api = []() -> const hb::HarfBuzzApi* {
    // Batch mode draws nothing and must load no display library.
    if (BatchMode()) return nullptr;
    // Static because the returned pointer must outlive the lambda.
    static hb::HarfBuzzApi bound{};
    return BindHarfBuzz(OpenHostLibrary("libharfbuzz.so.0"), &bound) ? &bound : nullptr;
  }();
  return api;
}

}  // namespace

std::unique_ptr<ShapingFace> ShapingFace::Open(ft::FT_Face face) {
  const hb::HarfBuzzApi* api = Api();
  if (api == nullptr) return nullptr;
  // With no destroy callback HarfBuzz neither owns nor releases the face, so the caller keeps it
  // open for as long as this object lives; FreeTypeFont clears its shapers before closing its
  // faces.
  hb::hb_font_t* font = api->hb_ft_font_create(face, nullptr);
  if (font == nullptr) return nullptr;
  // Hinted advances, as the glyphs are rendered hinted: a shaped run is as
  // wide as the same glyphs placed one after the other.
  api->hb_ft_font_set_load_flags(font, ft::FT_LOAD_DEFAULT);
  return std::unique_ptr<ShapingFace>(new ShapingFace(font));
}

ShapingFace::~ShapingFace() {
  // Api() cannot be nullptr here, since Open makes an object only once the table is bound.
  Api()->hb_font_destroy(font_);
}

std::vector<ShapedGlyph> ShapingFace::Shape(const std::vector<uint32_t>& line, size_t start,
                                            size_t count, bool rtl, hb::hb_script_t script) const {
  const hb::HarfBuzzApi* api = Api();
  hb::hb_buffer_t* buffer = api->hb_buffer_create();
  // The whole line goes in, but only the given range becomes glyphs: with 10 codepoints, start 4
  // and count 3, items 4 to 6 are shaped and the rest only influence joining at the edges.
  api->hb_buffer_add_codepoints(buffer, line.data(), static_cast<int>(line.size()),
                                static_cast<unsigned>(start), static_cast<int>(count));
  api->hb_buffer_set_direction(buffer, rtl ? hb::HB_DIRECTION_RTL : hb::HB_DIRECTION_LTR);
  // Must precede the guess below, which fills in only properties still unset.
  if (!TakesNeighboursScript(script)) api->hb_buffer_set_script(buffer, script);
  // The language from the locale; the script, when unknown, from the text.
  api->hb_buffer_guess_segment_properties(buffer);
  api->hb_shape(font_, buffer, nullptr, 0);
  unsigned n = 0;
  unsigned n_positions = 0;
  // Both arrays belong to the buffer, so they are copied out before it is destroyed.
  const hb::hb_glyph_info_t* infos = api->hb_buffer_get_glyph_infos(buffer, &n);
  const hb::hb_glyph_position_t* positions =
      api->hb_buffer_get_glyph_positions(buffer, &n_positions);
  std::vector<ShapedGlyph> glyphs;
  // On a mismatch the result is empty, and ShapeRun then adds nothing for this piece yet still
  // succeeds.
  if (infos != nullptr && positions != nullptr && n == n_positions) {
    glyphs.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      // Ligatures and splits mean n may differ from count. An x_advance of 640 moves the pen 10
      // pixels.
      glyphs.push_back({infos[i].codepoint, positions[i].x_advance, positions[i].x_offset,
                        positions[i].y_offset});
    }
  }
  api->hb_buffer_destroy(buffer);
  return glyphs;
}

hb::hb_script_t ScriptOf(uint32_t codepoint) {
  const hb::HarfBuzzApi* api = Api();
  if (api == nullptr) return hb::HB_SCRIPT_UNKNOWN;
  return api->hb_unicode_script(api->hb_unicode_funcs_get_default(), codepoint);
}

// Unknown counts too, so without HarfBuzz ScriptRuns never splits a run.
bool TakesNeighboursScript(hb::hb_script_t script) {
  return script == hb::HB_SCRIPT_COMMON || script == hb::HB_SCRIPT_INHERITED ||
         script == hb::HB_SCRIPT_UNKNOWN;
}

}  // namespace PLAT_WINDOWS_NS::gdi
