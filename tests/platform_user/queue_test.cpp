// The queue: order of posted messages, WM_QUIT, synthesised WM_PAINT and
// WM_TIMER, keyboard translation, and waiting.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process.h"
#include "platform/testing/test_host.h"
#include "user_fixture.h"

namespace {

using namespace plat;
using usertest::AdvanceClock;
using usertest::CreateTestWindow;
using usertest::g_window_log;

// Checks in what order the queue hands out messages: posted ones first, then WM_QUIT, then
// WM_PAINT, and WM_TIMER last. The tests post, invalidate or move the clock, then either peek
// message by message or call Drain, which also dispatches, so that the window procedure gets to
// validate a painted window. That procedure writes to g_window_log, and tests that read the log
// clear it just before the step they measure. The batch tests make the same calls without a
// display, where windows exist but no paint is produced.
constexpr UINT kAppMessage = WM_USER + 7;

class QueueTest : public usertest::UserTest {};
class BatchQueueTest : public usertest::BatchTest {};

// Removes and dispatches messages until a peek finds none, and returns their numbers in order. A
// WM_PAINT comes back as long as its window stays invalid, so a window that fails to validate
// would keep this loop running; the limit of 50 turns that into a wrong list and a failed
// comparison instead of a hang.
std::vector<UINT> Drain(HWND filter = 0) {
  std::vector<UINT> order;
  MSG msg;
  for (int i = 0; i < 50 && PeekMessage(&msg, filter, 0, 0, PM_REMOVE); ++i) {
    order.push_back(msg.message);
    // WM_QUIT belongs to no window, so it is recorded but not dispatched, and the loop carries on
    // with whatever is queued behind it.
    if (msg.message != WM_QUIT) DispatchMessage(&msg);
  }
  return order;
}

TEST_F(QueueTest, PaintComesOnlyWhenNothingElseIsQueuedAndOnlyOnce) {
  // A window created visible starts out invalid, so its paint is already pending before the two
  // messages are posted.
  HWND w = CreateTestWindow(10, 10, 50, 40, WS_POPUP | WS_VISIBLE);
  ASSERT_NE(w, 0);
  PostMessage(w, kAppMessage, 1, 0);
  PostMessage(w, kAppMessage, 2, 0);
  MSG msg;
  // Looking without removing shows the posted message, not the paint.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, kAppMessage);
  EXPECT_EQ(Drain(), (std::vector<UINT>{kAppMessage, kAppMessage, WM_PAINT}));
  // DefWindowProc's BeginPaint validated the window.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  InvalidateRect(w, nullptr, TRUE);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(QueueTest, PaintIsNotRemovedByPeekingButByPainting) {
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP | WS_VISIBLE);
  MSG msg;
  // The paint is taken with PM_REMOVE but not dispatched, so the window stays invalid and the next
  // peek reports WM_PAINT again.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  EXPECT_EQ(msg.hwnd, w);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  PAINTSTRUCT ps;
  // BeginPaint is what validates the window; from here on the queue has no reason to make another
  // WM_PAINT.
  BeginPaint(w, &ps);
  EndPaint(w, &ps);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, UpdateWindowPaintsAtOnceChildrenToo) {
  HWND top = CreateTestWindow(0, 0, 60, 60, WS_POPUP | WS_VISIBLE);
  HWND child = CreateTestWindow(5, 5, 20, 20, WS_CHILD | WS_VISIBLE, top, 1);
  // Gets the first paints of both windows out of the way, so that the log below shows only what
  // the later invalidations cause.
  Drain();
  InvalidateRect(child, nullptr, FALSE);
  g_window_log.clear();
  UpdateWindow(top);
  std::vector<HWND> painted;
  for (const auto& s : g_window_log)
    if (s.message == WM_PAINT) painted.push_back(s.hwnd);
  EXPECT_EQ(painted, (std::vector<HWND>{child})) << "only what was invalid, without the queue";
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  // Invalidating the parent takes the children under the area with it.
  RECT corner{0, 0, 4, 4};
  // The area ends at 4,4 and the child starts at 5,5, so the child is not under it and only the
  // parent paints.
  InvalidateRect(top, &corner, TRUE);
  g_window_log.clear();
  UpdateWindow(top);
  painted.clear();
  for (const auto& s : g_window_log)
    if (s.message == WM_PAINT) painted.push_back(s.hwnd);
  EXPECT_EQ(painted, (std::vector<HWND>{top}));
  // A null rectangle means the whole client area, which covers the child too. The expected list
  // also fixes the order: the parent paints before its child.
  InvalidateRect(top, nullptr, TRUE);
  g_window_log.clear();
  UpdateWindow(top);
  painted.clear();
  for (const auto& s : g_window_log)
    if (s.message == WM_PAINT) painted.push_back(s.hwnd);
  EXPECT_EQ(painted, (std::vector<HWND>{top, child}));
}

