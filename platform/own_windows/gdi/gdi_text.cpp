// Fonts and text: creation from a LOGFONT, metrics, extents and drawing with
// the DC's alignment, colours and background mode.
#include <cstring>

#include "platform/display.h"
#include "platform/own_windows/gdi/fonts_decode.h"
#include "platform/own_windows/gdi/fonts_face.h"
#include "platform/own_windows/gdi/fonts_line.h"
#include "platform/own_windows/gdi/gdi_kept_text.h"
#include "platform/own_windows/gdi/gdi_objects.h"
#include "platform/own_windows/gdi/gdi_paint.h"

namespace PLAT_WINDOWS_NS {
namespace {

HFONT AddFont(const LOGFONT& lf, bool stock) {
  gdi::Object object;
  object.kind = gdi::ObjectKind::kFont;
  object.stock = stock;
  object.font = std::make_unique<gdi::FontObject>();
  object.font->logfont = lf;
  object.font->font = gdi::OpenFont(lf);
  return gdi::AddObject(std::move(object));
}

// The font a DC draws with: its selected font, else (when that was deleted
// while selected) the stock font.
const std::shared_ptr<gdi::Font>& FontPtrOf(const gdi::DeviceContext& dc) {
  gdi::FontObject* f = gdi::FindFont(dc.font);
  if (f == nullptr) f = gdi::FindFont(gdi::StockFont());
  return f->font;
}

gdi::Font& FontOf(const gdi::DeviceContext& dc) {
  return *FontPtrOf(dc);
}

size_t Length(const char* text, int count) {
  if (text == nullptr) return 0;
  return count < 0 ? std::strlen(text) : static_cast<size_t>(count);
}

// Blends one glyph with its pen position at (pen_x, baseline) in surface
// coordinates.
void DrawGlyph(const gdi::DeviceContext& dc, const RECT& clip, const gdi::Glyph& g, int pen_x,
               int baseline, uint32_t pixel) {
  int x0 = pen_x + g.left;
  int y0 = baseline - g.top;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      gdi::BlendPixel(dc, clip, x0 + x, y0 + y, pixel,
                      g.coverage[static_cast<size_t>(y) * g.width + x]);
    }
  }
}

// A text laid out for drawing, and where its pen starts.
struct Placed {
  std::shared_ptr<gdi::Font> font;
  std::vector<uint32_t> logical;  // the characters, as decoded
  gdi::LaidOutLine line;
  int left = 0;      // surface coordinates
  int baseline = 0;  // surface coordinates
};

Placed Place(const gdi::DeviceContext& dc, int x, int y, const char* text, UINT count,
             const int16_t* dx) {
  Placed p;
  p.font = FontPtrOf(dc);
  gdi::Font& f = *p.font;
  p.logical = gdi::DecodeText(text, count);
  p.line = gdi::LayOutLine(f, p.logical, dx, count);
  p.left = x + dc.origin_x;
  switch (dc.text_align & TA_CENTER) {
    case TA_CENTER:
      p.left -= p.line.width / 2;
      break;
    case TA_RIGHT:
      p.left -= p.line.width;
      break;
    default:
      break;
  }
  p.baseline = y + dc.origin_y;
  switch (dc.text_align & TA_BASELINE) {
    case TA_BASELINE:
      break;
    case TA_BOTTOM:
      p.baseline -= f.descent;
      break;
    default:
      p.baseline += f.ascent;
      break;
  }
  return p;
}

void DrawPlaced(const gdi::DeviceContext& dc, const RECT& clip, const Placed& placed) {
  uint32_t pixel = gdi::PixelOf(dc.text_color);
  for (const gdi::PlacedGlyph& g : placed.line.glyphs)
    DrawGlyph(dc, clip, *g.glyph, placed.left + g.x, placed.baseline - g.rise, pixel);
}

// A logical rectangle of the DC in surface coordinates.
RECT SurfaceRect(const gdi::DeviceContext& dc, const RECT& r) {
  return RECT{static_cast<int16_t>(r.left + dc.origin_x), static_cast<int16_t>(r.top + dc.origin_y),
              static_cast<int16_t>(r.right + dc.origin_x),
              static_cast<int16_t>(r.bottom + dc.origin_y)};
}

void FillOpaqueRect(const gdi::DeviceContext& dc, const RECT& r) {
  gdi::FillLogicalRect(dc, r.left, r.top, r.right, r.bottom, gdi::PixelOf(dc.bk_color));
}

