// What an extraction run makes of the stages' reports: a short read names the
// program's own file (MSG_READ_ERROR), a failed write the entry, a
// table that cannot be allocated says so, each shown once and thrown as 2; a
// confirmed abort is thrown as 2 without a message; the display is asked
// after every write and told of each step, and without one nothing is asked.
#include "unzip/extraction_reports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "extraction_fixture.h"
#include "fs/files.h"
#include "inflate/stage_reports.h"
#include "inflate/stages.h"
#include "platform/strings.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "ui/extraction_display.h"

namespace ziptest {
namespace {

int questions = 0, steps = 0, statuses = 0;
int answer = 0;

constexpr ExtractionDisplay kCounting{
    .show_status = [] { ++statuses; },
    .advance_meter = [] { ++steps; },
    .poll_abort =
        [] {
          ++questions;
          return answer;
        },
};

class ExtractionReportsTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    questions = steps = statuses = answer = 0;
    InstallExtractionReports();
    InstallExtractionDisplay(&kCounting);
    plat::lstrcpy(sfx.module_path, "/opt/corvane/package.exe");
    plat::lstrcpy(sfx.entry_name_ansi, "docs/readme.txt");
    path_ = (root_ / "data").string();
  }
  void TearDown() override {
    ShowExtractionInDialog();
    if (sfx.archive_handle > 0) FileClose(sfx.archive_handle);
    if (sfx.output_handle > 0) FileClose(sfx.output_handle);
    sfx.archive_handle = sfx.output_handle = 0;
    ExtractionTest::TearDown();
  }
  // Runs `body` under the trap with the boxes captured into shown_.
  template <typename Body>
  int Trapped(Body&& body) {
    testing::internal::CaptureStderr();
    const int thrown = Catch(body);
    shown_ = testing::internal::GetCapturedStderr();
    return thrown;
  }
  void OpenOutput(int mode) {
    sfx.output_handle = FileOpen(path_.c_str(), mode);
    ASSERT_GT(sfx.output_handle, 0);
    sfx.output_next = sfx.output_buffer;
    sfx.output_count = 0;
  }
  std::string path_;
};

TEST_F(ExtractionReportsTest, ReadsOfTheProgramsOwnFile) {
  // A read that comes back short meets the file's end: the package is shorter
  // than its records say, which is damage.  A read the host refuses is a read
  // error naming the program's own file.
  struct Case {
    const char* what;
    uint16_t mode;
    std::string shown;
    int status;
  };
  const Case cases[] = {
      {"short", OPEN_READ, Message(MSG_ZIP_DAMAGED), SFX_EXIT_DAMAGED},
      {"refused", OPEN_WRITE, Message(MSG_READ_ERROR, "/opt/corvane/package.exe"),
       SFX_EXIT_IO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sfx.exit_status = 0;
    WriteFileBytes(path_, std::string(3000, 'z'));
    sfx.archive_handle = FileOpen(path_.c_str(), c.mode);
    ASSERT_GT(sfx.archive_handle, 0);
    sfx.compressed_left = 5000;
    sfx.input_left = 0;
    uint16_t cell;
    EXPECT_EQ(Trapped([&] {
                while (NextInputByte(&cell) != 0) {
                }
              }),
              2);
    EXPECT_EQ(shown_, Box(c.shown));
    EXPECT_EQ(sfx.exit_status, c.status);
    FileClose(sfx.archive_handle);
    sfx.archive_handle = 0;
  }
}

TEST_F(ExtractionReportsTest, FailedWriteNamesTheEntry) {
  WriteFileBytes(path_, "");
  // A handle open for reading only: every write to it fails.
  OpenOutput(OPEN_READ);
  EXPECT_EQ(Trapped([] {
              for (int i = 0; i < 2048; ++i) PutOutputByte(static_cast<uint8_t>(i));
            }),
            2);
  EXPECT_EQ(std::string(sfx.message_scratch), Message(MSG_WRITE_ERROR, "docs/readme.txt"));
  EXPECT_EQ(shown_, Box(Message(MSG_WRITE_ERROR, "docs/readme.txt")));
  EXPECT_EQ(questions, 0);
}

TEST_F(ExtractionReportsTest, TableThatCannotBeAllocatedSaysSo) {
  EXPECT_EQ(Trapped([] { ReportOutOfMemory(); }), 2);
  EXPECT_EQ(shown_, Box("not enough memory"));
}

TEST_F(ExtractionReportsTest, DisplayIsAskedAfterEveryWriteAndToldOfEachStep) {
  OpenOutput(OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE);
  for (int i = 0; i < 70000; ++i) PutOutputByte('x');
  FinishOutput();
  EXPECT_EQ(questions, 35);  // 34 full pieces and the rest
  EXPECT_EQ(steps, 1);
  // A yes ends the run at the next write, through the trap, without a box.
  answer = 1;
  EXPECT_EQ(Trapped([] {
              for (int i = 0; i < 2048; ++i) PutOutputByte('x');
            }),
            2);
  EXPECT_EQ(shown_, "");
  EXPECT_EQ(questions, 36);
}

TEST_F(ExtractionReportsTest, WithoutADisplayNothingIsAskedOrShown) {
  InstallExtractionDisplay(nullptr);
  OpenOutput(OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE);
  for (int i = 0; i < 70000; ++i) PutOutputByte('x');
  FinishOutput();
  ReportEntryStatus();
  EXPECT_EQ(questions + steps + statuses, 0);
  EXPECT_EQ(sfx.bytes_at_last_meter, 65536u);
}

// A whole run shows each entry's status once, as its data starts.
TEST_F(ExtractionReportsTest, RunShowsEachEntrysStatus) {
  const fs::path archive = root_ / "two.zip";
  ASSERT_EQ(Shell("cd " + Quoted(root_) + " && printf a > a.txt && printf b > b.txt && zip -q " +
                  Quoted(archive) + " a.txt b.txt"),
            0);
  EXPECT_EQ(ExtractFile(archive), 0);
  EXPECT_EQ(statuses, 2);
  EXPECT_EQ(questions, 2);  // one write each
}

}  // namespace
}  // namespace ziptest
