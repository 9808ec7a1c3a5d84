// WinMain from start-up to shutdown, with the modal dialog stood in for by
// the fixture: what it is handed, what is asked before it, and what is
// released after it.
#include <string>

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/testing/test_host.h"
#include "platform/user.h"
#include "startup/startup.h"
#include "startup_fixture.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "state/test_control.h"
#include "trap/message_table.h"
#include "ui/main_dialog.h"

namespace {

// Calls WinMain directly on packages built for each case and checks its return value, the boxes
// and dialog calls recorded by the fixture, and the state left in sfx. Tests that run it more than
// once call ReleaseAll and reset the state in between, since WinMain leaves at least the
// MessageTable allocated. Some tests also replace the DOS handler, the reported version or the
// allocator's limit to steer start-up down another path.
constexpr plat::HINSTANCE kInstance = 1;

// Plays a system without long file names. Calls with 0x71 in the high byte of AX fail: 0x7160, for
// example, comes back as 0x7100 with carry set. Other calls go on to the host.
void NoLongNames(plat::DosRegs& regs) {
  if ((regs.ax >> 8) == 0x71) {
    regs.ax = 0x7100;
    regs.carry = true;
    return;
  }
  plat::HostDosCall(regs);
}

class WinMainTest : public StartupTest {
 protected:
  void TearDown() override {
    // Put back before the base class cleans up, so that neither the clean-up nor the next test
    // meets the replacement.
    plat::SetDosHandler(plat::HostDosCall);
    StartupTest::TearDown();
  }

  plat::WORD Run(const char* arguments = "") {
    // Kept in a member because ParseSwitch upper-cases the switch in place and so needs writable
    // text that lives through the run.
    arguments_ = arguments;
    return WinMain(kInstance, 0, arguments_.data(), 1);
  }

  Package package_;
  std::string arguments_;
};

TEST_F(WinMainTest, RunsDialogFromTemplateAndReleasesEverything) {
  package_.config = RawDeflate(ConfigContent({"about", "setup.sh", "", "The demo package."}));
  Install(package_);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Seen::boxes.empty());
  ASSERT_EQ(Seen::dialogs.size(), 1u);
  const DialogCall& call = Seen::dialogs[0];
  EXPECT_EQ(call.instance, kInstance);
  EXPECT_EQ(call.owner, 0);
  EXPECT_EQ(call.proc, &MainDialogProc);
  const auto* entry = reinterpret_cast<const uint8_t*>(MessageText(MESSAGE_TEMPLATE));
  EXPECT_EQ(call.template_bytes, Bytes(entry, entry + DIALOG_TEMPLATE_SIZE));
  EXPECT_EQ(call.block_zeros_after, 1024 - DIALOG_TEMPLATE_SIZE);
  EXPECT_EQ(call.description, "The demo package.");
  // SetErrorMode returns the previous mode, so this call reads what WinMain set and at the same
  // time replaces it with 0.
  EXPECT_EQ(plat::SetErrorMode(0), 0x8001);
  EXPECT_EQ(sfx.windows_version, 0x0A03);
  // Shutdown: only the MessageTable outlives WinMain.
  EXPECT_EQ(sfx.archive_handle, 0);
  EXPECT_EQ(sfx.inflate_window, nullptr);
  EXPECT_EQ(sfx.description_text, nullptr);
  EXPECT_EQ(sfx.message_scratch, nullptr);
  // The extra block is freed by ReleaseAll in TearDown, before the fixture makes its own
  // comparison.
  EXPECT_EQ(plat::LiveBlocks(), live_blocks_at_start_ + 1);
}

struct ModeCase {
  uint16_t options;
  const char* arguments;
  // The option gives 0x40 and the switch gives 1. The switch replaces the option's value: both
  // together give 1, not 0x41.
  int wait_mode;
  int auto_mode;
};

TEST_F(WinMainTest, ModesFromOptionsAndSwitch) {
  const ModeCase cases[] = {
      {0, "", 0, 0},      {SFXOPT_WAIT, "", 0x40, 0},      {SFXOPT_WAIT, "/wait", 1, 0},
      {0, "-auto", 0, 1}, {SFXOPT_WAIT, "-AUTO", 0x40, 1},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string("arguments '") + c.arguments + "'");
    ReleaseAll();
    StateTestControl(StateTest::kResetState);
    Package package;
    package.options = c.options;
    Install(package);
    EXPECT_EQ(Run(c.arguments), 0);
    EXPECT_EQ(sfx.wait_mode, c.wait_mode);
    EXPECT_EQ(sfx.auto_mode, c.auto_mode);
  }
  // Seen::dialogs is not cleared inside the loop, so five cases must add up to five calls.
  EXPECT_EQ(Seen::dialogs.size(), std::size(cases));
}

struct LongNameCase {
  const char* name;
  bool long_names;
  bool warn_option;
  int answer;
  bool asked;
  bool dialog;
};

