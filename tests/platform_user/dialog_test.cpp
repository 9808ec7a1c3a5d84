// Dialogs from the program's template: controls and dialog units, focus after
// WM_INITDIALOG, the keyboard, the close button, the default button, and the
// unattended modal loop of batch mode.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "user_fixture.h"

namespace {

using namespace plat;
using usertest::CommandsSeen;
using usertest::g_dialog_log;
using usertest::g_on_dialog;

// Blocks until the dialog has ended and gives back the value passed to EndDialog. Anything that
// should act on the dialog, a script or g_on_dialog, must therefore be set up before the call. The
// block is freed only after the modal loop has returned.
int RunMainDialog(HWND owner = 0) {
  HGLOBAL block = usertest::TemplateBlock(usertest::MainDialogTemplate());
  int result = DialogBoxIndirect(0, block, owner, usertest::RecordingDialogProc);
  GlobalFree(block);
  return result;
}

class DialogTest : public usertest::UserTest {};
class BatchDialogTest : public usertest::BatchTest {};

TEST_F(DialogTest, BuildsEveryControlInDialogUnitsOfItsFont) {
  // The platform's dialog base units from the 8-point font.
  HFONT font = CreateDialogFont("MS Sans Serif", 8);
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  // The horizontal unit is the average width of the 52 letters, rounded to the nearest pixel by
  // adding half the divisor. An extent of 338 gives (338 + 26) / 52 = 7, while 337 gives 6.
  int bx =
      (LOWORD(GetTextExtent(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52)) + 26) /
      52;
  int by = tm.tmHeight;
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  // With units near zero, the position checks below would compare zeros and prove nothing.
  ASSERT_GT(bx, 2);
  ASSERT_GT(by, 5);

  struct Placed {
    HWND dialog;
    RECT dialog_rect, items[7];
    char classes[7][16];
    bool visible[7];
  } seen{};
  // The ids stand in the order of MainDialogItems(), because the loop at the end pairs
  // seen.items[i] with specs[i] by index alone.
  const int ids[7] = {1, 2, 112, 101, 109, 120, 201};
  g_on_dialog = [&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      seen.dialog = d;
      GetWindowRect(d, &seen.dialog_rect);
      for (int i = 0; i < 7; ++i) {
        HWND item = GetDlgItem(d, ids[i]);
        GetWindowRect(item, &seen.items[i]);
        // IsWindowVisible also depends on the parent, and the dialog is still hidden during
        // WM_INITDIALOG, so the control's own style bit counts as well.
        seen.visible[i] = IsWindowVisible(item) || (GetWindowStyle(item) & WS_VISIBLE);
        EXPECT_EQ(GetParent(item), d);
        EXPECT_EQ(GetDlgCtrlID(item), ids[i]);
      }
      // Posted rather than sent, so that it is handled by the modal loop after the preparation is
      // over. Its id 99 becomes the dialog's result.
      PostMessage(d, WM_COMMAND, 99, 0);
      return TRUE;
    }
    if (m == WM_COMMAND) EndDialog(d, w);
    return m == WM_COMMAND;
  };
  EXPECT_EQ(RunMainDialog(), 99);
  // A horizontal dialog unit is a quarter of bx and a vertical one an eighth of by, with the
  // fraction cut off. If bx is 7, x = 90 gives 630 / 4 = 157 pixels.
  EXPECT_EQ(seen.dialog_rect.left, 90 * bx / 4);
  EXPECT_EQ(seen.dialog_rect.top, 132 * by / 8);
  // The window rectangle has exactly the template's size, so nothing is added for a frame. That is
  // also why the controls can be measured from the window's corner below.
  EXPECT_EQ(seen.dialog_rect.right - seen.dialog_rect.left, 271 * bx / 4);
  EXPECT_EQ(seen.dialog_rect.bottom - seen.dialog_rect.top, 70 * by / 8);
  auto specs = usertest::MainDialogItems();
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(seen.items[i].left - seen.dialog_rect.left, specs[i].x * bx / 4);
    EXPECT_EQ(seen.items[i].top - seen.dialog_rect.top, specs[i].y * by / 8);
    EXPECT_EQ(seen.items[i].right - seen.items[i].left, specs[i].w * bx / 4);
    EXPECT_EQ(seen.items[i].bottom - seen.items[i].top, specs[i].h * by / 8);
  }
  EXPECT_FALSE(IsWindow(seen.dialog)) << "the dialog is gone when DialogBoxIndirect returns";
}

