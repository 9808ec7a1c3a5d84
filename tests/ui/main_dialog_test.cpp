// MainDialog on the headless display: what WM_INITDIALOG prepares (position,
// caption, description, the temporary folder's name), Cancel in each state of
// a run, About, the timer rule that decides about the Meter, and the banner.
#include "ui/main_dialog.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/gdi.h"
#include "platform/strings.h"
#include "platform/testing/headless.h"
#include "platform/testing/test_host.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "tests/support/dialog_harness.h"
#include "tests/support/temp_folder.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"

namespace uitest {
namespace {

std::string WindowText(plat::HWND window) {
  char text[300];
  plat::GetWindowText(window, text, sizeof text);
  return text;
}

std::string Formatted(int message, const char* a, const char* b = "") {
  char text[1200];
  plat::wsprintf(text, MessageText(message), a, b);
  return text;
}

void SetOptions(uint16_t options) {
  plat::PutLe16(sfx_record + SFXREC_OPTIONS, options);
}

using MainDialogTest = DialogTest;

TEST_F(MainDialogTest, InitCentresAndFillsTheDialog) {
  RunDialog([&](plat::HWND dialog) {
    plat::RECT r{};
    plat::GetWindowRect(dialog, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_EQ(r.left, (plat::GetSystemMetrics(plat::SM_CXSCREEN) - w) / 2);
    EXPECT_EQ(r.top, (plat::GetSystemMetrics(plat::SM_CYSCREEN) - h) / 2);
    EXPECT_EQ(sfx.dialog_window, dialog);
    EXPECT_FALSE(plat::IsWindowVisible(plat::GetDlgItem(dialog, IDC_METER)));
    EXPECT_TRUE(plat::IsWindowVisible(plat::GetDlgItem(dialog, IDC_STATUS)));
    EXPECT_EQ(WindowText(plat::GetDlgItem(dialog, IDC_DESCRIPTION)), "Hello installer");
    // The temporary folder is named only when the Setup run makes it.
    EXPECT_STREQ(sfx.target_folder, "");
    EXPECT_EQ(sfx.keep_temp_files, 0);
    EXPECT_TRUE(PumpUntil([&] { return ReceivedMessage(WM_DRAWBANNER); }));
  });
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainDialogTest, ADialogLargerThanTheScreenLiesPartlyOffIt) {
  int width = 0, height = 0;
  RunDialog([&](plat::HWND dialog) {
    plat::RECT r{};
    plat::GetWindowRect(dialog, &r);
    width = r.right - r.left;
    height = r.bottom - r.top;
  });
  // A screen 11 pixels short each way: -11 / 2 is truncated toward zero, to -5.
  std::string screen = std::to_string(width - 11) + "x" + std::to_string(height - 11);
  setenv("SFX_HEADLESS_SCREEN", screen.c_str(), 1);
  plat::SelectDisplayForTest("headless");
  plat::RECT placed{};
  RunDialog([&](plat::HWND dialog) { plat::GetWindowRect(dialog, &placed); });
  unsetenv("SFX_HEADLESS_SCREEN");
  plat::SelectDisplayForTest("headless");
  EXPECT_EQ(placed.left, -5);
  EXPECT_EQ(placed.top, -5);
  EXPECT_EQ(placed.right - placed.left, width);
  EXPECT_EQ(placed.bottom - placed.top, height);
}

// Nothing is made, and so nothing reserved, while the dialog waits for
// "&Setup": a name made ahead could be taken over before it is used.
TEST_F(MainDialogTest, NothingIsMadeInTheTemporaryFolderBeforeSetup) {
  testsupport::TempFolder folder("sfx-dialog");
  const std::string pattern = folder.str();
  const char* old_tmpdir = std::getenv("TMPDIR");
  std::string saved = old_tmpdir ? old_tmpdir : "";
  setenv("TMPDIR", pattern.c_str(), 1);
  RunDialog([&](plat::HWND) {
    EXPECT_TRUE(std::filesystem::is_empty(pattern));
    EXPECT_STREQ(sfx.target_folder, "");
  });
  if (old_tmpdir) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(pattern));
  EXPECT_EQ(sfx.keep_temp_files, 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainDialogTest, CaptionRules) {
  struct Case {
    uint16_t options;
    const char* title;
    std::string caption;
  } cases[] = {
      {0, "", std::string(kProgramTitle) + " [Hello-Setup.sfx]"},
      {0, "Ignored Title", std::string(kProgramTitle) + " [Hello-Setup.sfx]"},
      {SFXOPT_TITLE, "", "Setup"},
      {SFXOPT_TITLE, "My Own Title", "My Own Title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    SetOptions(c.options);
    std::strcpy(sfx.window_title, c.title);
    RunDialog([&](plat::HWND dialog) { EXPECT_EQ(WindowText(dialog), c.caption); });
  }
}

TEST_F(MainDialogTest, AboutWithAndWithoutAboutText) {
  RunDialog([&](plat::HWND dialog) {
    plat::SendMessage(dialog, plat::WM_COMMAND, IDC_ABOUT, 0);
    std::strcpy(sfx.about_text, "Hello 1.0");
    plat::SendMessage(dialog, plat::WM_COMMAND, IDC_ABOUT, 0);
    EXPECT_TRUE(plat::IsWindowVisible(dialog));  // About never ends the dialog
  });
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].caption, kProgramTitle);
  EXPECT_EQ(boxes_[0].text, Formatted(MSG_ABOUT, "", ""));
  // Empty about_text: two blanks, then at once the program's name.
  EXPECT_EQ(boxes_[0].text.rfind("  Corvane", 0), 0u) << boxes_[0].text;
  EXPECT_EQ(boxes_[1].text.rfind("Hello 1.0 \n\n Corvane", 0), 0u) << boxes_[1].text;
}

struct CancelCase {
  const char* state;
  uint16_t command_running;
  uint8_t awaiting_done;
  uint16_t extract_busy;
  int answer;    // 0: no question expected
  int question;  // the message asked, or kNoQuestion
  bool ends;
};

constexpr int kNoQuestion = -1;

TEST_F(MainDialogTest, CancelInEachRunState) {
  const CancelCase cases[] = {
      {"idle", 0, 0, 0, 0, kNoQuestion, true},
      // A Cancel that reaches the dialog during an extraction would leave it
      // running unseen: it asks the abort question first.
      {"extracting, No", 0, 0, 1, plat::IDNO, MSG_ABORT_QUESTION, false},
      {"extracting, Yes", 0, 0, 1, plat::IDYES, MSG_ABORT_QUESTION, true},
      {"command runs, No", 1, 0, 0, plat::IDNO, MSG_CANCEL_WHILE_RUNNING, false},
      {"command runs, Yes", 1, 0, 0, plat::IDYES, MSG_CANCEL_WHILE_RUNNING, true},
      {"awaiting Done, No", 1, 1, 0, plat::IDNO, MSG_CANCEL_WHILE_DONE, false},
      {"awaiting Done, Yes", 0, 1, 0, plat::IDYES, MSG_CANCEL_WHILE_DONE, true},
  };
  std::strcpy(sfx.command_line, "setup.sh -q");
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.state);
    boxes_.clear();
    sfx.cancel_requested = 0;
    if (c.answer) Answer({c.answer});
    bool visible_after = false;
    RunDialog([&](plat::HWND dialog) {
      sfx.command_running = c.command_running;
      sfx.awaiting_done = c.awaiting_done;
      sfx.extract_busy = c.extract_busy;
      plat::SendMessage(dialog, plat::WM_COMMAND, IDC_CANCEL, 0);
      visible_after = plat::IsWindowVisible(dialog);
      sfx.command_running = 0;
      sfx.awaiting_done = 0;
      sfx.extract_busy = 0;
    });
    EXPECT_EQ(!visible_after, c.ends);
    EXPECT_EQ(sfx.cancel_requested, c.ends ? 1 : 0);
    if (c.ends) {
      EXPECT_EQ(dialog_result_, 1);
    }
    if (c.question == kNoQuestion) {
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      std::string expected = c.question == MSG_CANCEL_WHILE_RUNNING
                                 ? Formatted(MSG_CANCEL_WHILE_RUNNING, "setup.sh -q")
                                 : MessageText(c.question);
      EXPECT_EQ(boxes_[0].text, expected);
    }
  }
}

