// Brushes, rectangle fills and lines through a DC's origin and clip, and
// drawing icons with their masks and alpha.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/shell.h"
#include "surface_fixture.h"

namespace {

using gditest::Ink;
using gditest::ScopedDC;
using gditest::TestSurface;
using namespace plat;

// Paints into in-memory surfaces and inspects the resulting pixels, so no display is needed. A
// ScopedDC ties a surface to an origin and an optional clip; drawing calls take coordinates
// relative to that origin, while the clip and the pixel checks use surface coordinates. The fill
// and line tests start from a surface of 0, so whatever FindNot(0) reports is what the call drew.
TEST(GdiFill, FillRectAppliesOriginAndClip) {
  TestSurface s(50, 40, 0);
  ScopedDC dc(s, 10, 10, RECT{12, 12, 30, 25});
  HBRUSH brush = CreateSolidBrush(RGB(0x11, 0x22, 0x33));
  RECT r{0, 0, 100, 100};
  EXPECT_EQ(FillRect(dc.get(), &r, brush), 1);
  Ink ink = s.FindNot(0);
  // The origin moves the rectangle to 10..110 on both axes; the clip cuts that to x 12..29 and y
  // 12..24, which is 18 by 13 pixels.
  EXPECT_EQ(ink.count, 18 * 13);
  EXPECT_EQ(ink.left, 12);
  EXPECT_EQ(ink.bottom, 24);
  EXPECT_EQ(s.At(12, 12), 0x112233u);  // COLORREF BGR to surface RGB
  EXPECT_EQ(FillRect(dc.get(), &r, 0), 0);
  DeleteObject(brush);
}

TEST(GdiFill, ClipBeyondTheSurfaceIsCutToIt) {
  TestSurface s(20, 10, 0);
  ScopedDC dc(s, -5, -5, RECT{-100, -100, 1000, 1000});
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
  RECT r{-50, -50, 500, 500};
  FillRect(dc.get(), &r, brush);
  // All 20 x 10 pixels are filled, although both the clip and the moved rectangle reach far
  // outside the surface.
  EXPECT_EQ(s.FindNot(0).count, 200);
  DeleteObject(brush);
}

struct LineCase {
  int x0, y0, x1, y1;
  int count;  // pixels drawn
};

TEST(GdiFill, LinesIncludeBothEnds) {
  // Counting both ends, x from 2 to 9 gives 8 pixels in either direction, and equal ends give one.
  // The sloping line expects 0: only horizontal and vertical lines are drawn.
  const LineCase cases[] = {
      {2, 3, 9, 3, 8}, {9, 3, 2, 3, 8}, {4, 1, 4, 6, 6}, {5, 5, 5, 5, 1}, {1, 1, 6, 6, 0},
  };
  for (const LineCase& c : cases) {
    TestSurface s(12, 12, 0);
    ScopedDC dc(s);
    DrawLine(dc.get(), c.x0, c.y0, c.x1, c.y1, RGB(0, 0, 255));
    Ink ink = s.FindNot(0);
    EXPECT_EQ(ink.count, c.count) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1;
    if (c.count > 0) {
      EXPECT_EQ(ink.left, std::min(c.x0, c.x1));
      EXPECT_EQ(ink.bottom, std::max(c.y0, c.y1));
      EXPECT_EQ(s.At(c.x0, c.y0), 0x0000FFu);
    }
  }
}

TEST(GdiIcon, DrawIconKeepsMaskedPixelsAndBlendsAlpha) {
  auto four = gditest::ReadFile(gditest::IconFolder() + "/bits4.ico");
  auto alpha = gditest::ReadFile(gditest::IconFolder() + "/bits32.ico");
  HICON icon4 = ExtractIconFromMemory(four.data(), four.size(), 0);
  HICON icon32 = ExtractIconFromMemory(alpha.data(), alpha.size(), 0);
  // Handles 0 and 1 are failure results of the extraction, so a real icon is above 1.
  ASSERT_GT(icon4, 1);
  ASSERT_GT(icon32, 1);
  const uint32_t grey = 0x808080;

  TestSurface s(60, 60, grey);
  ScopedDC dc(s, 10, 10);
  EXPECT_TRUE(DrawIcon(dc.get(), 5, 5, icon4));  // lands at (15, 15) of the surface
  // The mask's 4x4 transparent block at the top left leaves the background.
  EXPECT_EQ(s.At(15, 15), grey);
  // Icon pixel (3, 3), the last one of the transparent block.
  EXPECT_EQ(s.At(18, 18), grey);
  // Elsewhere palette entry (x + 2y) % 16, opaque.
  auto palette = [](int i) -> uint32_t {
    return (((i * 37) & 255u) << 16) | (((i * 91) & 255u) << 8) | ((i * 13 + 50) & 255u);
  };
  // Icon pixel (4, 0) uses entry 4, which is 0x946C66.
  EXPECT_EQ(s.At(15 + 4, 15), palette(4));
  EXPECT_EQ(s.At(15 + 31, 15 + 31), palette((31 + 62) % 16));
  EXPECT_EQ(s.At(14, 20), grey);  // nothing beyond the icon
  // The icon covers columns 15 to 46, so 14 and 47 are its neighbours on either side.
  EXPECT_EQ(s.At(47, 20), grey);

  s.Fill(0);
  DrawIcon(dc.get(), 0, 0, icon32);
  // Pixel (x, y): colour (8x, 8y, xy) over black with alpha 4(x+y).
  for (auto [x, y] : {std::pair{0, 0}, {10, 5}, {31, 31}, {20, 2}}) {
    int a = ((x + y) * 4) & 255;
    // Black adds nothing to the blend, and + 127 rounds to nearest. At (10, 5) alpha is 60, so red
    // 80 becomes (4800 + 127) / 255 = 19.
    auto blend = [a](int c) { return (c * a + 127) / 255; };
    uint32_t want = (static_cast<uint32_t>(blend((x * 8) & 255)) << 16) |
                    (static_cast<uint32_t>(blend((y * 8) & 255)) << 8) |
                    static_cast<uint32_t>(blend((x * y) & 255));
    EXPECT_EQ(s.At(10 + x, 10 + y), want) << x << "," << y;
  }
  int w = 0, h = 0;
  EXPECT_TRUE(IconSize(icon4, &w, &h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  EXPECT_TRUE(DestroyIconImage(icon4));
  // The handle is dead after the first destroy, and each later use must report failure.
  EXPECT_FALSE(DestroyIconImage(icon4));
  EXPECT_FALSE(DrawIcon(dc.get(), 0, 0, icon4));
  EXPECT_FALSE(IconSize(icon4, &w, &h));
  DestroyIconImage(icon32);
}

}  // namespace