TEST_F(DialogTest, MessagesArriveInThePlatformsOrder) {
  g_on_dialog = [](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      // Not yet shown while it is prepared.
      EXPECT_FALSE(IsWindowVisible(d));
      // The command waits in the queue until WM_INITDIALOG has returned. By the time it arrives,
      // the dialog must have been shown.
      PostMessage(d, WM_COMMAND, 5, 0);
      return TRUE;
    }
    if (m == WM_COMMAND) {
      EXPECT_TRUE(IsWindowVisible(d));
      EndDialog(d, w);
      // EndDialog hides the dialog; the procedure still finishes its message.
      EXPECT_FALSE(IsWindowVisible(d));
      EXPECT_TRUE(IsWindow(d));
    }
    return m == WM_COMMAND;
  };
  EXPECT_EQ(RunMainDialog(), 5);
  ASSERT_FALSE(g_dialog_log.empty());
  // Nothing may reach the procedure before WM_INITDIALOG.
  EXPECT_EQ(g_dialog_log.front().message, WM_INITDIALOG);
}

TEST_F(DialogTest, FocusGoesToTheFirstTabStopWhenInitDialogReturnsOne) {
  HWND focus_after_init = 0;
  HWND first_from_wparam = 0;
  g_on_dialog = [&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      first_from_wparam = w;
      // wParam names the control that is about to get the focus, here the first tab stop.
      EXPECT_EQ(w, GetDlgItem(d, 1));
      // The focus is placed only after the procedure has returned TRUE, so it has to be looked at
      // from a later, posted message.
      PostMessage(d, WM_USER + 50, 0, 0);
      return TRUE;
    }
    if (m == WM_USER + 50) {
      focus_after_init = GetFocus();
      EXPECT_EQ(focus_after_init, GetDlgItem(d, 1));
      EndDialog(d, 1);
      return TRUE;
    }
    return FALSE;
  };
  RunMainDialog();
  // Stays 0 if the posted message never came or if no control had the focus.
  EXPECT_NE(focus_after_init, 0);
}

TEST_F(DialogTest, AProcedureThatSetsTheFocusItselfKeepsIt) {
  g_on_dialog = [](HWND d, UINT m, WPARAM, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      SetFocus(GetDlgItem(d, 112));
      PostMessage(d, WM_USER + 50, 0, 0);
      // FALSE tells the dialog code to leave the focus alone. With TRUE it would move to control 1
      // and the check below would fail.
      return FALSE;
    }
    if (m == WM_USER + 50) {
      EXPECT_EQ(GetFocus(), GetDlgItem(d, 112));
      EndDialog(d, 1);
      return TRUE;
    }
    return FALSE;
  };
  RunMainDialog();
}

// A script played on the main dialog and the one command it must produce. The recording procedure
// ends the dialog with the id of the first WM_COMMAND, so `command` is at once the expected result
// and the whole expected command list.
struct KeyboardCase {
  const char* name;
  const char* script;
  WPARAM command;
};

class DialogKeyboardTest : public DialogTest, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(DialogKeyboardTest, GivesTheCommand) {
  HeadlessSetScript(GetParam().script);
  EXPECT_EQ(RunMainDialog(), static_cast<int>(GetParam().command));
  // The dialog must not end before the script has been played to its end.
  EXPECT_TRUE(HeadlessScriptDone());
  EXPECT_EQ(CommandsSeen(), (std::vector<WPARAM>{GetParam().command}));
}

