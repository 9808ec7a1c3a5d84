// Fonts and text: metrics, extents, where TextOut and ExtTextOut put ink, the
// clip, the alignments, the background modes and the decoding of the bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi.h"
#include "platform/own_windows/gdi/fonts_decode.h"
#include "platform/own_windows/gdi/fonts_face.h"
#include "platform/own_windows/gdi/gdi_objects.h"
#include "surface_fixture.h"

namespace {

using gditest::Ink;
using gditest::ScopedDC;
using gditest::TestSurface;
using namespace plat;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRedPixel = 0xFF0000;
constexpr COLORREF kRed = RGB(255, 0, 0);

// Selects a font into a DC for the test's duration.
class FontInDC {
 public:
  FontInDC(HDC dc, HFONT font) : dc_(dc), font_(font) { previous_ = SelectObject(dc, font); }
  ~FontInDC() {
    SelectObject(dc_, previous_);
    DeleteObject(font_);
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previous_ = 0;
};

HFONT SmallHelv(int height) {
  LOGFONT lf{};
  lf.lfHeight = static_cast<int16_t>(height);
  std::strcpy(lf.lfFaceName, "Helv");
  return CreateFontIndirect(&lf);
}

int Width(HDC dc, const char* s) {
  return LOWORD(GetTextExtent(dc, s, -1));
}

TEST(GdiText, DialogFontMetricsAndExtentsAreConsistent) {
  TestSurface s(10, 10);
  ScopedDC dc(s);
  FontInDC font(dc.get(), CreateDialogFont("MS Sans Serif", 8));
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(dc.get(), &tm));
  // 8 points at 96 DPI: characters about 11 pixels high.
  EXPECT_GE(tm.tmHeight, 10);
  EXPECT_LE(tm.tmHeight, 18);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GT(tm.tmDescent, 0);
  EXPECT_GE(tm.tmAveCharWidth, 3);
  EXPECT_LE(tm.tmAveCharWidth, tm.tmMaxCharWidth);