TEST_F(WinMainTest, LongNameWarning) {
  // The question needs both conditions, long names missing and the option set. The last two cases
  // each lack one of them, and their answer of No would stop the program if it were asked after
  // all.
  const LongNameCase cases[] = {
      {"missing, warned, Yes", false, true, plat::IDYES, true, true},
      {"missing, warned, No", false, true, plat::IDNO, true, false},
      {"missing, no option", false, false, plat::IDNO, false, true},
      {"offered, option set", true, true, plat::IDNO, false, true},
  };
  for (const LongNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseAll();
    StateTestControl(StateTest::kResetState);
    Seen::boxes.clear();
    Seen::dialogs.clear();
    Seen::box_answer = c.answer;
    plat::SetDosHandler(c.long_names ? plat::HostDosCall : NoLongNames);
    Package package;
    package.options = c.warn_option ? SFXOPT_LFNWARN : 0;
    Install(package);
    // No to the question is the user's choice to stop.
    EXPECT_EQ(Run(), c.dialog ? SFX_EXIT_COMPLETED : SFX_EXIT_CANCELLED);
    // Put back before the checks, because a failed assertion below leaves the test at once.
    plat::SetDosHandler(plat::HostDosCall);
    if (c.asked) {
      ASSERT_EQ(Seen::boxes.size(), 1u);
      EXPECT_EQ(Seen::boxes[0].text, MessageText(MSG_LONG_NAME_WARNING));
      EXPECT_EQ(Seen::boxes[0].flags, 0x24);
      EXPECT_EQ(Seen::boxes[0].owner, 0);
      EXPECT_EQ(Seen::boxes[0].caption, "Corvane Self-Extractor");
    } else {
      EXPECT_TRUE(Seen::boxes.empty());
    }
    EXPECT_EQ(Seen::dialogs.size(), c.dialog ? 1u : 0u);
    // No ends the program at once, without the shutdown steps.
    EXPECT_EQ(sfx.archive_handle != 0, !c.dialog);
  }
}

TEST_F(WinMainTest, Ctl3dByVersion) {
  package_.options = SFXOPT_CTL3D;
  Install(package_);
  EXPECT_EQ(Run(), 0);
  EXPECT_STREQ(plat::Ctl3dCallsForTest(),
               "Ctl3dRegister(1);Ctl3dAutoSubclass(1);Ctl3dUnregister(1);");

  // The second run needs a fresh module as well as fresh state: the list of Ctl3d calls must start
  // empty, and the program's path is set again after the reset.
  ReleaseAll();
  StateTestControl(StateTest::kResetState);
  plat::ResetModuleForTest();
  plat::SetModuleFileNameForTest((dir_ + "/package.exe").c_str());
  plat::SetVersionForTest(0x5F03);  // Windows 95 shows itself as 3.95
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(sfx.skip_ctl3d, 1);
  EXPECT_STREQ(plat::Ctl3dCallsForTest(), "");
  // One call from each run, as the list is not cleared between them.
  EXPECT_EQ(Seen::dialogs.size(), 2u);
}

TEST_F(WinMainTest, OwnFileMissing) {
  plat::SetModuleFileNameForTest((dir_ + "/gone.exe").c_str());
  EXPECT_EQ(Run(), SFX_EXIT_DAMAGED);
  ExpectHeaderCorrupt();
  EXPECT_TRUE(Seen::dialogs.empty());
}

// Every allocation of start-up failing in turn: until the MessageTable's
// block, the header-corrupt box; then the decoder's own report; then no
// dialog (its block missing) but no box; at last the dialog.
TEST_F(WinMainTest, EachFailingStartUpAllocation) {
  package_.config = RawDeflate(ConfigContent({"a", "b", "c", "d"}));
  // 4 + 1 + 3 + 1 = 9. A budget of 8 lets eight allocations through and fails the ninth, the
  // MessageTable; a budget of 9 is the first to get past it.
  Install(package_);
  // 4 text blocks, VerifyStub's piece, 3 decoder buffers, the MessageTable.
  constexpr int kHeaderCorruptFailures = 9;
  bool dialog_seen = false;
  bool quiet_seen = false;
  // Each round allows one allocation more than the last and the loop ends with the first round
  // that reaches the dialog. The limit of 200 keeps a start-up that never gets there from looping
  // forever.
  for (int budget = 0; !dialog_seen && budget < 200; ++budget) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(budget));
    ReleaseAll();
    StateTestControl(StateTest::kResetState);
    Seen::boxes.clear();
    Seen::dialogs.clear();
    plat::SetAllocFailure(budget);
    const int status = Run();
    // Lifted before the checks, and before the next round's ReleaseAll, so that only WinMain runs
    // under the limit.
    plat::SetAllocFailure(-1);
    dialog_seen = !Seen::dialogs.empty();
    if (budget < kHeaderCorruptFailures) {
      ExpectHeaderCorrupt();
      EXPECT_FALSE(dialog_seen);
      EXPECT_EQ(status, SFX_EXIT_DAMAGED);
    } else if (dialog_seen) {
      EXPECT_TRUE(Seen::boxes.empty());
      EXPECT_EQ(status, SFX_EXIT_COMPLETED);
    } else if (Seen::boxes.empty()) {
      quiet_seen = true;  // the template block: shutdown without a dialog
      EXPECT_EQ(status, SFX_EXIT_NO_TASK);
    } else {
      // The outcomes must come in order. Once a round has ended without box or dialog, a larger
      // budget may not bring a box back.
      EXPECT_FALSE(quiet_seen) << "a box after start-up had passed";
      EXPECT_EQ(Seen::boxes.size(), 1u);
      EXPECT_NE(status, SFX_EXIT_COMPLETED);
    }
  }
  EXPECT_TRUE(dialog_seen);
  // Without this, a loop that went straight from boxes to the dialog would pass with the quiet
  // case never tried.
  EXPECT_TRUE(quiet_seen);
}

}  // namespace