// The focus starts on button 1 and the tab order is 1, 2, 112, then back to 1, since the statics
// and the meter are passed over. So three Tabs and Enter give 1, and Shift+Tab from 1 gives 112.
// Escape, the close button and Alt+F4 give 2 (Cancel), in the last case even with the focus on
// 112. A mnemonic letter works without Alt too, because a button has the focus and takes no text.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyboardTest,
    ::testing::Values(KeyboardCase{"enter_on_default", "wait-dialog; key RETURN", 1},
                      KeyboardCase{"tab_then_enter", "wait-dialog; key TAB; key RETURN", 2},
                      KeyboardCase{"two_tabs", "wait-dialog; key TAB; key TAB; key RETURN", 112},
                      KeyboardCase{"tab_wraps_past_statics",
                                   "wait-dialog; key TAB; key TAB; key TAB; key RETURN", 1},
                      KeyboardCase{"shift_tab_goes_back", "wait-dialog; key shift+TAB; key RETURN",
                                   112},
                      KeyboardCase{"space_on_focused", "wait-dialog; key TAB; key SPACE", 2},
                      KeyboardCase{"escape_is_cancel", "wait-dialog; key ESCAPE", 2},
                      KeyboardCase{"alt_s", "wait-dialog; key alt+s", 1},
                      KeyboardCase{"alt_a", "wait-dialog; key alt+A", 112},
                      KeyboardCase{"letter_without_alt", "wait-dialog; key a", 112},
                      KeyboardCase{"close_button", "wait-dialog; close", 2},
                      KeyboardCase{"alt_f4", "wait-dialog; key TAB; key TAB; key alt+F4", 2},
                      KeyboardCase{"click", "wait-dialog; click 112", 112}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, NoMnemonicNoCommand) {
  // Alt+X names no control; the Escape after it is the only command.
  HeadlessSetScript("wait-dialog; key alt+x; key x; key ESCAPE");
  EXPECT_EQ(RunMainDialog(), 2);
  // Had either x given a command, it would stand first in this list and would have ended the
  // dialog with its own id.
  EXPECT_EQ(CommandsSeen(), (std::vector<WPARAM>{2}));
}

TEST_F(DialogTest, EnterGoesToTheNewDefaultWhenTheFocusedButtonIsDisabled) {
  // What the setup run does: Cancel becomes the default, Setup is disabled.
  g_on_dialog = [](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) return TRUE;
    // 77 belongs to no control. It starts the change from inside the running dialog and, unlike
    // the other commands, does not end it.
    if (m == WM_COMMAND && w == 77) {
      // The default id decides where Enter goes, while the two style messages change how the
      // buttons are marked. They are separate settings, so both are changed together.
      SendMessage(d, DM_SETDEFID, 2, 0);
      SendDlgItemMessage(d, 1, BM_SETSTYLE, BS_PUSHBUTTON, 1);
      SendDlgItemMessage(d, 2, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
      EnableWindow(GetDlgItem(d, 1), FALSE);
      // The low four bits of the style hold the button type, so the other style bits are masked
      // out before comparing.
      EXPECT_EQ(GetWindowStyle(GetDlgItem(d, 1)) & 0x0F, BS_PUSHBUTTON);
      EXPECT_EQ(GetWindowStyle(GetDlgItem(d, 2)) & 0x0F, BS_DEFPUSHBUTTON);
      // The id is in the low word; the high word only says that a default button exists.
      EXPECT_EQ(LOWORD(static_cast<DWORD>(SendMessage(d, DM_GETDEFID, 0, 0))), 2);
      return TRUE;
    }
    if (m == WM_COMMAND) EndDialog(d, w);
    return m == WM_COMMAND;
  };
  // Wraps the procedure above to post command 77 at the start. The old function is copied into
  // `inner` before the assignment replaces it; calling g_on_dialog from within would recurse
  // without end.
  g_on_dialog = [inner = g_on_dialog](HWND d, UINT m, WPARAM w, LPARAM l) -> BOOL {
    if (m == WM_INITDIALOG) PostMessage(d, WM_COMMAND, 77, 0);
    return inner(d, m, w, l);
  };
  HeadlessSetScript("wait-dialog; key RETURN");
  // Enter on the untouched dialog would give 1, as the keyboard cases show. Getting 2 proves that
  // it followed the new default.
  EXPECT_EQ(RunMainDialog(), 2);
}

