// The adapter over the real USER and GDI, under Wine on an X server: the
// program's dialog template run by the real dialog manager, the 16-bit
// WM_COMMAND packing both ways, real timers, the Meter painted with real GDI,
// icons and cursors, and the hand-off to our own window system in batch mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/kernel/display_choice.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "tests/support/stub_state.h"
#include "trap/message_table.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

namespace {

// The platform's names that <windows.h> makes macros (of other values, some),
// taken before it comes in.
constexpr plat::UINT kInitDialog = plat::WM_INITDIALOG;
constexpr plat::UINT kCommand = plat::WM_COMMAND;
constexpr plat::UINT kTimer = plat::WM_TIMER;
constexpr plat::UINT kStaticSetIcon = plat::STM_SETICON;
constexpr plat::UINT kBlockFlags = plat::GMEM_MOVEABLE | plat::GMEM_ZEROINIT;
constexpr int kArrow = plat::IDC_ARROW;
constexpr int kWait = plat::IDC_WAIT;
constexpr plat::UINT kYesNoNoDefault = plat::MB_YESNO | plat::MB_DEFBUTTON2;
constexpr plat::UINT kOkCancel = plat::MB_OKCANCEL;
constexpr int kNo = plat::IDNO;
constexpr int kLogPixelsY = plat::LOGPIXELSY;
constexpr int kOk = plat::IDOK;
constexpr int kCancel = plat::IDCANCEL;
constexpr plat::UINT kOkOnly = plat::MB_OK;
constexpr plat::LPARAM Pack(plat::WORD low, plat::WORD high) {
  return plat::MAKELPARAM(low, high);
}

}  // namespace

// The real API after the platform's names it would rename.
#include "platform/win32/windows_handles.h"

namespace {

constexpr plat::UINT kRunBody = 0x0400 + 50;  // a private message of the test
constexpr plat::UINT kTimerId = 69;
constexpr int kMeterId = 201;
constexpr int kIconId = 120;

// Runs the program's template with a procedure that hands WM_INITDIALOG and
// every later message to the test; `body` runs once the dialog shows.
class RealDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::StartLikeTheStub();
    plat::ForgetDisplayChoice();
    ASSERT_STREQ(plat::DisplayModeName(), "windows") << "a desktop on an X server is needed";
    static bool registered = false;
    if (!registered) RegisterMeterClass(sfx.instance);
    registered = true;
  }

  int Run(const std::function<void(plat::HWND)>& body) {
    body_ = body;
    current_ = this;
    plat::HGLOBAL block = plat::GlobalAlloc(kBlockFlags, 1024);
    std::memcpy(plat::GlobalLock(block), MessageText(MESSAGE_TEMPLATE),
                kMessageTableLength - MessageOffset(MESSAGE_TEMPLATE));
    int result = plat::DialogBoxIndirect(sfx.instance, block, 0, Proc);
    plat::GlobalUnlock(block);
    plat::GlobalFree(block);
    return result;
  }

  static plat::BOOL Proc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                         plat::LPARAM lParam) {
    RealDialogTest* t = current_;
    t->messages_.push_back({message, wParam, lParam});
    if (message == kInitDialog) plat::PostMessage(dialog, kRunBody, 0, 0);
    if (message == kRunBody) t->body_(dialog);
    if (t->on_message_) t->on_message_(dialog, message, wParam, lParam);
    return message == kInitDialog ? 1 : 0;
  }

  struct Seen {
    plat::UINT message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
  };
  std::vector<Seen> messages_;
  std::function<void(plat::HWND)> body_;
  std::function<void(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM)> on_message_;
  static RealDialogTest* current_;
};

RealDialogTest* RealDialogTest::current_ = nullptr;

::HWND Real(plat::HWND window) {
  return plat::win::RealWindow(window);
}