  DWORD extent = GetTextExtent(dc.get(), "&Setup", 6);
  EXPECT_EQ(HIWORD(extent), tm.tmHeight);
  EXPECT_GT(LOWORD(extent), 6 * 2);
  EXPECT_LT(LOWORD(extent), 6 * tm.tmMaxCharWidth + 1);
  // Extents add up, and a count shorter than the string is honoured.
  EXPECT_EQ(Width(dc.get(), "Can") + Width(dc.get(), "cel"), Width(dc.get(), "Cancel"));
  EXPECT_EQ(LOWORD(GetTextExtent(dc.get(), "Cancel", 3)), Width(dc.get(), "Can"));
  EXPECT_EQ(Width(dc.get(), ""), 0);
}

TEST(GdiText, FaceNamesAndHeightRule) {
  EXPECT_EQ(gdi::FamilyForFace("Helv"), "sans-serif");
  EXPECT_EQ(gdi::FamilyForFace("ms sans serif"), "sans-serif");
  EXPECT_EQ(gdi::FamilyForFace("DejaVu Serif"), "DejaVu Serif");

  LOGFONT lf{};
  std::strcpy(lf.lfFaceName, "Helv");
  lf.lfHeight = -8;
  auto by_char = gdi::OpenFont(lf);
  ASSERT_FALSE(by_char->Builtin()) << "FreeType and fontconfig are installed here";
  // Negative: the character height, the cell less its internal leading.
  EXPECT_EQ(by_char->Height() - by_char->internal_leading, 8);
  lf.lfHeight = 20;
  auto by_cell = gdi::OpenFont(lf);
  EXPECT_NEAR(by_cell->Height(), 20, 1);
  // A proportional face: W is wider than i.
  EXPECT_GT(by_cell->GlyphOf('W').advance, by_cell->GlyphOf('i').advance);
}

TEST(GdiText, TextOutInksOnlyInsideTheClip) {
  TestSurface s(120, 40);
  RECT clip{10, 5, 60, 30};
  ScopedDC dc(s, 10, 5, clip);
  FontInDC font(dc.get(), SmallHelv(-12));
  SetTextColor(dc.get(), kRed);
  SetBkMode(dc.get(), TRANSPARENT);
  ASSERT_TRUE(TextOut(dc.get(), 0, 0, "HHHHHHHHHHHHHHHHHHHH", -1));
  Ink ink = s.FindNot(kWhite);
  ASSERT_GT(ink.count, 0);
  EXPECT_GE(ink.left, clip.left);
  EXPECT_LT(ink.right, clip.right);
  EXPECT_GE(ink.top, clip.top);
  EXPECT_LT(ink.bottom, clip.bottom);
  // The text runs past the clip, so the ink reaches its right edge.
  EXPECT_EQ(ink.right, clip.right - 1);
  // Stems of H are fully covered: the exact text colour is there.
  EXPECT_GT(s.Find([](uint32_t p) { return p == kRedPixel; }).count, 10);
  // Anti-aliased edges are blends of red over white, never other colours.
  EXPECT_EQ(s.Find([](uint32_t p) { return (p & 0xFF0000) != 0xFF0000; }).count, 0);
}

struct AlignCase {
  UINT align;
  int x, y;
};

TEST(GdiText, AlignmentPlacesTheInk) {
  TestSurface s(200, 60);
  ScopedDC dc(s);
  FontInDC font(dc.get(), SmallHelv(-12));
  TEXTMETRIC tm{};
  GetTextMetrics(dc.get(), &tm);
  const int width = Width(dc.get(), "HIH");
  SetBkMode(dc.get(), TRANSPARENT);
  const AlignCase cases[] = {
      {TA_LEFT | TA_TOP, 20, 5},       {TA_CENTER | TA_TOP, 100, 5},  {TA_RIGHT | TA_TOP, 180, 5},
      {TA_LEFT | TA_BASELINE, 20, 40}, {TA_LEFT | TA_BOTTOM, 20, 55},
  };
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.align);
    s.Fill(kWhite);
    SetTextAlign(dc.get(), c.align);
    EXPECT_EQ(GetTextAlign(dc.get()), c.align);
    TextOut(dc.get(), c.x, c.y, "HIH", 3);
    Ink ink = s.FindNot(kWhite);
    ASSERT_GT(ink.count, 0);
    int left = c.x;
    if ((c.align & TA_CENTER) == TA_CENTER) {
      left = c.x - width / 2;
    } else if (c.align & TA_RIGHT) {
      left = c.x - width;
    }
    // H stands on the baseline and fills the cell from its side bearing.
    EXPECT_NEAR(ink.left, left + 1, 2);
    EXPECT_NEAR(ink.right, left + width - 2, 2);
    int baseline = c.y + tm.tmAscent;
    if ((c.align & TA_BASELINE) == TA_BASELINE) {
      baseline = c.y;
    } else if (c.align & TA_BOTTOM) {
      baseline = c.y - tm.tmDescent;
    }
    EXPECT_EQ(ink.bottom, baseline - 1);
  }
}

TEST(GdiText, OpaqueRectangleAndClippedHalves) {
  // As the progress bar paints: one text in two clipped, opaque halves.
  TestSurface s(100, 20, 0x123456);
  ScopedDC dc(s);
  FontInDC font(dc.get(), SmallHelv(-10));
  SetTextAlign(dc.get(), TA_CENTER | TA_TOP);
  const char* text = "Unzipping WWWWWW";
  RECT done{0, 0, 50, 20};
  RECT rest{50, 0, 100, 20};
  SetBkColor(dc.get(), RGB(0, 0, 128));
  SetTextColor(dc.get(), RGB(255, 255, 255));
  ExtTextOut(dc.get(), 50, 4, ETO_OPAQUE | ETO_CLIPPED, &done, text, 16, nullptr);
  SetBkColor(dc.get(), RGB(255, 255, 255));
  SetTextColor(dc.get(), RGB(0, 0, 128));
  ExtTextOut(dc.get(), 50, 4, ETO_OPAQUE | ETO_CLIPPED, &rest, text, 16, nullptr);

  int white_left = 0, navy_right = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint32_t p = s.At(x, y);
      EXPECT_NE(p, 0x123456u) << "unpainted at " << x << "," << y;
      // Each half holds only blends of its own two colours: red equals green.
      EXPECT_EQ((p >> 16) & 0xFF, (p >> 8) & 0xFF) << x << "," << y;
      if (x < 50 && p == 0xFFFFFF) ++white_left;
      if (x >= 50 && p == 0x000080) ++navy_right;
    }
  }
  EXPECT_EQ(s.At(0, 0), 0x000080u);
  EXPECT_EQ(s.At(99, 19), 0xFFFFFFu);
  // The centred text crosses the boundary: ink on both sides.
  EXPECT_GT(white_left, 5);
  EXPECT_GT(navy_right, 5);
}