TEST_F(DialogTest, TheFocusLeavesADisabledButtonAndComesBackWithTheWindow) {
  // WAIT mode: Setup stays the default but is disabled while the command runs.
  struct Seen {
    // -1 means that no control had the focus or that the step was never reached, so a skipped step
    // cannot pass for a right answer.
    int after_disable = -1, after_return = -1;  // the focused control's id
  } seen;
  g_on_dialog = [&seen](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND && w == 77) {
      EXPECT_EQ(GetFocus(), GetDlgItem(d, 1));
      EnableWindow(GetDlgItem(d, 1), FALSE);
      // Read straight after EnableWindow, so the focus has to move within that call and not at
      // some later message.
      seen.after_disable = GetFocus() != 0 ? GetDlgCtrlID(GetFocus()) : -1;
      // The window loses the keyboard to another one, and gets it back.
      SetFocus(0);
      DisplayEvent focus;
      focus.kind = DisplayEventKind::kFocus;
      // Display events name their target by the display's window id, not by the HWND.
      focus.window = HeadlessWindowId(d);
      HeadlessPushEvent(focus);
      // The pushed focus event is taken up only once the loop runs again, so the result is read in
      // a second posted command, 78.
      PostMessage(d, WM_COMMAND, 78, 0);
      return TRUE;
    }
    if (m == WM_COMMAND && w == 78) {
      seen.after_return = GetFocus() != 0 ? GetDlgCtrlID(GetFocus()) : -1;
      EndDialog(d, 78);
      return TRUE;
    }
    return FALSE;
  };
  // Same wrapping as in the test before: the copy in `inner` does the work and this layer only
  // posts the first command.
  g_on_dialog = [inner = g_on_dialog](HWND d, UINT m, WPARAM w, LPARAM l) -> BOOL {
    if (m == WM_INITDIALOG) PostMessage(d, WM_COMMAND, 77, 0);
    return inner(d, m, w, l);
  };
  EXPECT_EQ(RunMainDialog(), 78);
  EXPECT_EQ(seen.after_disable, 2) << "the next tab stop, Cancel, has the focus";
  EXPECT_EQ(seen.after_return, 2) << "the focus came back to Cancel";
}

TEST_F(DialogTest, ADisabledButtonIgnoresClicksAndMnemonics) {
  g_on_dialog = [](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      EnableWindow(GetDlgItem(d, 112), FALSE);
      return TRUE;
    }
    if (m == WM_COMMAND) EndDialog(d, w);
    return m == WM_COMMAND;
  };
  HeadlessSetScript("wait-dialog; click 112; key alt+a; key ESCAPE");
  EXPECT_EQ(RunMainDialog(), 2);
  // The click and the mnemonic must leave no trace. A command 112 would have ended the dialog
  // before Escape could give 2.
  EXPECT_EQ(CommandsSeen(), (std::vector<WPARAM>{2}));
}

// The close button acts as a press of Cancel, so with Cancel disabled it does nothing. The dialog
// stays open until Alt+S presses button 1.
TEST_F(DialogTest, CloseIsIgnoredWhileCancelIsDisabled) {
  g_on_dialog = [](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      EnableWindow(GetDlgItem(d, 2), FALSE);
      return TRUE;
    }
    if (m == WM_COMMAND) EndDialog(d, w);
    return m == WM_COMMAND;
  };
  HeadlessSetScript("wait-dialog; close; key alt+s");
  EXPECT_EQ(RunMainDialog(), 1);
  EXPECT_EQ(CommandsSeen(), (std::vector<WPARAM>{1}));
}

TEST_F(DialogTest, AnOwnedDialogDisablesItsOwnerWhileItRuns) {
  HWND owner = usertest::CreateTestWindow(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  bool owner_enabled_inside = true;
  HWND popup_inside = 0;
  g_on_dialog = [&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      PostMessage(d, WM_COMMAND, 3, 0);
      return TRUE;
    }
    if (m == WM_COMMAND) {
      // The owner's state is noted while the dialog is up, because it is enabled again by the time
      // DialogBoxIndirect returns.
      owner_enabled_inside = IsWindowEnabled(owner);
      popup_inside = GetLastActivePopup(owner);
      EXPECT_EQ(GetParent(d), owner);
      EXPECT_EQ(popup_inside, d);
      EndDialog(d, w);
    }
    return m == WM_COMMAND;
  };
  EXPECT_EQ(RunMainDialog(owner), 3);
  EXPECT_FALSE(owner_enabled_inside);
  EXPECT_NE(popup_inside, 0);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // A window without an open popup is its own last active popup.
  EXPECT_EQ(GetLastActivePopup(owner), owner);
}

TEST_F(DialogTest, ABrokenTemplateGivesMinusOne) {
  std::vector<uint8_t> bytes = usertest::MainDialogTemplate();
  // Byte 4 follows the four bytes of style and holds the number of controls, which is really 7.
  bytes[4] = 200;  // more controls than the block holds
  // Allocated at the template's own size, without the zero-filled tail that TemplateBlock adds.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(GlobalLock(block)));
  GlobalUnlock(block);
  EXPECT_EQ(DialogBoxIndirect(0, block, 0, usertest::RecordingDialogProc), -1);
  GlobalFree(block);
  // The template is refused before the procedure has been called even once.
  EXPECT_TRUE(g_dialog_log.empty());
}