class TimerRuleTest : public DialogTest {
 protected:
  // Sets timer 69 as the Setup run does and lets its first tick be handled.
  void Tick(plat::HWND dialog) {
    sfx.timer_id = plat::SetTimer(dialog, SETUP_TIMER_ID, 10, nullptr);
    ASSERT_NE(sfx.timer_id, 0);
    EXPECT_TRUE(PumpUntil([] { return sfx.timer_id == 0; }));
  }
};

TEST_F(TimerRuleTest, MeterShownOnlyBelowAThirdAtTheFirstTick) {
  struct Case {
    uint32_t total, done;
    uint16_t busy;
    bool shown;
  } cases[] = {
      {300, 0, 1, true},    {300, 99, 1, true}, {300, 100, 1, false},
      {300, 299, 1, false}, {300, 0, 0, false}, {0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << " of " << c.total << " busy " << c.busy);
    plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, c.total);
    RunDialog([&](plat::HWND dialog) {
      sfx.meter_shown = 0;
      sfx.bytes_done = c.done;
      sfx.extract_busy = c.busy;
      Tick(dialog);
      EXPECT_EQ(sfx.meter_shown, c.shown ? 1 : 0);
      EXPECT_EQ(plat::IsWindowVisible(plat::GetDlgItem(dialog, IDC_METER)), c.shown);
      EXPECT_EQ(plat::IsWindowVisible(plat::GetDlgItem(dialog, IDC_STATUS)), !c.shown);
      // One tick only: the timer is gone, a later tick changes nothing.
      sfx.bytes_done = 0;
      PumpFor(100);
      EXPECT_EQ(sfx.meter_shown, c.shown ? 1 : 0);
      sfx.extract_busy = 0;
    });
  }
}

