// Window classes and windows: registration, creation and destruction, owners
// and parents, rectangles, visibility, enabling, texts and window words.
#include <gtest/gtest.h>

#include "user_fixture.h"

namespace {

using namespace plat;
using usertest::CreateTestWindow;
using usertest::g_on_message;
using usertest::g_window_log;

// Checks the window calls by their return values, by state queries and by the messages that reach
// the window procedure. The tests build small trees with CreateTestWindow, whose class logs what
// it receives, and MessagesTo picks one window's share out of that log. Where only one step
// matters, the log is cleared after the setup so that creation messages do not count. No message
// loop runs here: the effects checked must have happened by the time the call returns.
class WindowsTest : public usertest::UserTest {};

// Keeps the order of the log, so callers can compare the complete sequence or just search it for
// one message.
std::vector<UINT> MessagesTo(HWND w) {
  std::vector<UINT> m;
  for (const auto& s : g_window_log)
    if (s.hwnd == w) m.push_back(s.message);
  return m;
}

TEST_F(WindowsTest, ClassesAreFoundWithoutRegardToCaseAndRegisteredOnce) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "MixedCase";
  EXPECT_NE(RegisterClass(&wc), 0);
  wc.lpszClassName = "MIXEDCASE";
  EXPECT_EQ(RegisterClass(&wc), 0) << "the same class";
  HWND w = CreateWindow("mixedcase", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  EXPECT_NE(w, 0);
  EXPECT_FALSE(UnregisterClass("MixedCase", 0)) << "a window of it still exists";
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClass("mixedCASE", 0));
  // The same name worked a few lines above, so this failure shows that the class is really gone
  // and not merely marked.
  EXPECT_EQ(CreateWindow("MixedCase", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
}

TEST_F(WindowsTest, WindowWordsAreTheClassesExtraBytesZeroedAndBounded) {
  HWND w = CreateTestWindow(0, 0, 10, 10);  // 4 extra bytes
  EXPECT_EQ(GetWindowWord(w, 0), 0);
  EXPECT_EQ(GetWindowWord(w, 2), 0);
  // SetWindowWord returns the value it replaces: 0 from the zeroed bytes at first, then the 0xBEEF
  // stored here.
  EXPECT_EQ(SetWindowWord(w, 2, 0xBEEF), 0);
  EXPECT_EQ(SetWindowWord(w, 2, 0x1234), 0xBEEF);
  EXPECT_EQ(GetWindowWord(w, 2), 0x1234);
  EXPECT_EQ(GetWindowWord(w, 0), 0) << "the words do not overlap";
  // A word at offset 3 would need bytes 3 and 4, but the class has only bytes 0 to 3, so 2 is the
  // last usable offset.
  EXPECT_EQ(SetWindowWord(w, 3, 1), 0) << "past the extra bytes";
  EXPECT_EQ(GetWindowWord(w, 3), 0);
  EXPECT_EQ(GetWindowWord(w, 4), 0);
}

TEST_F(WindowsTest, CreateWindowFailsWhenWmCreateSaysSo) {
  g_on_message = [](HWND, UINT m, WPARAM, LPARAM) { return m == WM_CREATE; };
  // A handled WM_CREATE returns 0 here: creation goes on.
  EXPECT_NE(CreateTestWindow(0, 0, 10, 10), 0);
  WNDCLASS wc{};
  // Returning -1 from WM_CREATE is how a window refuses to be created, and CreateWindow then gives
  // 0. The lambda captures nothing, so it converts to the plain function pointer the class
  // expects.
  wc.lpfnWndProc = [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_CREATE ? -1 : 0; };
  wc.lpszClassName = "Refuses";
  RegisterClass(&wc);
  EXPECT_EQ(CreateWindow("Refuses", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
}

TEST_F(WindowsTest, ChildrenParentsOwnersAndDestruction) {
  HWND owner = CreateTestWindow(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  // The same parent argument means two things: with WS_POPUP it names the owner, with WS_CHILD the
  // parent whose client area the window lives in.
  HWND popup = CreateTestWindow(10, 10, 50, 50, WS_POPUP | WS_VISIBLE, owner);
  HWND child = CreateTestWindow(5, 5, 20, 20, WS_CHILD | WS_VISIBLE, popup, 33);
  EXPECT_EQ(GetParent(child), popup);
  EXPECT_EQ(GetParent(popup), owner) << "a popup's parent is its owner";
  EXPECT_EQ(GetDlgItem(popup, 33), child);
  EXPECT_EQ(GetTopWindow(popup), child);
  EXPECT_EQ(GetLastActivePopup(owner), popup);
  // With 0, GetTopWindow looks at the top-level windows; the popup was created after its owner and
  // lies above it.
  EXPECT_EQ(GetTopWindow(0), popup);
  // Destroying the owner destroys its popups and their children first.
  g_window_log.clear();
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_FALSE(IsWindow(child));
  std::vector<UINT> destroys;
  for (const auto& s : g_window_log)
    if (s.message == WM_DESTROY) destroys.push_back(s.hwnd);
  // Two orders meet here: an owned popup goes before its owner, while a window hears WM_DESTROY
  // before its own children do.
  EXPECT_EQ(destroys, (std::vector<UINT>{popup, child, owner}));
}

TEST_F(WindowsTest, TheLastActivePopupFallsBackToAnOlderOne) {
  HWND owner = CreateTestWindow(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  HWND first = CreateTestWindow(10, 10, 50, 50, WS_POPUP | WS_VISIBLE, owner);
  HWND second = CreateTestWindow(10, 10, 50, 50, WS_POPUP | WS_VISIBLE, owner);
  EXPECT_EQ(GetLastActivePopup(owner), second);
  DestroyWindow(second);
  EXPECT_EQ(GetLastActivePopup(owner), first);
  DestroyWindow(first);
  // With no popup left, the owner itself is the answer, not 0.
  EXPECT_EQ(GetLastActivePopup(owner), owner);
}

TEST_F(WindowsTest, RectanglesOfChildrenAreInScreenCoordinates) {
  HWND top = CreateTestWindow(100, 50, 200, 150, WS_POPUP | WS_VISIBLE);
  HWND child = CreateTestWindow(10, 20, 30, 40, WS_CHILD | WS_VISIBLE, top, 1);
  HWND grandchild = CreateTestWindow(1, 2, 3, 4, WS_CHILD | WS_VISIBLE, child, 2);
  RECT r;
  GetWindowRect(grandchild, &r);
  // Offsets add up along the chain: 100 + 10 + 1 = 111 across and 50 + 20 + 2 = 72 down. Adding
  // the size of 3 by 4 gives the right edge 114 and the bottom 76.
  EXPECT_EQ(r.left, 111);
  EXPECT_EQ(r.top, 72);
  EXPECT_EQ(r.right, 114);
  EXPECT_EQ(r.bottom, 76);
  GetClientRect(child, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
  // Centring as the program does it, with a dialog larger than the screen.
  ASSERT_TRUE(SetWindowPos(top, HWND_TOP, -20, -30, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, -20);
  EXPECT_EQ(r.top, -30);
  EXPECT_EQ(r.right - r.left, 200) << "SWP_NOSIZE keeps the size";
  GetWindowRect(grandchild, &r);
  // Children move along with the top window because their positions are relative to it: -20 + 10 +
  // 1 = -9. Negative coordinates must pass through unclipped.
  EXPECT_EQ(r.left, -9);
  // SWP_NOMOVE makes the two zeros for the position meaningless, so the child stays at -20 + 10 =
  // -10 and only its size changes.
  ASSERT_TRUE(SetWindowPos(child, 0, 0, 0, 60, 70, SWP_NOMOVE | SWP_NOZORDER));
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, -10);
  EXPECT_EQ(r.right - r.left, 60);
  EXPECT_EQ(r.bottom - r.top, 70);
}

TEST_F(WindowsTest, VisibilityFollowsTheAncestors) {
  HWND top = CreateTestWindow(0, 0, 100, 100, WS_POPUP);
  HWND child = CreateTestWindow(0, 0, 10, 10, WS_CHILD | WS_VISIBLE, top, 1);
  // Visibility on screen takes the window's own WS_VISIBLE and that of its ancestors, whereas the
  // style bit tells only about the window itself. That is why the two checks here differ.
  EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
  EXPECT_TRUE(GetWindowStyle(child) & WS_VISIBLE);
  // The result of ShowWindow is the earlier visibility, not success, so FALSE is right for a
  // window that was hidden.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW)) << "was hidden";
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(child, SW_HIDE)) << "was visible";
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_FALSE(GetWindowStyle(child) & WS_VISIBLE);
}

TEST_F(WindowsTest, EnablingReportsThePreviousStateAndTellsTheWindow) {
  HWND w = CreateTestWindow(0, 0, 10, 10, WS_POPUP | WS_DISABLED);
  EXPECT_FALSE(IsWindowEnabled(w));
  EXPECT_TRUE(GetWindowStyle(w) & WS_DISABLED);
  // EnableWindow answers whether the window was disabled before the call: TRUE here, and FALSE for
  // both later calls, which find it enabled.
  EXPECT_TRUE(EnableWindow(w, TRUE)) << "was disabled";
  EXPECT_TRUE(IsWindowEnabled(w));
  EXPECT_FALSE(GetWindowStyle(w) & WS_DISABLED);
  EXPECT_FALSE(EnableWindow(w, TRUE));
  // The window must hold the focus first, or the check for GetFocus() being 0 would prove nothing
  // about disabling.
  SetFocus(w);
  g_window_log.clear();
  EXPECT_FALSE(EnableWindow(w, FALSE));
  EXPECT_EQ(GetFocus(), 0) << "a disabled window loses the focus";
  auto seen = MessagesTo(w);
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_ENABLE), seen.end());
}

TEST_F(WindowsTest, TextsAreSetAndReadThroughTheWindowProcedure) {
  HWND top = CreateTestWindow(0, 0, 100, 100, WS_POPUP);
  HWND item = CreateTestWindow(0, 0, 10, 10, WS_CHILD, top, 101);
  SetDlgItemText(top, 101, "Description text");
  char buffer[64];
  // The count leaves out the terminator, so the 16 characters of the text give 16. With a buffer
  // of 5 below, 4 characters and the terminator fit.
  EXPECT_EQ(GetDlgItemText(top, 101, buffer, sizeof buffer), 16);
  EXPECT_STREQ(buffer, "Description text");
  EXPECT_EQ(GetWindowText(item, buffer, 5), 4) << "cut to the buffer";
  EXPECT_STREQ(buffer, "Desc");
  auto seen = MessagesTo(item);
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_SETTEXT), seen.end());
  // No item has the id 999. The buffer still holds "Desc" from the call before, so the empty
  // string afterwards shows that a failed read clears it.
  EXPECT_EQ(GetDlgItemText(top, 999, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(WindowsTest, FocusMessagesGoToBothWindows) {
  HWND top = CreateTestWindow(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  HWND a = CreateTestWindow(0, 0, 10, 10, WS_CHILD | WS_VISIBLE, top, 1);
  HWND b = CreateTestWindow(0, 0, 10, 10, WS_CHILD | WS_VISIBLE, top, 2);
  SetFocus(a);
  // Drops the messages of the first SetFocus. The lists below are compared whole, so moving the
  // focus must send one message to each window and nothing more.
  g_window_log.clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(MessagesTo(a), (std::vector<UINT>{WM_KILLFOCUS}));
  EXPECT_EQ(MessagesTo(b), (std::vector<UINT>{WM_SETFOCUS}));
  EXPECT_EQ(GetFocus(), b);
}

TEST_F(WindowsTest, HandlesAreSixteenBitAndNotReusedAtOnce) {
  HWND first = CreateTestWindow(0, 0, 10, 10);
  DestroyWindow(first);
  // Created straight after the destruction, when handing out the lowest free number would give the
  // old handle again.
  HWND second = CreateTestWindow(0, 0, 10, 10);
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first) << "a stale handle does not find the new window";
}

}  // namespace
