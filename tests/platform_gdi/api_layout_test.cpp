// The program declares the few FreeType, Xlib and libpng records it reads
// itself, so that the stub builds without those headers; here the offsets are
// checked against the real headers, member by member.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/own_windows/gdi/fonts_freetype_api.h"
#include "platform/own_windows/shell/shell_png_api.h"
#include "platform/posix/display/gdi_xlib_api.h"
#include "real_layouts.h"

namespace {

// Compares the hand-declared record layouts and constants with the lists gditest returns, one test
// per library. Each test gathers its numbers in a fixed order and checks the whole list at once,
// so an entry added, dropped or moved here needs the same change on the gditest side. In the real
// headers names such as FT_LOAD_RENDER and KeyPress are macros; including them here would replace
// the very names under test.
TEST(ApiLayout, FreeTypeMatchesItsHeader) {
  using namespace plat::ft;
  // An offset also vouches for what stands before it: a field of the wrong size ahead of
  // units_per_EM would shift units_per_EM too.
  std::vector<size_t> ours = {offsetof(FT_FaceRec, units_per_EM),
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
  EXPECT_EQ(ours, gditest::RealFreeTypeLayout());
}

TEST(ApiLayout, XlibMatchesItsHeader) {
  using namespace plat::x11;
  // Xlib's key event calls its slot after state keycode and its button event calls it button;
  // XInputEvent has the one member detail for it, hence the two equal entries. sizeof(XEvent)
  // matters by itself, as Xlib fills in a whole XEvent in the caller's memory.
  std::vector<size_t> ours = {
      sizeof(XEvent),
      offsetof(XAnyEvent, window),
      offsetof(XInputEvent, x),
      offsetof(XInputEvent, state),
      offsetof(XInputEvent, detail),
      offsetof(XInputEvent, detail),
      offsetof(XInputEvent, y),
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
  EXPECT_EQ(ours, gditest::RealXlibLayout());
}

TEST(ApiLayout, LibpngMatchesItsHeader) {
  using namespace plat::png;
  // libpng is handed the size and version of png_image by its caller's declaration, so both are
  // compared along with the offsets.
  std::vector<size_t> ours = {sizeof(png_image),           offsetof(png_image, width),
                              offsetof(png_image, format), offsetof(png_image, message),
                              PNG_IMAGE_VERSION,           PNG_FORMAT_BGRA};
  EXPECT_EQ(ours, gditest::RealPngLayout());
}

}  // namespace