// An opaque text clipped to its rectangle, drawn with the font's own
// spacing: only the part of the rectangle that does not still show this very
// draw is painted.
void DrawKeptText(const gdi::DeviceContext& dc, const Placed& placed, const RECT& rect) {
  RECT area = gdi::Intersect(dc.clip, rect);
  gdi::TextLook look{dc.surface,
                     placed.left,
                     placed.baseline,
                     placed.font,
                     gdi::PixelOf(dc.text_color),
                     gdi::PixelOf(dc.bk_color),
                     placed.logical};
  RECT todo = gdi::TextAreaToPaint(look, area);
  if (todo.right <= todo.left || todo.bottom <= todo.top) return;
  gdi::DeviceContext part = dc;
  part.clip = todo;
  gdi::FillLogicalRect(part, todo.left - dc.origin_x, todo.top - dc.origin_y,
                       todo.right - dc.origin_x, todo.bottom - dc.origin_y,
                       gdi::PixelOf(dc.bk_color));
  DrawPlaced(part, todo, placed);
  gdi::KeepTextArea(look, area);
}

}  // namespace

namespace gdi {

HFONT StockFont() {
  static const HFONT stock = [] {
    LOGFONT lf{};
    lf.lfHeight = 16;
    lf.lfWeight = 700;
    std::strcpy(lf.lfFaceName, "System");
    return AddFont(lf, true);
  }();
  return stock;
}

}  // namespace gdi

HFONT CreateFontIndirect(const LOGFONT* font) {
  return font ? AddFont(*font, false) : 0;
}

HFONT CreateDialogFont(const char* face, int point_size) {
  HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  int dpi = display ? GetDeviceCaps(display, LOGPIXELSY) : 96;
  DeleteDC(display);
  LOGFONT lf{};
  // A negative height asks for the character height: points at 96 DPI,
  // rounded as the platform rounds it, then grown with the display's scale,
  // so that a dialog at twice the DPI is twice as large in every direction.
  int height_96 = (point_size * 96 + 36) / 72;
  lf.lfHeight = static_cast<int16_t>(-((height_96 * dpi + 48) / 96));
  lf.lfWeight = 400;
  std::strncpy(lf.lfFaceName, face ? face : "MS Sans Serif", sizeof(lf.lfFaceName) - 1);
  return CreateFontIndirect(&lf);
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr || metrics == nullptr) return 0;
  gdi::Font& f = FontOf(*d);
  metrics->tmHeight = static_cast<int16_t>(f.Height());
  metrics->tmAscent = static_cast<int16_t>(f.ascent);
  metrics->tmDescent = static_cast<int16_t>(f.descent);
  metrics->tmInternalLeading = static_cast<int16_t>(f.internal_leading);
  metrics->tmExternalLeading = static_cast<int16_t>(f.external_leading);
  metrics->tmAveCharWidth = static_cast<int16_t>(f.ave_char_width);
  metrics->tmMaxCharWidth = static_cast<int16_t>(f.max_char_width);
  metrics->tmWeight = static_cast<int16_t>(f.weight);
  return 1;
}

DWORD GetTextExtent(HDC dc, const char* text, int count) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr || text == nullptr) return 0;
  gdi::Font& f = FontOf(*d);
  size_t bytes = Length(text, count);
  int width = gdi::LayOutLine(f, gdi::DecodeText(text, bytes), nullptr, bytes).width;
  return static_cast<DWORD>(width & 0xFFFF) | (static_cast<DWORD>(f.Height() & 0xFFFF) << 16);
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int16_t* dx) {
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return 0;
  bool opaque = (options & ETO_OPAQUE) && rect != nullptr;
  Display* display = CurrentDisplay();
  bool shows_pixels = display == nullptr || display->ShowsPixels();
  if (text == nullptr || count == 0 || !shows_pixels) {
    if (opaque) FillOpaqueRect(*d, *rect);
    if (text == nullptr || count == 0) return 1;
  }

  if (d->surface != nullptr)
    gdi::RecordDrawnText(d->surface, x + d->origin_x, y + d->origin_y, text, count);
  // A display that shows texts, not pixels, reads the text recorded above.
  if (!shows_pixels) return 1;
  Placed placed = Place(*d, x, y, text, count, dx);
  if (opaque && (options & ETO_CLIPPED) && dx == nullptr && d->surface != nullptr) {
    DrawKeptText(*d, placed, SurfaceRect(*d, *rect));
    return 1;
  }
  if (opaque) FillOpaqueRect(*d, *rect);

  RECT clip = d->clip;
  if ((options & ETO_CLIPPED) && rect != nullptr)
    clip = gdi::Intersect(clip, SurfaceRect(*d, *rect));
  if (d->bk_mode == OPAQUE && !(options & ETO_OPAQUE)) {
    gdi::DeviceContext clipped = *d;
    clipped.clip = clip;
    const gdi::Font& f = *placed.font;
    gdi::FillLogicalRect(clipped, placed.left - d->origin_x,
                         placed.baseline - f.ascent - d->origin_y,
                         placed.left + placed.line.width - d->origin_x,
                         placed.baseline + f.descent - d->origin_y, gdi::PixelOf(d->bk_color));
  }
  DrawPlaced(*d, clip, placed);
  return 1;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
  if (text == nullptr) return 0;
  return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(Length(text, count)), nullptr);
}

}  // namespace PLAT_WINDOWS_NS
