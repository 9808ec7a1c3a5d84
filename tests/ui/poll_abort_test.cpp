// PollAbort and PumpMessages over the real queue: each class of message of the
// abort table (mouse movement, the six inputs, WM_CHAR by its bit 31, input for
// another window, everything else), two queued clicks, and WM_QUIT.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/testing/headless.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "tests/support/dialog_harness.h"
#include "trap/message_table.h"
#include "ui/main_dialog.h"
#include "ui/pump.h"

namespace uitest {
namespace {

constexpr plat::UINT WM_RBUTTONDOWN = 0x0204;
constexpr plat::UINT kProbe = plat::WM_USER + 0x310;  // a message of no class
constexpr plat::LPARAM kBit31 = static_cast<plat::LPARAM>(0x80000000u);

// Filled by OtherWindowProc, a plain function that cannot reach the fixture, so the list lives at
// namespace scope and each case has to clear it.
std::vector<plat::UINT> other_window_received;

plat::LRESULT OtherWindowProc(plat::HWND w, plat::UINT m, plat::WPARAM wp, plat::LPARAM lp) {
  other_window_received.push_back(m);
  return plat::DefWindowProc(w, m, wp, lp);
}

enum class Target { kDialog, kControl, kOther };

// One row of the abort table. No row sets both flags; a row with neither expects the message to be
// swallowed without a question, as with a click meant for another window.
struct PollCase {
  const char* name;
  plat::UINT message;
  plat::LPARAM lParam;
  Target target;
  bool asks;       // the abort question is shown
  bool passed_on;  // dispatched to its window
};

class PollAbortTest : public DialogTest {
 protected:
  // The class is registered once per process, since a second registration under the same name
  // would fail. The window itself is new on each call, has no parent, and must be destroyed by the
  // caller.
  plat::HWND OtherWindow() {
    static bool registered = false;
    if (!registered) {
      plat::WNDCLASS wc{};
      wc.lpfnWndProc = OtherWindowProc;
      wc.hInstance = sfx.instance;
      wc.lpszClassName = "PollProbe";
      plat::RegisterClass(&wc);
      registered = true;
    }
    return plat::CreateWindow("PollProbe", "other", plat::WS_POPUP, 0, 0, 50, 50, 0, 0,
                              sfx.instance, nullptr);
  }
};

TEST_F(PollAbortTest, EachMessageClassAsTheTableSays) {
  const PollCase cases[] = {
      {"mouse move", plat::WM_MOUSEMOVE, 0, Target::kDialog, false, false},
      {"frame mouse move", plat::WM_NCMOUSEMOVE, 0, Target::kDialog, false, false},
      {"frame click", plat::WM_NCLBUTTONDOWN, 0, Target::kDialog, true, false},
      {"frame double click", plat::WM_NCLBUTTONDBLCLK, 0, Target::kDialog, true, false},
      {"key down", plat::WM_KEYDOWN, 0, Target::kDialog, true, false},
      {"char, bit 31 set", plat::WM_CHAR, kBit31, Target::kDialog, true, false},
      {"char, bit 31 clear", plat::WM_CHAR, 0, Target::kDialog, false, false},
      {"click", plat::WM_LBUTTONDOWN, 0, Target::kDialog, true, false},
      {"double click", plat::WM_LBUTTONDBLCLK, 0, Target::kDialog, true, false},
      {"click on Cancel", plat::WM_LBUTTONDOWN, 0, Target::kControl, true, false},
      {"key on a control", plat::WM_KEYDOWN, 0, Target::kControl, true, false},
      {"click elsewhere", plat::WM_LBUTTONDOWN, 0, Target::kOther, false, false},
      {"key elsewhere", plat::WM_KEYDOWN, 0, Target::kOther, false, false},
      {"right click", WM_RBUTTONDOWN, 0, Target::kDialog, false, true},
      {"key up", plat::WM_KEYUP, 0, Target::kDialog, false, true},
      {"other message", kProbe, 0, Target::kDialog, false, true},
      {"other message elsewhere", kProbe, 0, Target::kOther, false, true},
  };
  // Every row runs with both answers, so a row that asks nothing must return 0 even when Yes
  // stands ready.
  for (int answer : {plat::IDNO, plat::IDYES}) {
    for (const PollCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (answer == plat::IDYES ? ", Yes" : ", No"));
      boxes_.clear();
      other_window_received.clear();
      Answer({answer});
      // Neither expected result is -1, so a poll that never ran fails the comparison.
      int result = -1;
      bool dialog_got_it = false, cancel_pressed = false, wait_cursor = false;
      RunDialog([&](plat::HWND dialog) {
        plat::HWND other = OtherWindow();
        plat::HWND target = c.target == Target::kDialog    ? dialog
                            : c.target == Target::kControl ? plat::GetDlgItem(dialog, IDC_CANCEL)
                                                           : other;
        // Start from the arrow, so that a wait cursor seen after the poll was not left by an
        // earlier case.
        UseSystemCursor(plat::IDC_ARROW);
        // Cleared only after both windows exist: the messages of their creation must not count as
        // dispatched by the poll.
        received_.clear();
        plat::PostMessage(target, c.message, 0, c.lParam);
        result = PollAbort();
        dialog_got_it = ReceivedMessage(c.message);
        cancel_pressed = ReceivedMessage(plat::WM_COMMAND);
        wait_cursor = plat::HeadlessWaitCursor(dialog);
        plat::DestroyWindow(other);
      });
      // The condition is the whole of "asks and Yes": "key down" gives 0 for No and 1 for Yes,
      // "key up" gives 0 for both.
      EXPECT_EQ(result, c.asks && answer == plat::IDYES ? 1 : 0);
      ASSERT_EQ(boxes_.size(), c.asks ? 1u : 0u);
      if (c.asks) {
        EXPECT_EQ(boxes_[0].text, MessageText(MSG_ABORT_QUESTION));
        EXPECT_FALSE(cancel_pressed);  // the click itself has no other effect
      }
      // Searched rather than compared whole, because the other window also records the messages of
      // its own creation.
      bool passed = c.target == Target::kOther
                        ? std::find(other_window_received.begin(), other_window_received.end(),
                                    c.message) != other_window_received.end()
                        : dialog_got_it;
      // Nothing here records what the Cancel button itself receives, so its two rows rest on the
      // result, the box and the absent WM_COMMAND.
      if (c.target != Target::kControl) {
        EXPECT_EQ(passed, c.passed_on);
      }
      if (c.message == plat::WM_MOUSEMOVE || c.message == plat::WM_NCMOUSEMOVE) {
        EXPECT_TRUE(wait_cursor);
      }
    }
  }
}

TEST_F(PollAbortTest, EveryClickAsksAgainAndNoLetsTheWorkGoOn) {
  // PollAbort returns as soon as the question is answered: what is queued
  // behind the click is left to the question's own modal loop and the next
  // poll, never dropped.
  Answer({plat::IDNO, plat::IDNO, plat::IDYES});
  std::vector<int> results;
  RunDialog([&](plat::HWND dialog) {
    received_.clear();
    plat::PostMessage(dialog, plat::WM_LBUTTONDOWN, 0, 0);
    plat::PostMessage(dialog, kProbe, 1, 0);
    results.push_back(PollAbort());
    plat::PostMessage(dialog, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    results.push_back(PollAbort());
    results.push_back(PollAbort());  // nothing left: no question
    plat::PostMessage(dialog, plat::WM_LBUTTONDOWN, 0, 0);
    results.push_back(PollAbort());
    // Dispatches whatever the polls left, so the probe must have arrived by now, whichever loop
    // took it.
    PumpMessages();
    EXPECT_TRUE(ReceivedMessage(kProbe));
    // Yes only makes PollAbort return 1; ending the dialog is left to its caller.
    EXPECT_TRUE(plat::IsWindowVisible(dialog));
  });
  // Click and No give 0, Escape and No give 0, the empty queue gives 0 without using an answer,
  // and the last click with Yes gives 1: four polls, three boxes.
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(boxes_.size(), 3u);
}

TEST_F(PollAbortTest, PumpMessagesEmptiesTheQueueAndStopsAtQuit) {
  RunDialog([&](plat::HWND dialog) {
    received_.clear();
    plat::PostMessage(dialog, kProbe, 1, 0);
    plat::PostMessage(dialog, plat::WM_LBUTTONDOWN, 0, 0);
    plat::PostMessage(dialog, kProbe, 2, 0);
    PumpMessages();
    std::vector<plat::UINT> expected = {kProbe, plat::WM_LBUTTONDOWN, kProbe};
    std::vector<plat::UINT> got;
    // Other messages may arrive in between, so only the order of the three posted ones is
    // compared. The click is dispatched here like the rest, where PollAbort would have asked.
    for (plat::UINT m : received_) {
      if (m == kProbe || m == plat::WM_LBUTTONDOWN) got.push_back(m);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(boxes_.empty());
    // A WM_QUIT ends the call; it is taken from the queue and lost.
    received_.clear();
    plat::PostQuitMessage(0);
    plat::PostMessage(dialog, kProbe, 3, 0);
    PumpMessages();
    plat::MSG msg{};
    bool quit_left = false;
    // PM_NOREMOVE leaves the probe for the next PumpMessages if it is still queued. The body runs
    // at most once.
    while (plat::PeekMessage(&msg, 0, 0, 0, plat::PM_NOREMOVE) && msg.message == plat::WM_QUIT) {
      quit_left = true;
      break;
    }
    EXPECT_FALSE(quit_left);
    PumpMessages();
    // The list is not cleared between the two pumps, so the probe may arrive in either; it just
    // must not be lost with the WM_QUIT.
    EXPECT_TRUE(ReceivedMessage(kProbe));
  });
}

}  // namespace
}  // namespace uitest