TEST_F(DialogTest, AHugeDialogIsShownWithinBounds) {
  auto items = usertest::MainDialogItems();
  items[0].x = 32000;  // a button far outside any surface
  std::vector<uint8_t> bytes =
      usertest::BuildTemplate(0x90C800C4, -30000, 30000, 32767, 32767, items);
  HGLOBAL block = usertest::TemplateBlock(bytes);
  HeadlessSetScript("wait-dialog; key ESCAPE");
  EXPECT_EQ(DialogBoxIndirect(0, block, 0, usertest::RecordingDialogProc), 2);
  GlobalFree(block);
}

TEST_F(DialogTest, TheMeterClassNameMatchesWithoutRegardToCase) {
  bool meter_found = false;
  g_on_dialog = [&](HWND d, UINT m, WPARAM, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      // The fixture registers the class as "Meter" but the template says "meter". If the lookup
      // minded case, there would be no control 201.
      meter_found = GetDlgItem(d, 201) != 0;
      EndDialog(d, 1);
    }
    return TRUE;
  };
  RunMainDialog();
  EXPECT_TRUE(meter_found);
}

// No script is set, so the command 2 comes from the modal loop itself once it has nothing left to
// wait for. The procedure sees it as an ordinary WM_COMMAND and ends the dialog.
TEST_F(BatchDialogTest, ADialogNobodyAnswersEndsAsCancelWould) {
  EXPECT_EQ(RunMainDialog(), 2);
  EXPECT_EQ(CommandsSeen(), (std::vector<WPARAM>{2}));
  EXPECT_EQ(g_dialog_log.front().message, WM_INITDIALOG);
}

TEST_F(BatchDialogTest, QueuedWorkRunsBeforeTheUnattendedCancel) {
  g_on_dialog = [](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      // The posted command has to be taken from the queue before the loop gives up waiting.
      // Otherwise a command 2 would show up in CommandsSeen().
      PostMessage(d, WM_COMMAND, 1, 0);  // as AUTO does
      return TRUE;
    }
    if (m == WM_COMMAND && w == 1) {
      EndDialog(d, 1);
      return TRUE;
    }
    return FALSE;
  };
  EXPECT_EQ(RunMainDialog(), 1);
  EXPECT_EQ(CommandsSeen(), (std::vector<WPARAM>{1}));
}

TEST_F(BatchDialogTest, APendingTimerIsWaitedFor) {
  g_on_dialog = [](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      // For the next 20 ms the queue is empty, yet the dialog is not unattended while a timer is
      // running. A Cancel in that time would end it with 2 instead of 69.
      SetTimer(d, 69, 20, nullptr);
      return TRUE;
    }
    if (m == WM_TIMER) {
      KillTimer(d, 69);
      EndDialog(d, 69);
      return TRUE;
    }
    if (m == WM_COMMAND) EndDialog(d, w);
    return m == WM_COMMAND;
  };
  EXPECT_EQ(RunMainDialog(), 69);
  EXPECT_TRUE(CommandsSeen().empty());
}

TEST_F(BatchDialogTest, ADialogThatIgnoresCancelStillEnds) {
  // Never calls EndDialog, so the loop has to end by itself with IDCANCEL. The non-empty command
  // list shows that the procedure was offered a command first.
  g_on_dialog = [](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; };
  EXPECT_EQ(RunMainDialog(), IDCANCEL);
  EXPECT_FALSE(CommandsSeen().empty());
}

// Losing the display in the middle of a dialog turns it into an unattended one: the default
// procedure gets Cancel and the modal loop does not hang.
TEST_F(DialogTest, ALostDisplayEndsTheDialogUnattended) {
  HeadlessSetScript("wait-dialog; quit");
  EXPECT_EQ(RunMainDialog(), 2);
}

TEST_F(DialogTest, AQuitEndsTheModalLoopAndIsKept) {
  g_on_dialog = [](HWND, UINT m, WPARAM, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) PostQuitMessage(9);
    return m == WM_INITDIALOG;
  };
  // The modal loop takes WM_QUIT out of the queue to end itself, but must put it back with its
  // exit code, or the program's outer loop would never learn of it.
  RunMainDialog();
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 9);
}

}  // namespace
