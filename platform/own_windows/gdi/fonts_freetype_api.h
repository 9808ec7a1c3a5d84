// The part of FreeType's and fontconfig's C interfaces the GDI uses, declared
// here from their documented layouts so that building needs neither library's
// headers.  Only the leading members of FreeType's records are declared: the
// program reads them through pointers FreeType hands out and never allocates
// one.  tests/platform_gdi checks these offsets against the real headers.
#pragma once

#include <cstdint>

#include "platform/windows_namespace.h"

namespace PLAT_WINDOWS_NS::ft {

using FT_Error = int;
using FT_Pos = long;
using FT_Fixed = long;
using FT_Library = struct LibraryRec*;

struct FT_Generic {
  void* data;
  void (*finalizer)(void*);
};
struct FT_BBox {
  FT_Pos xMin, yMin, xMax, yMax;
};
struct FT_Vector {
  FT_Pos x, y;
};
struct FT_Glyph_Metrics {
  FT_Pos width, height, horiBearingX, horiBearingY, horiAdvance, vertBearingX, vertBearingY,
      vertAdvance;
};
struct FT_Bitmap {
  unsigned int rows;
  unsigned int width;
  int pitch;
  unsigned char* buffer;
  unsigned short num_grays;
  unsigned char pixel_mode;
  unsigned char palette_mode;
  void* palette;
};
struct FT_Size_Metrics {
  unsigned short x_ppem, y_ppem;
  FT_Fixed x_scale, y_scale;
  FT_Pos ascender, descender, height, max_advance;
};
struct FT_FaceRec;
struct FT_SizeRec {
  FT_FaceRec* face;
  FT_Generic generic;
  FT_Size_Metrics metrics;
};
struct FT_GlyphSlotRec {
  FT_Library library;
  FT_FaceRec* face;
  FT_GlyphSlotRec* next;
  unsigned int glyph_index;
  FT_Generic generic;
  FT_Glyph_Metrics metrics;
  FT_Fixed linearHoriAdvance;
  FT_Fixed linearVertAdvance;
  FT_Vector advance;
  int format;
  FT_Bitmap bitmap;
  int bitmap_left;
  int bitmap_top;
};
struct FT_FaceRec {
  long num_faces, face_index, face_flags, style_flags, num_glyphs;
  char* family_name;
  char* style_name;
  int num_fixed_sizes;
  void* available_sizes;
  int num_charmaps;
  void* charmaps;
  FT_Generic generic;
  FT_BBox bbox;
  unsigned short units_per_EM;
  short ascender, descender, height;
  short max_advance_width, max_advance_height, underline_position, underline_thickness;
  FT_GlyphSlotRec* glyph;
  FT_SizeRec* size;
  void* charmap;
};
using FT_Face = FT_FaceRec*;

inline constexpr int32_t FT_LOAD_DEFAULT = 0;
inline constexpr int32_t FT_LOAD_RENDER = 1 << 2;
inline constexpr unsigned char FT_PIXEL_MODE_MONO = 1;
inline constexpr unsigned char FT_PIXEL_MODE_GRAY = 2;

struct FreeTypeApi {
  FT_Error (*FT_Init_FreeType)(FT_Library*);
  FT_Error (*FT_Done_FreeType)(FT_Library);
  FT_Error (*FT_New_Face)(FT_Library, const char*, long, FT_Face*);
  FT_Error (*FT_Done_Face)(FT_Face);
  FT_Error (*FT_Set_Pixel_Sizes)(FT_Face, unsigned int, unsigned int);
  FT_Error (*FT_Load_Char)(FT_Face, unsigned long, int32_t);
  FT_Error (*FT_Load_Glyph)(FT_Face, unsigned int, int32_t);
  unsigned (*FT_Get_Char_Index)(FT_Face, unsigned long);
  // Optional: absent from old FreeType builds.
  FT_Error (*FT_Property_Set)(FT_Library, const char*, const char*, const void*);
};

}  // namespace PLAT_WINDOWS_NS::ft

namespace PLAT_WINDOWS_NS::fc {

// Opaque fontconfig objects and the few values the face lookup passes.
struct FcConfig;
struct FcPattern;
struct FcCharSet;
using FcBool = int;
using FcChar8 = unsigned char;
enum FcResult { FcResultMatch = 0 };
enum FcMatchKind { FcMatchPattern = 0 };

struct FontconfigApi {
  FcConfig* (*FcInitLoadConfigAndFonts)();
  void (*FcConfigDestroy)(FcConfig*);
  FcPattern* (*FcNameParse)(const FcChar8*);
  FcBool (*FcConfigSubstitute)(FcConfig*, FcPattern*, FcMatchKind);
  void (*FcDefaultSubstitute)(FcPattern*);
  FcPattern* (*FcFontMatch)(FcConfig*, FcPattern*, FcResult*);
  FcResult (*FcPatternGetString)(const FcPattern*, const char*, int, FcChar8**);
  FcResult (*FcPatternGetInteger)(const FcPattern*, const char*, int, int*);
  void (*FcPatternDestroy)(FcPattern*);
  // For the fallback to faces that have a character (optional).
  FcCharSet* (*FcCharSetCreate)();
  FcBool (*FcCharSetAddChar)(FcCharSet*, uint32_t);
  void (*FcCharSetDestroy)(FcCharSet*);
  FcBool (*FcPatternAddCharSet)(FcPattern*, const char*, const FcCharSet*);
};

}  // namespace PLAT_WINDOWS_NS::fc
