// MessageBox: the default answers of batch mode, and with the headless display
// the keyboard, the buttons, the owner, the layout of the text and the icons.
#include <gtest/gtest.h>

#include "platform/own_windows/gdi/gdi_objects.h"
#include "platform/own_windows/user/user_internal.h"
#include "user_fixture.h"

namespace {

using namespace plat;

// Flags and the answer of their default button. The table serves two suites, so batch mode and
// Enter on a shown box are held to the same defaults.
struct DefaultCase {
  const char* name;
  UINT flags;
  int answer;
};

// MB_DEFBUTTON2 and 3 count the buttons from the left, so the third of Yes/No/Cancel is Cancel. If
// the box has no such button, as with MB_OK and MB_DEFBUTTON2, the first one is the default.
const DefaultCase kDefaults[] = {
    {"ok", MB_OK, IDOK},
    {"ok_stop", MB_OK | MB_ICONSTOP, IDOK},
    {"okcancel", MB_OKCANCEL, IDOK},
    {"okcancel_def2", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
    {"yesno", MB_YESNO | MB_ICONQUESTION, IDYES},
    {"yesno_def2", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
    {"yesnocancel_def3", MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
    {"ok_def2_has_no_second", MB_OK | MB_DEFBUTTON2, IDOK},
};

class BatchBoxTest : public usertest::BatchTest,
                     public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(BatchBoxTest, PrintsCaptionAndTextAndTakesTheDefault) {
  ::testing::internal::CaptureStderr();
  int answer = MessageBox(0, "Abort unzip operation?\nsecond line", "Title here", GetParam().flags);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, GetParam().answer);
  EXPECT_NE(err.find("Title here"), std::string::npos) << err;
  // The line break inside the text is printed as it stands.
  EXPECT_NE(err.find("Abort unzip operation?\nsecond line"), std::string::npos) << err;
  // GetTopWindow(0) gives the topmost top-level window, and 0 means that there is none at all.
  EXPECT_EQ(GetTopWindow(0), 0) << "no window is made";
}

INSTANTIATE_TEST_SUITE_P(Flags, BatchBoxTest, ::testing::ValuesIn(kDefaults),
                         [](const auto& info) { return std::string(info.param.name); });

class HeadlessBoxTest : public usertest::UserTest,
                        public ::testing::WithParamInterface<DefaultCase> {};

// MessageBox does not return until the box is answered, so the script is set first and waits for
// the box to appear.
TEST_P(HeadlessBoxTest, EnterTakesTheDefaultButton) {
  HeadlessSetScript("wait-dialog; key RETURN");
  EXPECT_EQ(MessageBox(0, "Text", "Caption", GetParam().flags), GetParam().answer);
  EXPECT_TRUE(HeadlessScriptDone());
}

INSTANTIATE_TEST_SUITE_P(Flags, HeadlessBoxTest, ::testing::ValuesIn(kDefaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the default cases, each of these has its own script, as the answer depends on what is
// pressed and not on the flags alone.
struct AnswerCase {
  const char* name;
  UINT flags;
  const char* script;
  int answer;
};

class BoxAnswerTest : public usertest::UserTest,
                      public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BoxAnswerTest, Answers) {
  HeadlessSetScript(GetParam().script);
  EXPECT_EQ(MessageBox(0, "Question?", "Caption", GetParam().flags), GetParam().answer);
  EXPECT_TRUE(HeadlessScriptDone());
}

// A click names the button by its control id, which is also the answer it gives: 6 is IDYES and 7
// is IDNO. With MB_OK alone, Escape gives IDOK, since that is the only answer the box has.
INSTANTIATE_TEST_SUITE_P(
    Buttons, BoxAnswerTest,
    ::testing::Values(
        AnswerCase{"click_no", MB_YESNO, "wait-dialog; click 7", IDNO},
        AnswerCase{"click_yes_over_def2", MB_YESNO | MB_DEFBUTTON2, "wait-dialog; click 6", IDYES},
        AnswerCase{"alt_y", MB_YESNO | MB_DEFBUTTON2, "wait-dialog; key alt+y", IDYES},
        AnswerCase{"tab_moves_to_no", MB_YESNO, "wait-dialog; key TAB; key RETURN", IDNO},
        AnswerCase{"escape_on_ok_is_ok", MB_OK, "wait-dialog; key ESCAPE", IDOK},
        AnswerCase{"escape_on_okcancel", MB_OKCANCEL, "wait-dialog; key ESCAPE", IDCANCEL},
        // Yes/No has no Cancel: Esc and the close button decline, even where
        // Yes is the default.
        AnswerCase{"escape_on_yesno_is_no", MB_YESNO, "wait-dialog; key ESCAPE", IDNO},
        AnswerCase{"close_on_yesno_is_no", MB_YESNO | MB_ICONQUESTION, "wait-dialog; close", IDNO},
        AnswerCase{"escape_on_yesno_def2", MB_YESNO | MB_DEFBUTTON2, "wait-dialog; key ESCAPE",
                   IDNO},
        AnswerCase{"escape_on_yesnocancel", MB_YESNOCANCEL, "wait-dialog; key ESCAPE", IDCANCEL},
        AnswerCase{"close_on_okcancel", MB_OKCANCEL, "wait-dialog; close", IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

class OwnedBoxTest : public usertest::UserTest {};

// Looks at the box from inside its modal loop: the owner's timer runs there.
struct Inside {
  // Set once the box has been found and examined. The other fields hold only their defaults until
  // then, so every test asserts this first.
  bool looked = false;
  bool owner_enabled = true;
  HWND popup = 0;
  char caption[64] = {};
  RECT rect{};
  int red = 0, blue = 0;
  std::string drawn;  // the text the box drew
};

// Shows a box and examines it while MessageBox is still blocking. The owner's timer message is
// delivered by the box's own modal loop, and the hook finds the box through the owner, notes what
// it sees and presses Enter to close it. The owner must be a window made by CreateTestWindow, as
// only its procedure calls g_on_message.
Inside LookInside(HWND owner, const char* text, UINT flags) {
  Inside inside;
  SetTimer(owner, 1, 1, nullptr);
  usertest::g_on_message = [&](HWND w, UINT m, WPARAM, LPARAM) {
    if (w != owner || m != WM_TIMER || inside.looked) return false;
    HWND box = GetLastActivePopup(owner);
    // No box yet, or one not shown yet: the timer message counts as handled and the next tick
    // tries again.
    if (box == owner || !IsWindowVisible(box)) return true;
    // Set before Pump() below, which may deliver the timer again. The nested call then leaves at
    // the first line instead of looking twice.
    inside.looked = true;
    inside.owner_enabled = IsWindowEnabled(owner);
    inside.popup = box;
    GetWindowText(box, inside.caption, sizeof inside.caption);
    GetWindowRect(box, &inside.rect);
    usertest::Pump();  // the box paints itself
    inside.red = usertest::CountColor(box, 0xFF0000);
    inside.blue = usertest::CountColor(box, 0x0000FF);
    // 0xFFFF is the id of the control that holds the text. The text is looked up on the box's
    // surface within that control's rectangle, so it is what was really drawn and not the string
    // passed in.
    if (user::Window* w = user::Find(box); w != nullptr && GetDlgItem(box, 0xFFFF) != 0)
      inside.drawn = gdi::DrawnTextIn(&w->surface, user::SurfaceRect(GetDlgItem(box, 0xFFFF)));
    // Presses the default button. Without it the box would stay open and MessageBox would never
    // return.
    HeadlessKey(VK_RETURN, '\r');
    return true;
  };
  MessageBox(owner, text, "Owned", flags);
  KillTimer(owner, 1);
  // The hook refers to local variables of this function and must be gone before it returns.
  usertest::g_on_message = nullptr;
  return inside;
}

TEST_F(OwnedBoxTest, IsModalAndOwned) {
  HWND owner = usertest::CreateTestWindow(10, 10, 200, 100, WS_POPUP | WS_VISIBLE);
  Inside inside = LookInside(owner, "Text", MB_OK);
  ASSERT_TRUE(inside.looked);
  EXPECT_FALSE(inside.owner_enabled);
  EXPECT_NE(inside.popup, owner);
  EXPECT_STREQ(inside.caption, "Owned");
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetLastActivePopup(owner), owner);
  // The box is destroyed, not merely hidden, when MessageBox returns.
  EXPECT_FALSE(IsWindow(inside.popup));
}

TEST_F(OwnedBoxTest, LineBreaksMakeTheBoxTaller) {
  HWND owner = usertest::CreateTestWindow(10, 10, 200, 100, WS_POPUP | WS_VISIBLE);
  Inside one = LookInside(owner, "Line", MB_OK);
  // Four lines, since the empty one between the two breaks in a row counts too.
  Inside three = LookInside(owner, "Line\nLine\n\nLine", MB_OK);
  ASSERT_TRUE(one.looked && three.looked);
  int h1 = one.rect.bottom - one.rect.top, h4 = three.rect.bottom - three.rect.top;
  // The bound is low on purpose: over 16 pixels for three more lines, whatever the height of the
  // font.
  EXPECT_GT(h4, h1 + 2 * 8) << "three more lines, each several pixels high";
  // The longest line is "Line" in both boxes, so the breaks may change only the height.
  EXPECT_EQ(three.rect.right - three.rect.left, one.rect.right - one.rect.left);
}

TEST_F(OwnedBoxTest, AmpersandsInTheTextAreShownAsTheyStand) {
  // A file name in an error box: only a control's own label carries a mnemonic.
  HWND owner = usertest::CreateTestWindow(10, 10, 200, 100, WS_POPUP | WS_VISIBLE);
  Inside inside = LookInside(owner, "R&D notes.txt", MB_OK | MB_ICONSTOP);
  ASSERT_TRUE(inside.looked);
  // Were the ampersand taken as a mnemonic mark, it would be missing from the drawn text.
  EXPECT_EQ(inside.drawn, "R&D notes.txt");
}

TEST_F(OwnedBoxTest, LongTextIsWrappedWithinTheScreen) {
  HWND owner = usertest::CreateTestWindow(10, 10, 200, 100, WS_POPUP | WS_VISIBLE);
  std::string text;
  // 300 characters without a line break, so any break has to be made by the box itself, at the
  // spaces.
  for (int i = 0; i < 60; ++i) text += "word ";
  Inside inside = LookInside(owner, text.c_str(), MB_OK);
  ASSERT_TRUE(inside.looked);
  EXPECT_LE(inside.rect.right - inside.rect.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_GE(inside.rect.left, 0);
}

TEST_F(OwnedBoxTest, IconsFollowTheFlags) {
  HWND owner = usertest::CreateTestWindow(10, 10, 200, 100, WS_POPUP | WS_VISIBLE);
  // The text must set the width of the box. If the row of buttons were wider, the icon would not
  // show in the comparison at the end.
  const char* text = "A line of text wider than the row of buttons";
  Inside stop = LookInside(owner, text, MB_OK | MB_ICONSTOP);
  Inside question = LookInside(owner, text, MB_YESNO | MB_ICONQUESTION);
  Inside plain = LookInside(owner, text, MB_OK);
  ASSERT_TRUE(stop.looked && question.looked && plain.looked);
  // The icons are told apart by pure red and pure blue pixels. The limits only need to rule out
  // stray pixels, and the box without an icon must have neither colour.
  EXPECT_GT(stop.red, 100);
  EXPECT_EQ(stop.blue, 0);
  EXPECT_GT(question.blue, 20);
  EXPECT_EQ(question.red, 0);
  EXPECT_EQ(plain.red + plain.blue, 0);
  // The icon takes room beside the text.
  EXPECT_GT(stop.rect.right - stop.rect.left, plain.rect.right - plain.rect.left);
}

// The display may still direct keys to the owner's window although the owner is disabled. Such
// keys have to go on to the box, where Enter takes the default, No.
TEST_F(OwnedBoxTest, KeysTheDisplayGivesTheDisabledOwnerReachTheBox) {
  HWND owner = usertest::CreateTestWindow(10, 10, 200, 100, WS_POPUP | WS_VISIBLE);
  SetTimer(owner, 1, 1, nullptr);
  int ticks = 0;
  usertest::g_on_message = [&](HWND w, UINT m, WPARAM, LPARAM) {
    if (w != owner || m != WM_TIMER) return false;
    HWND box = GetLastActivePopup(owner);
    // Ticks before the box exists are not counted, so the first counted one can be sure of a box
    // to receive the keys.
    if (box == owner) return true;
    ++ticks;
    if (ticks == 1) {
      for (auto kind : {DisplayEventKind::kKeyDown, DisplayEventKind::kKeyUp}) {
        DisplayEvent e;
        e.kind = kind;
        e.window = HeadlessWindowId(owner);
        e.vkey = VK_RETURN;
        e.ch = '\r';
        HeadlessPushEvent(e);
      }
    } else if (ticks == 50) {
      // Yes is the wrong answer here, so lost keys make the test fail instead of hanging.
      HeadlessClick(GetDlgItem(box, IDYES));  // the keys were lost: end the test
    }
    return true;
  };
  EXPECT_EQ(MessageBox(owner, "Q?", "C", MB_YESNO | MB_DEFBUTTON2), IDNO);
  KillTimer(owner, 1);
}

TEST_F(OwnedBoxTest, AnswersFromTheBatchDefaultWhenTheDisplayGoes) {
  HeadlessSetScript("wait-dialog; quit");
  ::testing::internal::CaptureStderr();
  // The display goes while the box is open. The answer is then the one batch mode would give for
  // these flags, the second button.
  EXPECT_EQ(MessageBox(0, "Q?", "C", MB_YESNO | MB_DEFBUTTON2), IDNO);
  ::testing::internal::GetCapturedStderr();
  // Once the display is gone, boxes are answered at once.
  ::testing::internal::CaptureStderr();
  // No script is left to press anything. Without MB_DEFBUTTON2 the default is Yes, and the text
  // goes to stderr just as in batch mode.
  EXPECT_EQ(MessageBox(0, "Again?", "C", MB_YESNO), IDYES);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Again?"), std::string::npos);
}

}  // namespace