TEST_F(QueueTest, HiddenWindowsAreNotPainted) {
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP);
  InvalidateRect(w, nullptr, TRUE);
  MSG msg;
  // The window is invalid but hidden, so no paint may be offered; a loop waiting for the queue to
  // empty would otherwise be handed a paint for something that cannot be seen.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  ShowWindow(w, SW_SHOW);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
}

TEST_F(QueueTest, QuitComesAfterPostedMessagesAndBeforePaint) {
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP | WS_VISIBLE);
  PostMessage(w, kAppMessage, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kAppMessage);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3);
  // WM_QUIT is given out once. Had it stayed in the queue, this peek would return it again instead
  // of the paint.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  PostQuitMessage(4);
  // The paint taken above was not dispatched, so the window is still invalid. The new quit request
  // nevertheless comes first, and GetMessage returns 0 for it, which is what ends an ordinary
  // message loop.
  EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
}

TEST_F(QueueTest, TimersFireWhenDueOncePerIntervalAndStopWhenKilled) {
  usertest::UseFakeClock();
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP);
  ASSERT_EQ(SetTimer(w, 69, 10, nullptr), 69);
  MSG msg;
  // One millisecond short of the interval of 10, so nothing is due; the next step of 1 reaches it
  // exactly, which must be enough.
  AdvanceClock(9);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  AdvanceClock(1);
  // Peeking without removing leaves the tick for the next look.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, w);
  EXPECT_EQ(msg.wParam, 69);
  // However late the queue is read, one tick is waiting, not several.
  AdvanceClock(100);
  // Ten intervals have gone by, yet the first Drain finds one tick and the second none: reading
  // the tick also sets the next due time past the present, with no catching up.
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_TIMER}));
  EXPECT_EQ(Drain(), (std::vector<UINT>{}));
  // This tick is due but has not been fetched, so KillTimer has to take it away along with the
  // timer. The second KillTimer answers FALSE because the id is no longer known.
  AdvanceClock(10);
  EXPECT_TRUE(KillTimer(w, 69));
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(KillTimer(w, 69));
}

TEST_F(QueueTest, TimerComesAfterPostedMessagesAndPaint) {
  usertest::UseFakeClock();
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP | WS_VISIBLE);
  SetTimer(w, 1, 5, nullptr);
  AdvanceClock(5);
  PostMessage(w, kAppMessage, 0, 0);
  // All three are pending before the first peek, so the list shows pure priority. The timer is
  // reached only because dispatching the paint validates the window.
  EXPECT_EQ(Drain(), (std::vector<UINT>{kAppMessage, WM_PAINT, WM_TIMER}));
}

TEST_F(QueueTest, ATickTakenBeforeKillTimerIsNotDelivered) {
  usertest::UseFakeClock();
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP);
  SetTimer(w, 69, 10, nullptr);
  AdvanceClock(10);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  KillTimer(w, 69);
  g_window_log.clear();
  // The tick has already left the queue, so KillTimer cannot withdraw it; the dispatch itself has
  // to notice that the timer is gone.
  DispatchMessage(&msg);
  for (const auto& s : g_window_log) EXPECT_NE(s.message, WM_TIMER);
}

TEST_F(QueueTest, ATimerWrapsWithTheClock) {
  usertest::UseFakeClock();
  AdvanceClock(0xFFFFFFFFu - 1000 - 5);  // five ticks before the wrap
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP);
  SetTimer(w, 2, 10, nullptr);
  MSG msg;
  AdvanceClock(9);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  AdvanceClock(1);
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
}

TEST_F(QueueTest, FailingSetTimerGivesZeroAndNoTicks) {
  usertest::UseFakeClock();
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP);
  SetTimerFailureForTest(true);
  EXPECT_EQ(SetTimer(w, 69, 10, nullptr), 0);
  // Switched off again here because the fixture's SetUp and TearDown do not call it, and the last
  // check needs SetTimer to work.
  SetTimerFailureForTest(false);
  // Five intervals long, so a timer that was stored in spite of the returned 0 would show up as a
  // tick.
  AdvanceClock(50);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(SetTimer(w, 69, 10, nullptr), 69);
}

TEST_F(QueueTest, DestroyedWindowsLoseTheirMessagesAndTimers) {
  usertest::UseFakeClock();
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP | WS_VISIBLE);
  PostMessage(w, kAppMessage, 0, 0);
  SetTimer(w, 1, 1, nullptr);
  AdvanceClock(5);
  // At this point a posted message, a due tick and a paint are all waiting for the window, and the
  // single peek below proves that none of them outlives it.
  DestroyWindow(w);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessage(w, kAppMessage, 0, 0));
  EXPECT_EQ(SendMessage(w, kAppMessage, 0, 0), 0);
}

// One key press and the messages it must lead to. For example "alt_letter" expects WM_SYSKEYDOWN
// and then WM_SYSCHAR with 's', while "f4" has translated 0, so TranslateMessage must return 0 and
// the release follows directly.
struct KeyCase {
  const char* name;
  WORD vk;
  char ch;
  bool alt;
  UINT down, translated;  // 0: no character message
  WPARAM character;
};

