// The predefined controls: BUTTON clicks, presses, the disabled, default, focus
// and 3-D looks; STATIC wrapping, alignment and icons.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/own_windows/user/controls_draw.h"
#include "platform/shell.h"
#include "user_fixture.h"

namespace {

using namespace plat;
using usertest::CountColor;
using usertest::PixelOf;
using usertest::Pump;

// Drives BUTTON and STATIC controls on the headless display and judges them by what they send and
// paint. The fixture gives each test a popup parent; controls are created as its children, and
// input arrives as display events, keys or messages. Pump() then has to run before the results are
// read, either as WM_COMMAND entries in the shared window log or as pixels of the control.
// StaticTest adds helpers that reduce painted text to rows, bands and columns, so layout can be
// checked without knowing the font's glyphs.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kFace = 0xC0C0C0, kShadow = 0x808080;

class ControlsTest : public usertest::UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    parent_ = usertest::CreateTestWindow(20, 20, 300, 200, WS_POPUP | WS_VISIBLE);
  }
  HWND Button(const char* text, DWORD kind, int x, int y, WORD id) {
    return CreateWindow("button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, x, y, 80, 26,
                        parent_, id, 0, nullptr);
  }
  // Ids of the WM_COMMAND messages the parent received, in log order; repeats are kept, so a
  // double command fails a comparison.
  std::vector<WPARAM> Commands() {
    std::vector<WPARAM> ids;
    for (const auto& s : usertest::g_window_log)
      if (s.hwnd == parent_ && s.message == WM_COMMAND) ids.push_back(s.wParam);
    return ids;
  }
  // Aims at the middle of `over`, shifted right by dx, in coordinates relative to the parent. A
  // button at (10, 10) sized 80x26 gives (50, 23); with dx = 200 the x is 250, off the button but
  // still inside the 300-wide parent. It pumps by itself, so pixels can be read straight after.
  void Mouse(DisplayEventKind kind, HWND over, int dx = 0) {
    RECT r, t;
    GetWindowRect(over, &r);
    GetWindowRect(parent_, &t);
    DisplayEvent e;
    e.kind = kind;
    e.window = HeadlessWindowId(parent_);
    e.x = (r.left + r.right) / 2 - t.left + dx;
    e.y = (r.top + r.bottom) / 2 - t.top;
    e.button = kind == DisplayEventKind::kMouseMove ? 0 : 1;
    HeadlessPushEvent(e);
    Pump();
  }
  // Black pixels inside a button's frames (the text, the focus rectangle).
  static int InnerBlack(HWND b) {
    int n = 0;
    // Leaves out three pixels on each side of the 80x26 button Button() makes; another size would
    // need other limits.
    for (int y = 3; y < 23; ++y)
      for (int x = 3; x < 77; ++x) n += PixelOf(b, x, y) == kBlack;
    return n;
  }
  HWND parent_ = 0;
};

TEST_F(ControlsTest, AClickSendsTheCommandWithTheButtonsHandle) {
  HWND b = Button("&Go", BS_PUSHBUTTON, 10, 10, 42);
  Pump();
  ASSERT_TRUE(HeadlessClick(b));
  Pump();
  EXPECT_EQ(Commands(), (std::vector<WPARAM>{42}));
  for (const auto& s : usertest::g_window_log)
    if (s.message == WM_COMMAND) {
      // In 16-bit Windows the low word of WM_COMMAND's lParam is the control's handle, while
      // wParam holds its id.
      EXPECT_EQ(LOWORD(static_cast<DWORD>(s.lParam)), b);
    }
  EXPECT_EQ(GetFocus(), b) << "a click takes the focus";
}

