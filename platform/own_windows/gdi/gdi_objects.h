// The GDI's object table: device contexts, fonts, brushes and icon images share
// one space of 16-bit handles, so that SelectObject and DeleteObject can tell
// what they were given.  Internal to platform/gdi_*.cpp and shell_icon.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/gdi.h"

namespace PLAT_WINDOWS_NS::gdi {

struct Font;  // fonts_face.h

// An icon image ready to draw: 0xAARRGGBB pixels, alpha already merged with
// the AND mask (0 = transparent, 255 = opaque).
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  // The largest image of the same icon, when the file held one larger than
  // this: what the icon is scaled from when drawn larger than its size.
  std::shared_ptr<const IconImage> larger;
};

struct DeviceContext {
  Surface* surface = nullptr;  // nullptr: an information context only
  int origin_x = 0;
  int origin_y = 0;
  RECT clip{0, 0, 0, 0};  // surface coordinates, right/bottom exclusive
  HFONT font = 0;         // the stock system font until another is selected
  UINT text_align = TA_LEFT | TA_TOP;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int log_pixels_y = 96;
};

struct FontObject {
  LOGFONT logfont{};
  std::shared_ptr<Font> font;
};

struct BrushObject {
  COLORREF color = 0;
};

enum class ObjectKind { kFree, kDC, kFont, kBrush, kIcon };

struct Object {
  ObjectKind kind = ObjectKind::kFree;
  bool stock = false;  // lives as long as the process; DeleteObject leaves it
  std::unique_ptr<DeviceContext> dc;
  std::unique_ptr<FontObject> font;
  BrushObject brush;
  std::unique_ptr<IconImage> icon;
};

// Handles start above 1, since ExtractIcon's 1 means "not an icon file".
inline constexpr uint16_t kFirstHandle = 0x0100;

uint16_t AddObject(Object object);
Object* FindObject(uint16_t handle, ObjectKind kind);
bool RemoveObject(uint16_t handle, ObjectKind kind);
// Objects alive, for leak checks in tests.
int LiveObjects();

// The font every DC starts with, as SelectObject hands it back.
HFONT StockFont();

DeviceContext* FindDC(HDC dc);
// The side of an icon image on a display of `dpi`: its own side at 96 DPI.
int DrawnSide(int side, int dpi);
// The image's pixels at width x height, each the alpha-weighted average of
// the pixels its area covers (the image itself at its own size).
std::vector<uint32_t> ScaledPixels(const IconImage& image, int width, int height);
// The image to draw `image` from at `width` pixels wide: its larger image when
// it has one and is drawn larger than itself.
const IconImage& SourceFor(const IconImage& image, int width);
FontObject* FindFont(HFONT font);
IconImage* FindIcon(HICON icon);

// Converts a COLORREF (0x00BBGGRR) to a surface pixel (0x00RRGGBB).
inline uint32_t PixelOf(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The texts drawn on each surface, by where they were placed: a display that
// shows text instead of pixels reads what a control of the program's own drew.
void RecordDrawnText(const Surface* surface, int x, int y, const char* text, size_t count);
// The text last drawn with its reference point inside `area`; "" when none.
std::string DrawnTextIn(const Surface* surface, const RECT& area);

}  // namespace PLAT_WINDOWS_NS::gdi
