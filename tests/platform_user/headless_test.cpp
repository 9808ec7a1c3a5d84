// The headless display and USER's small services: snapshots, the step script
// and its failures, cursors, screen metrics and the system colours.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/memory.h"
#include "user_fixture.h"

namespace {

using namespace plat;

// Steers dialogs and windows on a display without a screen, and reads back what it holds: pixels,
// cursor, visibility and the picture it writes. Scripted tests go through RunDialogWith, whose
// result tells which command ended the dialog; a script that fails shows as 2, the Cancel command,
// with the reason on stderr. Settings from the environment are taken when SelectDisplayForTest
// selects the display, so they are set before that call and removed after it.
class HeadlessTest : public usertest::UserTest {};
class BatchMiscTest : public usertest::BatchTest {};

// PNG stores its numbers with the high byte first: 00 00 01 0F is 271. Each char goes through
// uint8_t first, as a signed one of 0x80 or more would spread its sign over the higher bytes. The
// caller makes sure that four bytes are there.
uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

int RunDialogWith(const char* script) {
  // Set first, because DialogBoxIndirect does not return until the script or the procedure has
  // ended the dialog.
  HeadlessSetScript(script);
  HGLOBAL block = usertest::TemplateBlock(usertest::MainDialogTemplate());
  int result = DialogBoxIndirect(0, block, 0, usertest::RecordingDialogProc);
  GlobalFree(block);
  return result;
}

TEST_F(HeadlessTest, SnapshotIsAPngOfThePresentedPixels) {
  std::string path = testing::TempDir() + "user_snapshot.png";
  // A file left by an earlier run could otherwise pass for this run's snapshot.
  std::remove(path.c_str());
  HWND top = 0;
  std::vector<uint32_t> expected;
  int width = 0, height = 0;
  usertest::g_on_dialog = [&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      top = d;
      return TRUE;
    }
    // The Escape follows the snapshot step, so the command arrives with the picture taken and the
    // same pixels still shown. They are read before EndDialog hides the window.
    if (m == WM_COMMAND) {
      RECT r;
      GetClientRect(d, &r);
      width = r.right;
      height = r.bottom;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) expected.push_back(HeadlessPixel(d, x, y));
      EndDialog(d, w);
    }
    return m == WM_COMMAND;
  };
  std::string script = "wait-dialog; snapshot " + path + "; key ESCAPE";
  EXPECT_EQ(RunDialogWith(script.c_str()), 2);
  std::ifstream in(path, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The signature takes 8 bytes and the IHDR chunk 25: length, type, 13 bytes of data and
  // checksum.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR's data begins at 8 + 4 + 4 = 16, with the width first and the height four bytes on.
  EXPECT_EQ(Be32(png, 16), static_cast<uint32_t>(width));
  EXPECT_EQ(Be32(png, 20), static_cast<uint32_t>(height));
  // The image data, through zlib, is the presented dialog row by row.
  std::string idat;
  // Walks the chunks, each being a length, a type, the data and a checksum, so 12 bytes more than
  // its data. From IHDR at 8 the step is 12 + 13, to 33. The image data may be split over several
  // IDAT chunks that form one zlib stream, so they are joined before unpacking.
  for (size_t at = 8; at + 8 <= png.size();) {
    uint32_t len = Be32(png, at);
    if (png.compare(at + 4, 4, "IDAT") == 0) idat += png.substr(at + 8, len);
    at += 12 + len;
  }
  // Each row is a filter byte and three bytes a pixel. The pixels are compared without undoing any
  // filter, so this relies on rows written with filter type 0.
  std::vector<uint8_t> raw(static_cast<size_t>(height) * (1 + 3 * width));
  uLongf raw_len = raw.size();
  ASSERT_EQ(
      uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
      Z_OK);
  ASSERT_EQ(raw_len, raw.size());
  // Differences are counted, so that a wrong picture gives one failure and not one for each pixel.
  size_t mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &raw[static_cast<size_t>(y) * (1 + 3 * width) + 1 + 3 * x];
      uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
      mismatches += rgb != expected[static_cast<size_t>(y) * width + x];
    }
  EXPECT_EQ(mismatches, 0u);
  // The dialog was drawn: the button face and black text both appear.
  size_t black = std::count(expected.begin(), expected.end(), 0x000000u);
  size_t face = std::count(expected.begin(), expected.end(), 0xC0C0C0u);
  EXPECT_GT(black, 50u);
  EXPECT_GT(face, 500u);
}

TEST_F(HeadlessTest, WaitTextWaitsForTheControlsText) {
  usertest::g_on_dialog = [](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      SetTimer(d, 5, 30, nullptr);
      return TRUE;
    }
    if (m == WM_TIMER) {
      // The timer would repeat, so it is stopped at its first tick.
      KillTimer(d, 5);
      SetDlgItemText(d, 1, "&Done");
      return TRUE;
    }
    if (m == WM_COMMAND) {
      char text[16];
      GetDlgItemText(d, 1, text, sizeof text);
      EXPECT_STREQ(text, "&Done") << "the click came only after the relabelling";
      EndDialog(d, w);
    }
    return m == WM_COMMAND;
  };
  // The text is compared as the control stores it, with the ampersand of its mnemonic.
  EXPECT_EQ(RunDialogWith("wait-dialog; wait-text 1 &Done; click 1"), 1);
}