TEST_F(ControlsTest, ReleasingOutsideTheButtonIsNoClick) {
  HWND b = Button("Go", BS_PUSHBUTTON, 10, 10, 42);
  Pump();
  // The same pixel is read at rest, while pressed and after dragging off, so only the button's
  // state can change it.
  uint32_t before = PixelOf(b, 40, 4);
  Mouse(DisplayEventKind::kButtonDown, b);
  uint32_t pressed = PixelOf(b, 40, 4);
  Mouse(DisplayEventKind::kMouseMove, b, 200);
  uint32_t dragged_off = PixelOf(b, 40, 4);
  Mouse(DisplayEventKind::kButtonUp, b, 200);
  EXPECT_TRUE(Commands().empty());
  EXPECT_NE(pressed, before) << "the pressed state shows";
  EXPECT_EQ(dragged_off, before) << "and goes when the pointer leaves";
}

TEST_F(ControlsTest, ADisabledButtonGivesNoCommandAndGreyText) {
  HWND enabled = Button("Wide text", BS_PUSHBUTTON, 10, 10, 1);
  HWND disabled = Button("Wide text", BS_PUSHBUTTON, 10, 50, 2);
  EnableWindow(disabled, FALSE);
  Pump();
  HeadlessClick(disabled);
  Pump();
  EXPECT_TRUE(Commands().empty());
  // Inside the frame: black text when enabled, none when disabled.
  EXPECT_GT(InnerBlack(enabled), 10);
  // The enabled twin above shows that this area does hold caption pixels, so zero here means the
  // caption is no longer black.
  EXPECT_EQ(InnerBlack(disabled), 0);
  EXPECT_GT(CountColor(disabled, kShadow), 10);
}