TEST_F(RealDialogTest, TheTemplateGivesTheRealDialogItsControlsInDialogUnits) {
  struct Control {
    int id;
    const wchar_t* real_class;
    const char* text;
    int x, y, width, height;
    DWORD style;
  };
  const Control controls[] = {
      {1, L"button", "&Setup", 215, 6, 50, 14, 0x50010001},
      {2, L"button", "Cancel", 215, 24, 50, 14, 0x50010000},
      {112, L"button", "&About", 215, 42, 50, 14, 0x50010000},
      {101, L"static", "", 30, 6, 180, 40, 0x50020000},
      {109, L"static", "", 30, 50, 180, 8, 0x50000002},
      {kMeterId, L"meter", "", 6, 48, 203, 12, 0x50800000},
  };
  int result = Run([&](plat::HWND dialog) {
    for (const Control& c : controls) {
      SCOPED_TRACE(c.id);
      plat::HWND item = plat::GetDlgItem(dialog, c.id);
      ASSERT_NE(item, 0);
      EXPECT_EQ(plat::win::ClassOf(Real(item)), c.real_class);
      char text[64] = {};
      plat::GetWindowText(item, text, sizeof(text));
      EXPECT_STREQ(text, c.text);
      // The template's styles, but for the border, which the 3-D look of the
      // real dialog manager draws as a sunken edge instead.
      DWORD style = plat::GetWindowStyle(item);
      if (::GetWindowLongW(Real(item), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) style |= WS_BORDER;
      EXPECT_EQ(style, c.style);
      ::RECT units{c.x, c.y, c.x + c.width, c.y + c.height};
      ::MapDialogRect(Real(dialog), &units);
      ::RECT placed{};
      ::GetWindowRect(Real(item), &placed);
      ::MapWindowPoints(nullptr, Real(dialog), reinterpret_cast<::POINT*>(&placed), 2);
      EXPECT_EQ(placed.left, units.left);
      EXPECT_EQ(placed.top, units.top);
      EXPECT_EQ(placed.right - placed.left, units.right - units.left);
    }
    // The icon control exists though the program has no icon 120.
    EXPECT_NE(plat::GetDlgItem(dialog, kIconId), 0);
    EXPECT_EQ(plat::GetWindowStyle(plat::GetDlgItem(dialog, kIconId)) & 0xFF, 0x03u);
    EXPECT_TRUE(plat::IsWindowVisible(dialog));
    plat::EndDialog(dialog, 7);
  });
  EXPECT_EQ(result, 7);
}

TEST_F(RealDialogTest, CommandsArriveInTheSixteenBitPacking) {
  plat::HWND cancel = 0;
  int seen = 0;
  on_message_ = [&](plat::HWND dialog, plat::UINT message, plat::WPARAM, plat::LPARAM) {
    if (message == kCommand && ++seen == 2) plat::EndDialog(dialog, 1);
  };
  Run([&](plat::HWND dialog) {
    cancel = plat::GetDlgItem(dialog, 2);
    // A real click: the real WM_COMMAND has id and notification in wParam.
    ::PostMessageW(Real(cancel), BM_CLICK, 0, 0);
    // The program's own: posted in the 16-bit packing, seen in it again.
    plat::PostMessage(dialog, kCommand, 112, Pack(cancel, 5));
  });
  std::vector<Seen> commands;
  for (const Seen& s : messages_)
    if (s.message == kCommand) commands.push_back(s);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].wParam, 2);  // BN_CLICKED 0 in the high word of lParam
  EXPECT_EQ(commands[0].lParam, Pack(cancel, 0));
  EXPECT_EQ(commands[1].wParam, 112);
  EXPECT_EQ(commands[1].lParam, Pack(cancel, 5));
}

TEST_F(RealDialogTest, ARealTimerTicksWithItsId) {
  int ticks = 0;
  on_message_ = [&](plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM) {
    if (message != kTimer) return;
    EXPECT_EQ(wParam, kTimerId);
    if (++ticks == 2) {
      EXPECT_TRUE(plat::KillTimer(dialog, kTimerId));
      plat::EndDialog(dialog, 1);
    }
  };
  Run([&](plat::HWND dialog) {
    EXPECT_EQ(plat::SetTimer(dialog, kTimerId, 10, nullptr), kTimerId);
  });
  EXPECT_EQ(ticks, 2);
}

// The Meter's first row (above its text) in each part, read back from the
// real window after its synchronous repaint.
TEST_F(RealDialogTest, TheMeterPaintsItsPartsInTheSystemColours) {
  // Probes at a tenth and at nine tenths of the width.
  const plat::WPARAM positions[] = {30, 0, 100, 250};
  Run([&](plat::HWND dialog) {
    plat::HWND meter = plat::GetDlgItem(dialog, kMeterId);
    EXPECT_EQ(plat::SendMessage(meter, MM_GETRANGE, 0, 0), 100);  // set at WM_CREATE
    EXPECT_EQ(plat::SendMessage(meter, MM_GETPOS, 0, 0), 50);
    ::COLORREF done = ::GetSysColor(COLOR_HIGHLIGHT);
    ::COLORREF left_over = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    ::RECT client{};
    ::GetClientRect(Real(meter), &client);
    for (plat::WPARAM position : positions) {
      SCOPED_TRACE(position);
      plat::SendMessage(meter, MM_SETPOS, position, 0);
      EXPECT_EQ(plat::SendMessage(meter, MM_GETPOS, 0, 0), position);
      ::HDC dc = ::GetDC(Real(meter));
      ::COLORREF left = ::GetPixel(dc, client.right / 10, 0);
      ::COLORREF right = ::GetPixel(dc, client.right * 9 / 10, 0);
      ::ReleaseDC(Real(meter), dc);
      EXPECT_EQ(left, position > 10 ? done : left_over);
      EXPECT_EQ(right, position > 90 ? done : left_over);
    }
    plat::EndDialog(dialog, 1);
  });
}