TEST_F(HeadlessTest, AStepThatCannotBeDoneEndsTheScriptAndTheDialog) {
  ::testing::internal::CaptureStderr();
  // No control has the id 4242. The last step would end the dialog with 1, so a result of 2 also
  // shows that the script stopped at the failure.
  int result = RunDialogWith("wait-dialog; click 4242; click 1");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 2) << "unattended: ended as Cancel";
  EXPECT_NE(err.find("click 4242"), std::string::npos) << err;
  EXPECT_EQ(usertest::CommandsSeen(), (std::vector<WPARAM>{2}));
}

TEST_F(HeadlessTest, AnUnknownStepFailsTheSameWay) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunDialogWith("wait-dialog; dance"), 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("dance"), std::string::npos);
}

TEST_F(HeadlessTest, AWaitThatIsNeverMetTimesOut) {
  setenv("SFX_HEADLESS_TIMEOUT", "1", 1);
  SelectDisplayForTest("headless");
  unsetenv("SFX_HEADLESS_TIMEOUT");
  ::testing::internal::CaptureStderr();
  // The dialog has no such caption, so the wait can end only by its time limit.
  EXPECT_EQ(RunDialogWith("wait-dialog No such caption; click 1"), 2);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("timed out"), std::string::npos) << err;
}

TEST_F(HeadlessTest, ScreenSizeComesFromTheEnvironment) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  setenv("SFX_HEADLESS_SCREEN", "800x600", 1);
  SelectDisplayForTest("headless");
  unsetenv("SFX_HEADLESS_SCREEN");
  // The variable is already gone here, so the size must have been kept when the display was
  // selected.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
}

TEST_F(HeadlessTest, CursorsReachTheDisplay) {
  HWND w = usertest::CreateTestWindow(0, 0, 40, 40, WS_POPUP | WS_VISIBLE);
  HCURSOR arrow = LoadCursor(0, IDC_ARROW), wait = LoadCursor(0, IDC_WAIT);
  EXPECT_NE(arrow, 0);
  EXPECT_NE(wait, 0);
  EXPECT_NE(arrow, wait);
  SetCursor(wait);
  EXPECT_TRUE(HeadlessWaitCursor(w));
  // SetCursor returns the cursor it replaces.
  EXPECT_EQ(SetCursor(arrow), wait);
  EXPECT_FALSE(HeadlessWaitCursor(w));
  SetCursor(wait);
  HWND later = usertest::CreateTestWindow(0, 0, 40, 40, WS_POPUP | WS_VISIBLE);
  EXPECT_TRUE(HeadlessWaitCursor(later)) << "a new window shows the cursor already set";
  EXPECT_EQ(GetCursor(), wait);
  // The cursor carries over to windows made later, so the arrow is put back.
  SetCursor(arrow);
}

TEST_F(HeadlessTest, PixelsOutsideTheWindowAreMarked) {
  HWND w = usertest::CreateTestWindow(0, 0, 40, 30, WS_POPUP | WS_VISIBLE);
  // The window's painting waits in the queue; without the pump its background might not be there
  // to read.
  usertest::Pump();
  EXPECT_EQ(HeadlessPixel(w, 0, 0), 0xC0C0C0u) << "the class background";
  // Columns run from 0 to 39, so 40 is the first one outside. Real pixels are 0x00RRGGBB, and the
  // set top byte keeps the marker apart from any colour.
  EXPECT_EQ(HeadlessPixel(w, 40, 0), 0xFF000000u);
  EXPECT_EQ(HeadlessPixel(w, 0, -1), 0xFF000000u);
  EXPECT_EQ(HeadlessPixel(0x7777, 0, 0), 0xFF000000u);
}

TEST_F(HeadlessTest, WindowsAppearAndGoWithShowWindow) {
  HWND w = usertest::CreateTestWindow(0, 0, 40, 30, WS_POPUP);
  EXPECT_FALSE(HeadlessWindowShown(w));
  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(HeadlessWindowShown(w));
  ShowWindow(w, SW_HIDE);
  EXPECT_FALSE(HeadlessWindowShown(w));
}

TEST_F(BatchMiscTest, MetricsAndColours) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  EXPECT_TRUE(BatchMode());
  EXPECT_STREQ(DisplayModeName(), "batch");
  // Batch mode has no display object, so the screen size above has to come without one.
  EXPECT_EQ(CurrentDisplay(), nullptr);
  struct {
    int index;
    COLORREF color;
  } palette[] = {
      {COLOR_HIGHLIGHT, RGB(0, 0, 0x80)},       {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
      {COLOR_BTNFACE, RGB(0xC0, 0xC0, 0xC0)},   {COLOR_BTNTEXT, RGB(0, 0, 0)},
      {COLOR_BTNSHADOW, RGB(0x80, 0x80, 0x80)}, {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
      {COLOR_WINDOW, RGB(255, 255, 255)},       {COLOR_WINDOWTEXT, RGB(0, 0, 0)}};
  // A COLORREF holds red in its low byte, the reverse of the order HeadlessPixel uses.
  for (const auto& p : palette) EXPECT_EQ(GetSysColor(p.index), p.color) << p.index;
}

TEST_F(HeadlessTest, ModeNames) {
  EXPECT_FALSE(BatchMode());
  EXPECT_STREQ(DisplayModeName(), "headless");
  EXPECT_TRUE(HeadlessActive());
}

}  // namespace