class TranslateTest : public QueueTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TranslateTest, KeyDownBecomesItsCharacterNext) {
  const KeyCase& c = GetParam();
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP | WS_VISIBLE);
  SetFocus(w);
  Drain();
  // One call yields both the press and the release; the test makes no second call for the key
  // going up.
  HeadlessKey(c.vk, c.ch, c.alt);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, c.down);
  EXPECT_EQ(msg.hwnd, w);
  EXPECT_EQ(msg.wParam, c.vk);
  EXPECT_EQ((msg.lParam & (1 << 29)) != 0, c.alt) << "the context bit tells Alt";
  EXPECT_EQ(TranslateMessage(&msg) != 0, c.translated != 0);
  // The character has to come out ahead of the release that belongs to the same key press.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  if (c.translated != 0) {
    EXPECT_EQ(msg.message, c.translated);
    EXPECT_EQ(msg.wParam, c.character);
    // Needed only when there was a character. Without one, the peek above has already fetched the
    // release, so on both paths msg now holds the release.
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  }
  // The release comes last, with bits 30 and 31 set, and makes no character.
  EXPECT_EQ(msg.message, c.alt ? WM_SYSKEYUP : WM_KEYUP);
  EXPECT_NE(static_cast<uint32_t>(msg.lParam) & 0xC0000000u, 0u);
  EXPECT_FALSE(TranslateMessage(&msg));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TranslateTest,
    ::testing::Values(KeyCase{"letter", 'A', 'a', false, WM_KEYDOWN, WM_CHAR, 'a'},
                      KeyCase{"shifted", 'A', 'A', false, WM_KEYDOWN, WM_CHAR, 'A'},
                      KeyCase{"enter", VK_RETURN, '\r', false, WM_KEYDOWN, WM_CHAR, '\r'},
                      KeyCase{"escape", VK_ESCAPE, 27, false, WM_KEYDOWN, WM_CHAR, 27},
                      KeyCase{"alt_letter", 'S', 's', true, WM_SYSKEYDOWN, WM_SYSCHAR, 's'},
                      KeyCase{"alt_f4", VK_F4, 0, true, WM_SYSKEYDOWN, 0, 0},
                      KeyCase{"f4", VK_F4, 0, false, WM_KEYDOWN, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchQueueTest, WithoutAWindowEverythingAnswersNothing) {
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(SendMessage(0x1234, WM_USER, 0, 0), 0);
  EXPECT_EQ(SendDlgItemMessage(0x1234, 5, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetDlgItem(0x1234, 5), 0);
  EXPECT_EQ(GetParent(0x1234), 0);
  EXPECT_EQ(GetTopWindow(0), 0);
  // Starts out non-empty so that the comparison with "" proves the buffer is terminated even
  // though the handle names no window.
  char text[8] = "x";
  EXPECT_EQ(GetWindowText(0x1234, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(IsWindow(0x1234));
}

TEST_F(BatchQueueTest, WindowsExistWithoutADisplayButAreNeverPainted) {
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP | WS_VISIBLE);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_TRUE(IsWindowVisible(w));
  MSG msg;
  // On a display this visible window would have a paint pending, as the tests above show; in batch
  // mode the same peek must come back empty.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(BatchQueueTest, UpdateWindowPaintsNothingWithoutADisplay) {
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP | WS_VISIBLE);
  InvalidateRect(w, nullptr, TRUE);
  g_window_log.clear();
  UpdateWindow(w);
  // Looks for WM_PAINT alone instead of asking for an empty log, since other messages to the
  // window are no concern of this test.
  for (const auto& s : g_window_log) EXPECT_NE(s.message, WM_PAINT);
}

TEST_F(BatchQueueTest, WaitingSleepsInsteadOfSpinning) {
  auto start = std::chrono::steady_clock::now();
  WaitMessageTimeout(50);
  auto waited = std::chrono::steady_clock::now() - start;
  // The bound lies 5 ms under the requested 50 to allow for coarse timers. There is no upper
  // bound, so a busy machine cannot fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(45));
}

TEST_F(BatchQueueTest, WaitingEndsForADueTimer) {
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP);
  SetTimer(w, 3, 30, nullptr);
  MSG msg;
  // Real time runs here, since SetUp removes the fake clock. The wait has to last until the 30 ms
  // timer is due: if it returned sooner, the peek below would find nothing.
  WaitMessageTimeout(10000);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
}

TEST_F(QueueTest, WaitingReturnsWithAnEventFromTheDisplay) {
  HWND w = CreateTestWindow(0, 0, 20, 20, WS_POPUP | WS_VISIBLE);
  SetFocus(w);
  Drain();
  HeadlessKey('Q', 'q');
  // The key is already there when the wait begins, so the wait must notice it and return instead
  // of sleeping through to its limit.
  WaitMessageTimeout(10000);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_KEYDOWN);
}

}  // namespace