TEST_F(RealDialogTest, TheDisplayContextIsLentAsMadeAndOneAtATime) {
  int dpi = 0;
  {
    ::HDC screen = ::GetDC(nullptr);
    dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
  }
  ::HGDIOBJ system_font = ::GetStockObject(SYSTEM_FONT);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    plat::HDC first = plat::CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(first, 0);
    EXPECT_EQ(plat::GetDeviceCaps(first, kLogPixelsY), dpi);
    // What a user left in it is gone for the next one.
    EXPECT_EQ(::GetTextColor(plat::win::RealDC(first)), RGB(0, 0, 0));
    EXPECT_EQ(::GetCurrentObject(plat::win::RealDC(first), OBJ_FONT), system_font);
    plat::LOGFONT lf{};
    lf.lfHeight = -20;
    std::strcpy(lf.lfFaceName, "Helv");
    plat::HFONT font = plat::CreateFontIndirect(&lf);
    plat::HGDIOBJ previous = plat::SelectObject(first, font);
    plat::SetTextColor(first, RGB(255, 0, 0));
    // A second user while the first holds it gets one of its own.
    plat::HDC second = plat::CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(second, 0);
    EXPECT_NE(plat::win::RealDC(second), plat::win::RealDC(first));
    EXPECT_EQ(::GetTextColor(plat::win::RealDC(second)), RGB(0, 0, 0));
    EXPECT_EQ(plat::GetDeviceCaps(second, kLogPixelsY), dpi);
    EXPECT_TRUE(plat::DeleteDC(second));
    EXPECT_TRUE(plat::DeleteDC(first));
    // The handles are gone with their DeleteDC.
    EXPECT_FALSE(plat::DeleteDC(first));
    EXPECT_FALSE(plat::DeleteDC(second));
    // The font was taken out of it when it was given back.
    plat::HDC again = plat::CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(::GetCurrentObject(plat::win::RealDC(again), OBJ_FONT), system_font);
    plat::DeleteDC(again);
    EXPECT_NE(previous, 0);
    EXPECT_TRUE(plat::DeleteObject(font));
  }
}

TEST_F(RealDialogTest, ADialogItemIsTheControlThatHoldsItsIdNow) {
  Run([&](plat::HWND dialog) {
    ::HWND real_dialog = Real(dialog);
    plat::HWND meter = plat::GetDlgItem(dialog, kMeterId);
    ASSERT_NE(meter, 0);
    EXPECT_EQ(Real(meter), ::GetDlgItem(real_dialog, kMeterId));
    EXPECT_EQ(plat::GetDlgItem(dialog, kMeterId), meter);  // asked again
    // Another control takes the id: it is the one named.
    ::SetWindowLongPtrW(Real(meter), GWLP_ID, kMeterId + 1000);
    ::HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, real_dialog,
                                     reinterpret_cast<::HMENU>(static_cast<intptr_t>(kMeterId)),
                                     plat::win::ProgramInstance(), nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Real(plat::GetDlgItem(dialog, kMeterId)), other);
    EXPECT_EQ(plat::GetDlgItem(dialog, kMeterId + 1000), meter);
    // Gone, it is named no more.
    ::DestroyWindow(other);
    EXPECT_EQ(plat::GetDlgItem(dialog, kMeterId), 0);
    ::SetWindowLongPtrW(Real(meter), GWLP_ID, kMeterId);
    EXPECT_EQ(plat::GetDlgItem(dialog, kMeterId), meter);
    EXPECT_EQ(plat::GetDlgItem(dialog, kMeterId + 1000), 0);
    plat::EndDialog(dialog, 1);
  });
}

// A 16 x 16 icon file of one colour, 32 bits with its (empty) AND mask.
std::vector<uint8_t> OneColourIcon(uint32_t argb) {
  const int side = 16;
  std::vector<uint8_t> file(6 + 16 + 40 + side * side * 4 + side * 4, 0);
  uint8_t* p = file.data();
  plat::PutLe16(p + 2, 1);
  plat::PutLe16(p + 4, 1);
  p[6] = side;
  p[7] = side;
  plat::PutLe16(p + 6 + 4, 1);
  plat::PutLe16(p + 6 + 6, 32);
  plat::PutLe32(p + 6 + 8, static_cast<uint32_t>(file.size() - 22));
  plat::PutLe32(p + 6 + 12, 22);
  uint8_t* bmp = p + 22;
  plat::PutLe32(bmp, 40);
  plat::PutLe32(bmp + 4, side);
  plat::PutLe32(bmp + 8, side * 2);
  plat::PutLe16(bmp + 12, 1);
  plat::PutLe16(bmp + 14, 32);
  for (int i = 0; i < side * side; ++i) plat::PutLe32(bmp + 40 + i * 4, argb);
  return file;
}

