// Opaque, clipped text drawn again where it already shows: whatever was drawn
// or written over it since, the surface ends up as a first draw would leave it.
#include "platform/own_windows/gdi/gdi_kept_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "surface_fixture.h"

namespace {

using gditest::ScopedDC;
using gditest::TestSurface;
using namespace plat;

constexpr int kWidth = 160;
constexpr int kHeight = 16;
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct Bar {
  int done;  // the boundary between the two parts
  std::string text;
  COLORREF highlight = kNavy;
};

// The two parts of a progress bar, as the Meter paints them: one text,
// centred, in swapped colours on each side of the boundary.
void PaintBar(TestSurface& s, const Bar& bar) {
  ScopedDC dc(s);
  LOGFONT lf{};
  lf.lfHeight = -10;
  std::strcpy(lf.lfFaceName, "Helv");
  HFONT font = CreateFontIndirect(&lf);
  HGDIOBJ previous = SelectObject(dc.get(), font);
  SetTextAlign(dc.get(), TA_CENTER | TA_TOP);
  const RECT parts[2] = {{0, 0, static_cast<int16_t>(bar.done), kHeight},
                         {static_cast<int16_t>(bar.done), 0, kWidth, kHeight}};
  for (int i = 0; i < 2; ++i) {
    SetBkColor(dc.get(), i == 0 ? bar.highlight : kWhite);
    SetTextColor(dc.get(), i == 0 ? kWhite : bar.highlight);
    ExtTextOut(dc.get(), kWidth / 2, 2, ETO_OPAQUE | ETO_CLIPPED, &parts[i], bar.text.data(),
               static_cast<UINT>(bar.text.size()), nullptr);
  }
  SelectObject(dc.get(), previous);
  DeleteObject(font);
}

// What the bar looks like drawn once on a surface of its own.
std::vector<uint32_t> FirstDraw(const Bar& bar) {
  TestSurface fresh(kWidth, kHeight, 0x123456);
  PaintBar(fresh, bar);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(fresh.At(x, y));
  return pixels;
}

std::vector<uint32_t> PixelsOf(const TestSurface& s) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(s.At(x, y));
  return pixels;
}

// Between two paints of the bar, something else may draw on the surface.
enum class Between { kNothing, kFillOverText, kWrittenDirectly };

struct Step {
  Bar bar;
  Between between = Between::kNothing;
};

TEST(GdiKeptText, RepaintsLeaveWhatAFirstDrawLeaves) {
  const Step steps[] = {
      {{50, "Unzipping a.txt"}},
      {{50, "Unzipping a.txt"}},  // the same again: the second paint of a step
      {{51, "Unzipping a.txt"}},  // the boundary moves a pixel
      {{53, "Unzipping a.txt"}},
      {{40, "Unzipping a.txt"}},  // and back
      {{40, "Unzipping b.txt"}},  // a new name at the same place
      {{40, "Unzipping b.txt"}, Between::kFillOverText},
      {{41, "Unzipping b.txt"}, Between::kWrittenDirectly},
      {{41, "Unzipping b.txt", RGB(128, 0, 0)}},  // other colours
      {{160, "Unzipping b.txt"}},                 // all done: the second part is empty
      {{0, "Unzipping b.txt"}},
      {{0, ""}},
  };
  TestSurface s(kWidth, kHeight, 0x123456);
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    if (step.between == Between::kFillOverText) {
      ScopedDC dc(s);
      RECT middle{60, 3, 100, 12};
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(dc.get(), &middle, red);
      DeleteObject(red);
    } else if (step.between == Between::kWrittenDirectly) {
      s.Fill(0x00FF00);
    }
    PaintBar(s, step.bar);
    EXPECT_EQ(PixelsOf(s), FirstDraw(step.bar)) << "step " << i;
  }
}

TEST(GdiKeptText, OnlyWhatChangedIsLeftToPaint) {
  TestSurface s(kWidth, kHeight);
  auto font = gdi::OpenFont(LOGFONT{});
  gdi::TextLook look{&s.surface(), 10, 12, font, 0xFFFFFF, 0x000080, {'a', 'b'}};
  RECT bar{0, 0, 50, kHeight};
  gdi::KeepTextArea(look, bar);

  RECT same = gdi::TextAreaToPaint(look, bar);
  EXPECT_TRUE(same.right <= same.left) << "nothing to paint again";
  RECT grown = gdi::TextAreaToPaint(look, RECT{0, 0, 53, kHeight});
  EXPECT_EQ(grown.left, 50);
  EXPECT_EQ(grown.right, 53);

  gdi::TextLook other = look;
  other.characters = {'a', 'c'};
  RECT changed = gdi::TextAreaToPaint(other, bar);
  EXPECT_EQ(changed.right - changed.left, 50) << "another text paints it all";

  s.Fill(0x00FF00);
  RECT overwritten = gdi::TextAreaToPaint(look, bar);
  EXPECT_EQ(overwritten.right - overwritten.left, 50) << "the surface no longer shows it";
}

}  // namespace
