// The task's start-up around WinMain, and the exit codes: 255 when the task
// cannot start, 0 whenever WinMain ran.
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/testing/test_host.h"
#include "startup/startup.h"
#include "startup_fixture.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "state/test_control.h"
#include "trap/error_trap.h"

namespace {

// Runs StartTask with a made-up argument vector and checks the exit code together with what the
// fixture recorded. Start puts the program name in front, so tests give only the arguments. A task
// that cannot start must leave no dialog call behind, while a run that gets as far as WinMain
// returns the status it noted.
class TaskStartTest : public StartupTest {
 protected:
  int Start(std::vector<std::string> words) {
    words.insert(words.begin(), "package.exe");
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which therefore must not change from here on.
    // The closing null is not counted: two arguments give a count of 3 and four pointers.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return StartTask(static_cast<int>(words.size()), argv.data());
  }
};

TEST_F(TaskStartTest, ArgumentsJoinedAfterProgramName) {
  Package package;
  Install(package);
  EXPECT_EQ(Start({"/wait", "two words"}), 0);
  EXPECT_EQ(sfx.wait_mode, 1);
  EXPECT_EQ(sfx.instance, 1);
  ASSERT_EQ(Seen::dialogs.size(), 1u);
}

TEST_F(TaskStartTest, TaskThatCannotStart) {
  Package package;
  Install(package);
  struct {
    const char* name;
    void (*arrange)();
  } cases[] = {
      {"InitTask fails", [] { plat::SetTaskStartFailureForTest(true); }},
      {"InitApp fails", [] { plat::SetTaskStartFailureForTest(false); }},
      {"stack does not fit", [] { plat::SetStackSizeForTest(0xFF00); }},
  };
  // The module state is reset for each case so that one arranged failure does not carry over into
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ResetModuleForTest();
    plat::SetModuleFileNameForTest((dir_ + "/package.exe").c_str());
    c.arrange();
    EXPECT_EQ(Start({}), 255);
  }
  EXPECT_TRUE(Seen::dialogs.empty()) << "WinMain must not have run";
  EXPECT_EQ(sfx.instance, 0);

  plat::ResetModuleForTest();
  plat::SetModuleFileNameForTest((dir_ + "/package.exe").c_str());
  // One below the 0xFF00 refused above, so the two values pin the limit from both sides.
  plat::SetStackSizeForTest(0xFEFF);  // just fits
  EXPECT_EQ(Start({}), 0);
  EXPECT_EQ(Seen::dialogs.size(), 1u);
}

TEST_F(TaskStartTest, EndsWithWhatWasNoted) {
  plat::SetModuleFileNameForTest((dir_ + "/missing.exe").c_str());
  EXPECT_EQ(Start({}), SFX_EXIT_DAMAGED);
  ExpectHeaderCorrupt();

  // The first run has left its state and noted status behind; both must go before the second one
  // starts.
  ReleaseAll();
  StateTestControl(StateTest::kResetState);
  Package package;
  Install(package);
  // A throw that no arming catches any more ends the task with the status
  // noted before it.
  Seen::during_dialog = [] {
    NoteExitStatus(SFX_EXIT_IO_ERROR);
    Throw(2);
  };
  EXPECT_EQ(Start({}), SFX_EXIT_IO_ERROR);
}

}  // namespace