TEST(GdiText, OpaqueModeFillsTheTextCellOnly) {
  TestSurface s(80, 30);
  ScopedDC dc(s);
  FontInDC font(dc.get(), SmallHelv(-10));
  SetBkColor(dc.get(), RGB(0, 255, 0));
  EXPECT_EQ(SetBkMode(dc.get(), OPAQUE), OPAQUE);
  TextOut(dc.get(), 10, 5, "ab", 2);
  Ink green = s.Find([](uint32_t p) { return p == 0x00FF00; });
  TEXTMETRIC tm{};
  GetTextMetrics(dc.get(), &tm);
  EXPECT_EQ(green.left, 10);
  EXPECT_EQ(green.top, 5);
  EXPECT_EQ(green.right, 10 + Width(dc.get(), "ab") - 1);
  EXPECT_EQ(green.bottom, 5 + tm.tmHeight - 1);
  // ETO_OPAQUE without text fills exactly the rectangle, origin applied.
  TestSurface t(40, 40);
  ScopedDC offset(t, 5, 7);
  SetBkColor(offset.get(), RGB(0, 0, 255));
  RECT r{0, 0, 10, 4};
  ExtTextOut(offset.get(), 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  Ink blue = t.FindNot(kWhite);
  EXPECT_EQ(blue.count, 40);
  EXPECT_EQ(blue.left, 5);
  EXPECT_EQ(blue.top, 7);
}

struct DecodeCase {
  const char* bytes;
  std::vector<uint32_t> codepoints;
};

TEST(GdiText, BytesDecodeAsUtf8ElseWindows1252) {
  const DecodeCase cases[] = {
      {"\xAE", {0xAE}},
      {"\xA9 1996", {0xA9, ' ', '1', '9', '9', '6'}},
      {"caf\xC3\xA9", {'c', 'a', 'f', 0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\x80\x99", {0x20AC, 0x2122}},          // not UTF-8: both bytes in 1252
      {"\xC3", {0xC3}},                        // cut sequence
      {"\xC0\xAF", {0xC0, 0xAF}},              // overlong
      {"\xED\xA0\x80", {0xED, 0xA0, 0x20AC}},  // surrogate
      {"x\x81", {'x', 0xFFFD}},                // unassigned in 1252
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(gdi::DecodeText(c.bytes, std::strlen(c.bytes)), c.codepoints);
  }
}

TEST(GdiText, RegisteredSignDrawsTheSameFromAnsiAndUtf8) {
  TestSurface a(40, 20), b(40, 20), q(40, 20);
  ScopedDC da(a), db(b), dq(q);
  FontInDC fa(da.get(), SmallHelv(-12)), fb(db.get(), SmallHelv(-12)), fq(dq.get(), SmallHelv(-12));
  TextOut(da.get(), 5, 2, "\xAE", 1);
  TextOut(db.get(), 5, 2, "\xC2\xAE", 2);
  TextOut(dq.get(), 5, 2, "?", 1);
  ASSERT_GT(a.FindNot(kWhite).count, 0);
  bool same = true, differs_from_question = false;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      same = same && a.At(x, y) == b.At(x, y);
      differs_from_question = differs_from_question || a.At(x, y) != q.At(x, y);
    }
  }
  EXPECT_TRUE(same);
  EXPECT_TRUE(differs_from_question);
}

TEST(GdiText, DisplayContextAndObjectLifetimes) {
  gdi::StockFont();
  int before = gdi::LiveObjects();
  HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, 0);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 96);
  EXPECT_EQ(CreateDC("PRINTER", nullptr, nullptr, nullptr), 0);

  HFONT small = SmallHelv(-(96 * 6 / 72));
  ASSERT_NE(small, 0);
  HGDIOBJ previous = SelectObject(display, small);
  EXPECT_EQ(previous, gdi::StockFont());
  EXPECT_EQ(SelectObject(display, previous), small);
  EXPECT_TRUE(DeleteObject(previous));  // a stock object stays
  EXPECT_EQ(SelectObject(display, previous), previous);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(SelectObject(display, brush), 0);  // brushes are not selected
  EXPECT_TRUE(DeleteObject(small));
  EXPECT_FALSE(DeleteObject(small));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteDC(display));
  EXPECT_FALSE(DeleteDC(display));
  EXPECT_EQ(gdi::LiveObjects(), before);
  // Calls on a handle that is gone do nothing.
  EXPECT_FALSE(TextOut(display, 0, 0, "x", 1));
  TEXTMETRIC tm{};
  EXPECT_FALSE(GetTextMetrics(display, &tm));
}

}  // namespace