TEST_F(ControlsTest, TheDefaultButtonHasTheHeavyFrameUntilAnotherHasTheFocus) {
  HWND def = Button("OK", BS_DEFPUSHBUTTON, 10, 10, 1);
  HWND other = Button("Cancel", BS_PUSHBUTTON, 10, 50, 2);
  Pump();
  // Column 1 at mid-height lies just inside the outermost frame line, so it is black only when the
  // frame is two pixels thick.
  EXPECT_EQ(PixelOf(def, 1, 13), kBlack);
  EXPECT_NE(PixelOf(other, 1, 13), kBlack);
  SetFocus(other);
  Pump();
  EXPECT_NE(PixelOf(def, 1, 13), kBlack);
  EXPECT_EQ(PixelOf(other, 1, 13), kBlack);
  // BM_SETSTYLE with redraw moves the default look at once.
  SetFocus(0);
  // With the focus cleared, the heavy frame can only follow the styles, which are swapped between
  // the two buttons here.
  SendMessage(def, BM_SETSTYLE, BS_PUSHBUTTON, 1);
  SendMessage(other, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
  Pump();
  EXPECT_NE(PixelOf(def, 1, 13), kBlack);
  EXPECT_EQ(PixelOf(other, 1, 13), kBlack);
}

TEST_F(ControlsTest, TheFocusedButtonShowsTheFocusRectangle) {
  HWND a = Button("Same", BS_PUSHBUTTON, 10, 10, 1);
  HWND b = Button("Same", BS_PUSHBUTTON, 10, 50, 2);
  SetFocus(b);
  Pump();
  // Both have their text; inside the frames the focused one has the dots of
  // the focus rectangle besides.
  EXPECT_GT(InnerBlack(b), InnerBlack(a) + 10);
}

TEST_F(ControlsTest, ThreeDLookIsChiselledAndFlatLookIsNot) {
  HWND b = Button("Go", BS_PUSHBUTTON, 10, 10, 1);
  Pump();
  EXPECT_EQ(PixelOf(b, 1, 1), kFace);
  EXPECT_EQ(CountColor(b, kWhite), 0);
  // Nothing invalidates the button here, so the switch itself must get a button already on screen
  // repainted.
  SetControls3d(0, true);
  Pump();
  EXPECT_EQ(PixelOf(b, 1, 1), kWhite) << "light from the top left";
  // (78, 24) mirrors (1, 1) in an 80x26 button.
  EXPECT_EQ(PixelOf(b, 78, 24), kShadow) << "shadow at the bottom right";
  EXPECT_EQ(PixelOf(b, 0, 0), kBlack);
}

TEST_F(ControlsTest, SpaceBarClicksTheFocusedButton) {
  HWND b = Button("Go", BS_PUSHBUTTON, 10, 10, 9);
  SetFocus(b);
  Pump();
  // The key names no window, so the focus must be set first.
  HeadlessKey(VK_SPACE, ' ');
  Pump();
  EXPECT_EQ(Commands(), (std::vector<WPARAM>{9}));
}

class StaticTest : public ControlsTest {
 protected:
  // Text is smoothed: its ink is any dark pixel, not only pure black.
  static bool Ink(uint32_t p) {
    // Each channel must be below 0x80, so the grey 0x808080 is not ink. A value with anything in
    // its top byte is rejected as well.
    return (p & 0xFF000000u) == 0 && ((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 &&
           (p & 0xFF) < 0x80;
  }
  // Rows of the static that hold any text pixel.
  static std::vector<int> InkRows(HWND s) {
    RECT r;
    GetClientRect(s, &r);
    std::vector<int> rows;
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x)
        if (Ink(PixelOf(s, x, y))) {
          // One entry per row, in rising order, which Bands() relies on.
          rows.push_back(y);
          break;
        }
    return rows;
  }
  static int Bands(const std::vector<int>& rows) {
    int bands = 0;
    // A band starts at the first row and after each gap: rows 3, 4, 5, 12, 13 make two bands, and
    // no rows make none. A line of text is one band as long as no blank row runs through it.
    for (size_t i = 0; i < rows.size(); ++i) bands += i == 0 || rows[i] != rows[i - 1] + 1;
    return bands;
  }
  static std::pair<int, int> InkColumns(HWND s) {
    RECT r;
    GetClientRect(s, &r);
    // Without ink these starting values are returned as they are, so a second value of -1 means
    // nothing was drawn.
    int lo = r.right, hi = -1;
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x)
        if (Ink(PixelOf(s, x, y))) {
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
    return {lo, hi};
  }
};

TEST_F(StaticTest, WrapLinesBreaksAtLineBreaksAndBetweenWords) {
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  // Measured rather than fixed, so the test holds for any font. The limit is exactly the width of
  // "one two", so a line that just fits must not be broken.
  int two_words = LOWORD(GetTextExtent(dc, "one two", 7));
  using V = std::vector<std::string>;
  EXPECT_EQ(controls::WrapLines(dc, "one two three", two_words), (V{"one two", "three"}));
  EXPECT_EQ(controls::WrapLines(dc, "one two three", 10000), (V{"one two three"}));
  EXPECT_EQ(controls::WrapLines(dc, "a\r\nb", 10000), (V{"a", "b"}));
  EXPECT_EQ(controls::WrapLines(dc, "a\n\nb", 10000), (V{"a", "", "b"}));
  EXPECT_EQ(controls::WrapLines(dc, "", 10000), (V{""}));
  // Tabs move to the next stop of every eighth character; a UTF-8 letter is one.
  EXPECT_EQ(controls::WrapLines(dc, "Name:\tHello\tx\nab\tc", 10000),
            (V{"Name:   Hello   x", "ab      c"}));
  // Three letters in five bytes: five blanks lead to column 8, where counting bytes would give
  // only three.
  EXPECT_EQ(controls::WrapLines(dc, "\xc3\xa9t\xc3\xa9\tx", 10000), (V{"\xc3\xa9t\xc3\xa9     x"}));
  // A word wider than the line is cut, never lost.
  V cut = controls::WrapLines(dc, "abcdefghij", LOWORD(GetTextExtent(dc, "abc", 3)));
  std::string joined;
  for (const auto& l : cut) joined += l;
  EXPECT_GT(cut.size(), 2u);
  EXPECT_EQ(joined, "abcdefghij");
  DeleteDC(dc);
}

TEST_F(StaticTest, LeftTextWrapsAndHonoursCrLf) {
  HWND one = CreateWindow("STATIC", "Short", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 200, 60,
                          parent_, 1, 0, nullptr);
  HWND wrapped =
      CreateWindow("STATIC", "wordy words wander widely", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 80,
                   70, 60, parent_, 2, 0, nullptr);
  HWND broken = CreateWindow("STATIC", "A\r\nB", WS_CHILD | WS_VISIBLE | SS_LEFT, 220, 10, 60, 60,
                             parent_, 3, 0, nullptr);
  Pump();
  EXPECT_EQ(Bands(InkRows(one)), 1);
  // The number of lines depends on the font, so only a minimum is asked for.
  EXPECT_GE(Bands(InkRows(wrapped)), 2);
  EXPECT_EQ(Bands(InkRows(broken)), 2);
  EXPECT_LE(InkColumns(one).first, 2) << "left aligned";
}

TEST_F(StaticTest, RightTextEndsAtTheRightEdge) {
  HWND s = CreateWindow("STATIC", "status", WS_CHILD | WS_VISIBLE | SS_RIGHT, 10, 10, 200, 20,
                        parent_, 1, 0, nullptr);
  Pump();
  auto [lo, hi] = InkColumns(s);
  // The last column is 199; the slack allows for blank space at the edge of the final letter.
  EXPECT_GE(hi, 200 - 4);
  EXPECT_GT(lo, 100);
  SetWindowText(s, "");
  Pump();
  EXPECT_EQ(InkColumns(s).second, -1) << "new text repaints";
}

// A 16x16 32-bit icon file of one colour.
std::vector<uint8_t> SolidIcon(uint32_t rgb) {
  usertest::Bytes b;
  b.U16(0).U16(1).U16(1);
  // A mask row is 16 bits padded to four bytes, hence 16 * 4.
  const uint32_t pixels = 16 * 16 * 4, mask = 16 * 4;
  // The image starts at byte 22, after the 6-byte header and this 16-byte entry.
  b.U8(16).U8(16).U8(0).U8(0).U16(1).U16(32).U32(40 + pixels + mask).U32(22);
  // The height is given as 32 because it counts the colour rows and the mask rows together.
  b.U32(40).U32(16).U32(32).U16(1).U16(32).U32(0).U32(pixels + mask).U32(0).U32(0).U32(0).U32(0);
  for (int i = 0; i < 256; ++i) b.U32(0xFF000000u | rgb);
  for (uint32_t i = 0; i < mask; ++i) b.U8(0);
  return b.data();
}

TEST_F(StaticTest, IconStaticShowsTheIconItIsGiven) {
  // Created 27 wide, so that the width of 16 checked below can only come from the icon.
  HWND s = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE | SS_ICON, 10, 10, 27, 32, parent_, 120,
                        0, nullptr);
  Pump();
  EXPECT_EQ(CountColor(s, 0x00FF00), 0);
  std::vector<uint8_t> ico = SolidIcon(0x00FF00);
  HICON icon = ExtractIconFromMemory(ico.data(), ico.size(), 0);
  // ExtractIcon in Windows uses 0 and 1 for failure, so a real handle is above 1.
  ASSERT_GT(icon, 1);
  EXPECT_EQ(SendMessage(s, STM_SETICON, icon, 0), 0);
  Pump();
  EXPECT_EQ(CountColor(s, 0x00FF00), 16 * 16);
  RECT r;
  GetClientRect(s, &r);
  EXPECT_EQ(r.right, 16) << "the static takes the icon's size";
  // STM_SETICON returns the icon it replaces: 0 the first time, the test's own icon now. Taking it
  // out first means the static no longer holds it when it is destroyed.
  EXPECT_EQ(SendMessage(s, STM_SETICON, 0, 0), icon);
  DestroyIcon(icon);
}

}  // namespace
