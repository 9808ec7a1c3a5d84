// Offsets of the members the program reads, taken from the libraries' own
// headers.  Kept apart from the program's declarations, whose names the
// headers' macros would clash with.
#include "real_layouts.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cstddef>

namespace gditest {

// Returns offsets, sizes and constants, compiled from the FreeType, Xlib and libpng headers, as
// plain lists of numbers. The entries carry no names, so a value is known only by its position,
// and whatever is compared with a list must keep the same order and length. The three lists are
// independent and share no state.
std::vector<size_t> RealFreeTypeLayout() {
  // FT_SizeRec holds its metrics by value, and FT_GlyphSlotRec its bitmap, so the place of y_ppem
  // in a size record is the sum of two entries here, metrics and y_ppem.
  return {offsetof(FT_FaceRec, units_per_EM),
          offsetof(FT_FaceRec, ascender),
          offsetof(FT_FaceRec, descender),
          offsetof(FT_FaceRec, glyph),
          offsetof(FT_FaceRec, size),
          offsetof(FT_SizeRec, metrics),
          offsetof(FT_Size_Metrics, y_ppem),
          offsetof(FT_Size_Metrics, ascender),
          offsetof(FT_Size_Metrics, height),
          offsetof(FT_Size_Metrics, max_advance),
          offsetof(FT_GlyphSlotRec, advance),
          offsetof(FT_GlyphSlotRec, bitmap),
          offsetof(FT_GlyphSlotRec, bitmap_left),
          offsetof(FT_GlyphSlotRec, bitmap_top),
          offsetof(FT_Bitmap, pitch),
          offsetof(FT_Bitmap, buffer),
          offsetof(FT_Bitmap, pixel_mode),
          FT_LOAD_RENDER,

          FT_PIXEL_MODE_MONO};
}

// XEvent is a union, so offsets within the event structs count from the start of the event itself.
// Its size matters because Xlib writes a whole XEvent into the caller's storage.
// XineramaScreenInfo comes back as an array, where the size is the stride.
std::vector<size_t> RealXlibLayout() {
  return {sizeof(XEvent),
          offsetof(XAnyEvent, window),
          offsetof(XKeyEvent, x),
          offsetof(XKeyEvent, state),
          offsetof(XKeyEvent, keycode),
          offsetof(XButtonEvent, button),
          offsetof(XMotionEvent, y),
          offsetof(XExposeEvent, width),
          offsetof(XExposeEvent, count),
          offsetof(XClientMessageEvent, format),
          offsetof(XClientMessageEvent, data),
          sizeof(XImage),
          offsetof(XImage, bytes_per_line),
          offsetof(XImage, blue_mask),
          offsetof(XImage, f),
          sizeof(XSizeHints),
          offsetof(XSizeHints, max_height),
          offsetof(XSizeHints, win_gravity),
          KeyPress,
          ButtonRelease,
          MotionNotify,
          FocusIn,
          Expose,
          ClientMessage,
          ConfigureNotify,
          RevertToParent,
          sizeof(XineramaScreenInfo),
          offsetof(XineramaScreenInfo, height),
          static_cast<size_t>(ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                              ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                              StructureNotifyMask),
          USPosition | USSize | PMinSize | PMaxSize,
          ShiftMask | Mod1Mask,
          ZPixmap};
}

// The caller provides the png_image that libpng fills in, so the full size counts as well as the
// members.
std::vector<size_t> RealPngLayout() {
  return {sizeof(png_image),           offsetof(png_image, width),
          offsetof(png_image, format), offsetof(png_image, message),
          PNG_IMAGE_VERSION,           PNG_FORMAT_BGRA};
}

}  // namespace gditest
