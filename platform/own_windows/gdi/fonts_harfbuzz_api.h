// The part of HarfBuzz's C interface the text layout uses, declared here from
// its documented interface so that building needs no HarfBuzz headers.  The
// two records are read through pointers HarfBuzz hands out.
#pragma once

#include <cstdint>

#include "platform/own_windows/gdi/fonts_freetype_api.h"

namespace PLAT_WINDOWS_NS::hb {

struct hb_buffer_t;
struct hb_font_t;
struct hb_unicode_funcs_t;
struct hb_feature_t;
using hb_codepoint_t = uint32_t;
using hb_position_t = int32_t;
using hb_script_t = uint32_t;
using hb_direction_t = int;

struct hb_glyph_info_t {
  hb_codepoint_t codepoint;  // after shaping: the glyph's index in the face
  uint32_t mask;
  uint32_t cluster;
  uint32_t var1, var2;
};
struct hb_glyph_position_t {
  hb_position_t x_advance, y_advance, x_offset, y_offset;
  uint32_t var;
};

inline constexpr hb_direction_t HB_DIRECTION_LTR = 4;
inline constexpr hb_direction_t HB_DIRECTION_RTL = 5;

constexpr hb_script_t Tag(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}
// Characters of no script of their own (spaces, digits, punctuation) and
// those that take their base's (combining marks).
inline constexpr hb_script_t HB_SCRIPT_COMMON = Tag('Z', 'y', 'y', 'y');
inline constexpr hb_script_t HB_SCRIPT_INHERITED = Tag('Z', 'i', 'n', 'h');
inline constexpr hb_script_t HB_SCRIPT_UNKNOWN = Tag('Z', 'z', 'z', 'z');

struct HarfBuzzApi {
  hb_buffer_t* (*hb_buffer_create)();
  void (*hb_buffer_destroy)(hb_buffer_t*);
  void (*hb_buffer_add_codepoints)(hb_buffer_t*, const hb_codepoint_t*, int, unsigned int, int);
  void (*hb_buffer_set_direction)(hb_buffer_t*, hb_direction_t);
  void (*hb_buffer_set_script)(hb_buffer_t*, hb_script_t);
  void (*hb_buffer_guess_segment_properties)(hb_buffer_t*);
  void (*hb_shape)(hb_font_t*, hb_buffer_t*, const hb_feature_t*, unsigned int);
  hb_glyph_info_t* (*hb_buffer_get_glyph_infos)(hb_buffer_t*, unsigned int*);
  hb_glyph_position_t* (*hb_buffer_get_glyph_positions)(hb_buffer_t*, unsigned int*);
  hb_font_t* (*hb_ft_font_create)(ft::FT_Face, void (*)(void*));
  void (*hb_ft_font_set_load_flags)(hb_font_t*, int);
  void (*hb_font_destroy)(hb_font_t*);
  hb_unicode_funcs_t* (*hb_unicode_funcs_get_default)();
  hb_script_t (*hb_unicode_script)(hb_unicode_funcs_t*, hb_codepoint_t);
};

}  // namespace PLAT_WINDOWS_NS::hb