TEST_F(TimerRuleTest, ATickUnderAnOpenBoxIsIgnored) {
  plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, 300);
  bool timer_kept = false, meter_hidden = false;
  on_box_ = [&](plat::HWND dialog, plat::HWND) {
    // Timer 69 ticks while the box is open: nothing happens, the timer stays.
    plat::SendMessage(dialog, plat::WM_TIMER, SETUP_TIMER_ID, 0);
    timer_kept = sfx.timer_id != 0;
    meter_hidden = sfx.meter_shown == 0;
  };
  RunDialog([&](plat::HWND dialog) {
    sfx.extract_busy = 1;
    sfx.timer_id = plat::SetTimer(dialog, SETUP_TIMER_ID, 60000, nullptr);
    plat::SendMessage(dialog, plat::WM_COMMAND, IDC_ABOUT, 0);
    EXPECT_TRUE(timer_kept);
    EXPECT_TRUE(meter_hidden);
    // The first tick handled after the box has closed decides.
    plat::SendMessage(dialog, plat::WM_TIMER, SETUP_TIMER_ID, 0);
    EXPECT_EQ(sfx.timer_id, 0);
    EXPECT_EQ(sfx.meter_shown, 1);
    sfx.extract_busy = 0;
  });
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(MainDialogTest, BannerSignsReplacedOnceAndDrawnAtTheBottom) {
  // Earlier dialogs of this process drew the banner already: the stored,
  // plain-ASCII form comes back by the reverse replacement.
  for (char* p = MessageText(MSG_BANNER); *p; ++p) {
    if (*p == static_cast<char>(0xAE)) *p = '*';
    if (*p == static_cast<char>(0xA9)) *p = '$';
  }
  std::string stored = MessageText(MSG_BANNER);
  ASSERT_NE(stored.find('*'), std::string::npos);
  ASSERT_NE(stored.find('$'), std::string::npos);
  std::string expected = stored;
  for (char& ch : expected) {
    if (ch == '*') ch = static_cast<char>(0xAE);
    if (ch == '$') ch = static_cast<char>(0xA9);
  }
  std::string after_first, after_second;
  int text_pixels = 0;
  RunDialog([&](plat::HWND dialog) {
    plat::SendMessage(dialog, WM_DRAWBANNER, 0, 0);
    after_first = MessageText(MSG_BANNER);
    EXPECT_EQ(plat::SendMessage(dialog, WM_DRAWBANNER, 0, 0), 1);
    after_second = MessageText(MSG_BANNER);
    // The banner's line lies at the bottom of the client area, centred, in
    // COLOR_BTNTEXT; the middle of the dialog has none of it.
    plat::RECT client{};
    plat::GetClientRect(dialog, &client);
    uint32_t ink = PixelColour(plat::COLOR_BTNTEXT);
    uint32_t paper = plat::HeadlessPixel(dialog, 2, client.bottom - 2);
    for (int y = client.bottom - 14; y < client.bottom; ++y) {
      for (int x = client.right / 4; x < client.right * 3 / 4; ++x) {
        if (IsInk(plat::HeadlessPixel(dialog, x, y), ink, paper)) ++text_pixels;
      }
    }
  });
  EXPECT_EQ(after_first, expected);
  EXPECT_EQ(after_second, expected);
  EXPECT_GT(text_pixels, 20);
}

}  // namespace
}  // namespace uitest
