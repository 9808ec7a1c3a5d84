// The Meter on the headless display: its window words, and the pixels of the
// bar for positions 0, 50, 100 and 250 of 100 and for range 0: the part done in
// COLOR_HIGHLIGHT, the rest in COLOR_HIGHLIGHTTEXT, the text in the swapped
// colours on each part.
#include "ui/meter.h"

#include <cstring>

#include "platform/testing/headless.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "tests/support/dialog_harness.h"
#include "ui/main_dialog.h"

namespace uitest {
namespace {

// The Meter's client area inside the dialog's surface.
struct MeterArea {
  int left, top, width, height;
};

MeterArea AreaOf(plat::HWND dialog, plat::HWND meter) {
  plat::RECT d{}, m{}, c{};
  plat::GetWindowRect(dialog, &d);
  plat::GetWindowRect(meter, &m);
  plat::GetClientRect(meter, &c);
  int border_x = ((m.right - m.left) - c.right) / 2;
  int border_y = ((m.bottom - m.top) - c.bottom) / 2;
  return {m.left - d.left + border_x, m.top - d.top + border_y, c.right, c.bottom};
}

using MeterTest = DialogTest;

TEST_F(MeterTest, WindowWordsStartAtHalfAndFollowTheMessages) {
  RunDialog([&](plat::HWND dialog) {
    plat::HWND meter = plat::GetDlgItem(dialog, IDC_METER);
    ASSERT_NE(meter, 0);
    EXPECT_EQ(plat::SendMessage(meter, MM_GETRANGE, 0, 0), 100);
    EXPECT_EQ(plat::SendMessage(meter, MM_GETPOS, 0, 0), 50);
    EXPECT_EQ(plat::SendMessage(meter, MM_SETPOS, 37, 0), 0);
    EXPECT_EQ(plat::SendMessage(meter, MM_GETPOS, 0, 0), 37);
    EXPECT_EQ(plat::SendMessage(meter, MM_SETRANGE, 0xFFFF, 0), 0);
    EXPECT_EQ(plat::SendMessage(meter, MM_GETRANGE, 0, 0), 0xFFFF);
    EXPECT_EQ(plat::SendMessage(meter, plat::WM_GETDLGCODE, 0, 0), plat::DLGC_STATIC);
  });
}

struct PaintCase {
  plat::WORD range, position;
  int done_percent;  // of the width
};

TEST_F(MeterTest, PaintsDoneAndRemainingInSwappedColours) {
  const PaintCase cases[] = {
      {100, 0, 0}, {100, 50, 50}, {100, 100, 100}, {100, 250, 100}, {0, 50, 0},
  };
  std::strcpy(sfx.entry_name_ansi, "/tmp/PLXR1234/docs/readme.txt");
  const uint32_t done_colour = PixelColour(plat::COLOR_HIGHLIGHT);
  const uint32_t rest_colour = PixelColour(plat::COLOR_HIGHLIGHTTEXT);
  ASSERT_NE(done_colour, rest_colour);
  RunDialog([&](plat::HWND dialog) {
    plat::HWND meter = plat::GetDlgItem(dialog, IDC_METER);
    plat::ShowWindow(meter, plat::SW_SHOW);
    MeterArea a = AreaOf(dialog, meter);
    ASSERT_GT(a.width, 100);
    for (const PaintCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.position << " of " << c.range);
      // Each message repaints at once, without a pump.
      plat::SendMessage(meter, MM_SETRANGE, c.range, 0);
      plat::SendMessage(meter, MM_SETPOS, c.position, 0);
      int done = a.width * c.done_percent / 100;
      // Top and bottom rows hold no text: the two parts' own colours.
      for (int y : {0, a.height - 1}) {
        for (int x = 0; x < a.width; ++x) {
          if (x >= done - 1 && x <= done) continue;  // the boundary pixel
          uint32_t want = x < done ? done_colour : rest_colour;
          ASSERT_EQ(plat::HeadlessPixel(dialog, a.left + x, a.top + y), want)
              << "x " << x << " y " << y;
        }
      }
      // The text: in each part, pixels of the other part's colour.
      int text_in_done = 0, text_in_rest = 0;
      for (int y = 1; y < a.height - 1; ++y) {
        for (int x = 0; x < a.width; ++x) {
          uint32_t p = plat::HeadlessPixel(dialog, a.left + x, a.top + y);
          if (x < done && IsInk(p, rest_colour, done_colour)) ++text_in_done;
          if (x >= done && IsInk(p, done_colour, rest_colour)) ++text_in_rest;
        }
      }
      if (c.done_percent == 0) {
        EXPECT_GT(text_in_rest, 20);
      } else if (c.done_percent == 100) {
        EXPECT_GT(text_in_done, 20);
        EXPECT_EQ(text_in_rest, 0);
      } else {
        // "Unzipping readme.txt" is centred on the whole bar, so it crosses
        // the boundary at the middle and changes colour there.
        EXPECT_GT(text_in_done, 10);
        EXPECT_GT(text_in_rest, 10);
      }
    }
  });
}

TEST_F(MeterTest, TextNamesTheEntryAfterItsLastSeparator) {
  // The text is "Unzipping " and the entry's file name; with no entry yet only
  // "Unzipping " is drawn, which covers fewer pixels than a long name.
  auto text_pixels = [&](const char* entry) {
    std::strcpy(sfx.entry_name_ansi, entry);
    int count = 0;
    RunDialog([&](plat::HWND dialog) {
      plat::HWND meter = plat::GetDlgItem(dialog, IDC_METER);
      plat::ShowWindow(meter, plat::SW_SHOW);
      plat::SendMessage(meter, MM_SETPOS, 0, 0);
      MeterArea a = AreaOf(dialog, meter);
      uint32_t ink = PixelColour(plat::COLOR_HIGHLIGHT);
      uint32_t paper = PixelColour(plat::COLOR_HIGHLIGHTTEXT);
      for (int y = 1; y < a.height - 1; ++y) {
        for (int x = 0; x < a.width; ++x) {
          if (IsInk(plat::HeadlessPixel(dialog, a.left + x, a.top + y), ink, paper)) ++count;
        }
      }
    });
    return count;
  };
  int none = text_pixels("");
  int short_name = text_pixels("/a/very/long/folder/name/x");
  int long_name = text_pixels("x/averyveryverylongfilename.txt");
  EXPECT_GT(none, 10);
  EXPECT_GT(short_name, none);
  EXPECT_GT(long_name, short_name * 3 / 2);
}

}  // namespace
}  // namespace uitest
