// Fonts and text: creation from a LOGFONT, metrics, extents and drawing with
// the DC's alignment, colours and background mode.
#include <cstring>

#include "platform/display.h"
#include "platform/own_windows/gdi/fonts_decode.h"
#include "platform/own_windows/gdi/fonts_face.h"
#include "platform/own_windows/gdi/fonts_line.h"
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
gdi::Font& FontOf(const gdi::DeviceContext& dc) {
  gdi::FontObject* f = gdi::FindFont(dc.font);
  if (f == nullptr) f = gdi::FindFont(gdi::StockFont());
  return *f->font;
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
  if ((options & ETO_OPAQUE) && rect != nullptr) {
    gdi::FillLogicalRect(*d, rect->left, rect->top, rect->right, rect->bottom,
                         gdi::PixelOf(d->bk_color));
  }
  if (text == nullptr || count == 0) return 1;

  if (d->surface != nullptr)
    gdi::RecordDrawnText(d->surface, x + d->origin_x, y + d->origin_y, text, count);
  // A display that shows texts, not pixels, reads the text recorded above.
  if (Display* display = CurrentDisplay(); display != nullptr && !display->ShowsPixels()) return 1;
  gdi::Font& f = FontOf(*d);
  gdi::LaidOutLine line = gdi::LayOutLine(f, gdi::DecodeText(text, count), dx, count);
  int width = line.width;

  int left = x + d->origin_x;
  switch (d->text_align & TA_CENTER) {
    case TA_CENTER:
      left -= width / 2;
      break;
    case TA_RIGHT:
      left -= width;
      break;
    default:
      break;
  }
  int baseline = y + d->origin_y;
  switch (d->text_align & TA_BASELINE) {
    case TA_BASELINE:
      break;
    case TA_BOTTOM:
      baseline -= f.descent;
      break;
    default:
      baseline += f.ascent;
      break;
  }

  RECT clip = d->clip;
  if ((options & ETO_CLIPPED) && rect != nullptr) {
    RECT r{static_cast<int16_t>(rect->left + d->origin_x),
           static_cast<int16_t>(rect->top + d->origin_y),
           static_cast<int16_t>(rect->right + d->origin_x),
           static_cast<int16_t>(rect->bottom + d->origin_y)};
    clip = gdi::Intersect(clip, r);
  }
  if (d->bk_mode == OPAQUE && !(options & ETO_OPAQUE)) {
    gdi::DeviceContext clipped = *d;
    clipped.clip = clip;
    gdi::FillLogicalRect(clipped, left - d->origin_x, baseline - f.ascent - d->origin_y,
                         left + width - d->origin_x, baseline + f.descent - d->origin_y,
                         gdi::PixelOf(d->bk_color));
  }
  uint32_t pixel = gdi::PixelOf(d->text_color);
  for (const gdi::PlacedGlyph& g : line.glyphs) {
    DrawGlyph(*d, clip, *g.glyph, left + g.x, baseline - g.rise, pixel);
  }
  return 1;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
  if (text == nullptr) return 0;
  return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(Length(text, count)), nullptr);
}

}  // namespace PLAT_WINDOWS_NS
