// SmallFont: the 6-point font of the Meter and the banner, made afresh for each
// drawing and deleted after it, so nothing font-related outlives one paint.
#include "platform/gdi.h"
#include "platform/strings.h"
#include "ui/meter.h"

namespace {

constexpr int kSmallFontPoints = 6;
constexpr int kPointsPerInch = 72;

}  // namespace

plat::HFONT SmallFont(plat::HDC dc, plat::HFONT previous, int select) {
  if (select) {
    plat::HDC display = plat::CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    plat::LOGFONT description{};
    plat::lstrcpy(description.lfFaceName, "Helv");
    description.lfHeight = static_cast<int16_t>(plat::GetDeviceCaps(display, plat::LOGPIXELSY) *
                                                kSmallFontPoints / -kPointsPerInch);
    plat::HFONT font = plat::CreateFontIndirect(&description);
    plat::DeleteDC(display);
    if (font == 0) return 0;
    return plat::SelectObject(dc, font);
  }
  plat::HGDIOBJ old = plat::SelectObject(dc, previous);
  if (old) plat::DeleteObject(old);
  return 0;
}