TEST_F(RealDialogTest, ThePackagesIconIsARealIconOnTheControlAndTheFrame) {
  std::vector<uint8_t> file = OneColourIcon(0xFF20C040);
  plat::HICON icon = plat::ExtractIconFromMemory(file.data(), file.size(), 0);
  ASSERT_GT(icon, 1);
  int width = 0, height = 0;
  EXPECT_TRUE(plat::IconSize(icon, &width, &height));
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  ::HICON real = static_cast<::HICON>(plat::win::RealObject(icon));
  Run([&](plat::HWND dialog) {
    plat::SendDlgItemMessage(dialog, kIconId, kStaticSetIcon, icon, 0);
    ::HWND control = Real(plat::GetDlgItem(dialog, kIconId));
    EXPECT_EQ(reinterpret_cast<::HICON>(::SendMessageW(control, STM_GETICON, 0, 0)), real);
    EXPECT_EQ(reinterpret_cast<::HICON>(::SendMessageW(Real(dialog), WM_GETICON, ICON_BIG, 0)),
              real);
    // Drawn with real GDI: the icon's colour at its middle.
    ::HDC screen = ::GetDC(nullptr);
    ::HDC memory = ::CreateCompatibleDC(screen);
    ::HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 16, 16);
    ::HGDIOBJ old = ::SelectObject(memory, bitmap);
    plat::HDC ours = plat::win::ObjectHandleOf(memory, plat::win::ObjectKind::kDC);
    EXPECT_TRUE(plat::DrawIcon(ours, 0, 0, icon));
    EXPECT_EQ(::GetPixel(memory, 8, 8), RGB(0x20, 0xC0, 0x40));
    plat::win::ForgetObject(ours);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    plat::EndDialog(dialog, 1);
  });
  EXPECT_TRUE(plat::DestroyIcon(icon));
  EXPECT_EQ(plat::ExtractIconFromMemory(reinterpret_cast<const uint8_t*>("not an icon"), 11, 0), 1);
}

TEST(RealWindowsTest, TheSystemCursorsAreTheRealOnes) {
  plat::ForgetDisplayChoice();
  plat::HCURSOR arrow = plat::LoadCursor(0, kArrow);
  plat::HCURSOR wait = plat::LoadCursor(0, kWait);
  ASSERT_NE(arrow, 0);
  ASSERT_NE(wait, 0);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(plat::win::RealObject(wait), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
  plat::SetCursor(wait);
  EXPECT_EQ(plat::GetCursor(), wait);
  EXPECT_EQ(plat::SetCursor(arrow), wait);
  EXPECT_EQ(plat::LoadCursor(0, 12345), 0) << "no cursor of that number";
}

// Batch mode has no desktop: our own window system answers, and a question
// takes its default answer without a window.
TEST(RealWindowsTest, BatchModeIsOurOwnWindowSystemsAsBefore) {
  plat::ChooseBatchMode(true);
  EXPECT_FALSE(plat::win::RealWindows());
  EXPECT_TRUE(plat::NoOneToAnswer());
  EXPECT_EQ(plat::MessageBox(0, "Continue?", "Test", kYesNoNoDefault), kNo);
  EXPECT_EQ(plat::MessageBox(0, "Go on?", "Test", kOkCancel), kOk);
  plat::ForgetDisplayChoice();
  EXPECT_TRUE(plat::win::RealWindows());
  EXPECT_FALSE(plat::NoOneToAnswer());
}

// A request to stop taken on another thread (the console's Ctrl+C handler
// runs on one of its own) ends a real box open on the program's thread as
// its Cancel or No would; a box opened while the request is pending ends at
// once.  Last in the file: the request, once taken, stays.
TEST(RealWindowsTest, ARequestToStopFromAnotherThreadEndsTheRealBox) {
  plat::ForgetDisplayChoice();
  ASSERT_TRUE(plat::win::RealWindows()) << "a desktop on an X server is needed";
  std::thread requester([] {
    for (int i = 0; i < 3000 && ::FindWindowW(nullptr, L"Stop test") == nullptr; ++i) ::Sleep(10);
    plat::RequestStop(15);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::MessageBox(0, "Go on?", "Stop test", kOkCancel), kCancel);
  requester.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(plat::StopRequest(), 15);
  EXPECT_EQ(plat::MessageBox(0, "Continue?", "Stop test", kYesNoNoDefault), kNo);
  EXPECT_EQ(plat::MessageBox(0, "Noted.", "Stop test", kOkOnly), kOk);
}

}  // namespace
