// The dialog as the display of an extraction run, driven by the output stage:
// the Meter's position at each 65536-byte step (the share of total_size done,
// never computed without a total, sent even above 100), nothing while the
// Meter is hidden or for entries below a piece, and the status line set only
// while the Meter does not paint the text itself.
#include "ui/extraction_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fs/files.h"
#include "inflate/stages.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "tests/support/stub_state.h"
#include "trap/message_table.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/status_line.h"
#include "unzip/extraction_reports.h"

namespace {

// Runs the output stage against a real temporary file and probe windows, and checks what reaches
// the Meter and the status line. The fixture puts the windows and the file handle into sfx; each
// test then sets the counters there and flushes or reports. ProbeProc is a plain function without
// access to the fixture, so the positions it sees are collected in this vector, which has to be
// cleared before each measurement.
std::vector<std::pair<plat::WPARAM, plat::LPARAM>> meter_positions;

// Every message still goes on to DefWindowProc, which keeps the window text, so the status line
// can be read back later.
plat::LRESULT ProbeProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                        plat::LPARAM lParam) {
  if (message == MM_SETPOS) meter_positions.emplace_back(wParam, lParam);
  return plat::DefWindowProc(window, message, wParam, lParam);
}

class MeterSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::StartLikeTheStub();
    InstallExtractionReports();
    ShowExtractionInDialog();
    plat::WNDCLASS wc{};
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = "DisplayMeterProbe";
    plat::RegisterClass(&wc);
    sfx.dialog_window = plat::CreateWindow("DisplayMeterProbe", "", plat::WS_POPUP, 0, 0, 100, 100,
                                           0, 0, 0, nullptr);
    plat::CreateWindow("DisplayMeterProbe", "", plat::WS_CHILD, 0, 0, 10, 10, sfx.dialog_window,
                       IDC_METER, 0, nullptr);
    plat::CreateWindow("DisplayMeterProbe", "", plat::WS_CHILD, 0, 0, 10, 10, sfx.dialog_window,
                       IDC_STATUS, 0, nullptr);
    meter_positions.clear();
    sfx.meter_shown = 1;
    char name[] = "/tmp/display_meter_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // mkstemp only reserves a unique name; the output stage needs a handle from FileOpen, so the
    // file is opened again below.
    close(fd);
    path_ = name;
    sfx.output_handle = FileOpen(name, OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE);
    ASSERT_GT(sfx.output_handle, 0);
    sfx.output_next = sfx.output_buffer;
    sfx.output_count = 0;
  }
  void TearDown() override {
    FileClose(sfx.output_handle);
    sfx.output_handle = 0;
    std::remove(path_.c_str());
    // Destroying the parent takes both child windows with it, and no window of the class may be
    // left when it is unregistered.
    plat::DestroyWindow(sfx.dialog_window);
    sfx.dialog_window = 0;
    sfx.meter_shown = 0;
    plat::UnregisterClass("DisplayMeterProbe", 0);
    plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, 0);
  }
  // Flushes full pieces until bytes_done reaches `target`.
  void FlushUntil(uint32_t target) {
    // Only the count is set, since the bytes written don't matter. The last piece may be short:
    // for 65535, 31 pieces of 2048 and one of 2047. The loop ends only because each flush advances
    // bytes_done.
    while (sfx.bytes_done < target) {
      sfx.output_count = static_cast<uint16_t>(std::min<uint32_t>(2048, target - sfx.bytes_done));
      FlushOutputBuffer();
    }
  }
  std::string path_;
};

TEST_F(MeterSteps, PercentageRule) {
  const struct {
    uint32_t total, start, done;
    std::vector<plat::WPARAM> sent;
  } cases[] = {
      {200000, 0, 131072, {32, 65}},
      {200000, 0, 65535, {}},
      {200000, 0, 65536, {32}},
      {50000000, 44934464, 45000000, {90}},
      {100000, 0, 200704, {65, 131, 196}},  // above 100, sent unchanged
      {0, 0, 131072, {}},                   // no progress display
  };
  for (const auto& c : cases) {
    plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, c.total);
    meter_positions.clear();
    // Equal counters mean no part of a step is carried over from the case before.
    sfx.bytes_done = sfx.bytes_at_last_meter = c.start;
    FlushUntil(c.done);
    std::vector<plat::WPARAM> sent;
    for (auto& [wparam, lparam] : meter_positions) {
      sent.push_back(wparam);
      EXPECT_EQ(lparam, 0);
    }
    EXPECT_EQ(sent, c.sent) << c.total << " " << c.done;
    // The steps are counted whether or not anything is shown.
    EXPECT_EQ((sfx.bytes_done - c.start) / 65536, (sfx.bytes_at_last_meter - c.start) / 65536);
  }
}

TEST_F(MeterSteps, HiddenMeterAndSmallEntriesGetNothing) {
  plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, 1000);
  sfx.meter_shown = 0;
  FlushUntil(200000);
  EXPECT_TRUE(meter_positions.empty());
  // 196608 is 3 * 65536, the last step before 200000; the remaining 3392 bytes don't complete
  // another.
  EXPECT_EQ(sfx.bytes_at_last_meter, 196608u);
  sfx.meter_shown = 1;
  sfx.bytes_done = sfx.bytes_at_last_meter = 0;
  for (int entry = 0; entry < 100; ++entry) {
    // One byte short of a 2048-byte piece, so the buffer never fills. Though 100 entries add up to
    // 204700 bytes, none of them counts towards bytes_done.
    for (int i = 0; i < 2047; ++i) PutOutputByte('x');
    FinishOutput();
    sfx.output_next = sfx.output_buffer;
    sfx.output_count = 0;
  }
  EXPECT_EQ(sfx.bytes_done, 0u);
  EXPECT_TRUE(meter_positions.empty());
}

TEST_F(MeterSteps, StatusLineOnlyWhileTheMeterIsHidden) {
  plat::lstrcpy(sfx.entry_name_ansi, "C:\\T\\docs\\read me.txt");
  char expected[STATUS_TEXT_SIZE];
  plat::wsprintf(expected, MessageText(MSG_UNZIPPING), "read me.txt");
  char text[STATUS_TEXT_SIZE] = "";
  // A marker text: finding it unchanged shows that the first report wrote nothing.
  plat::SetDlgItemText(sfx.dialog_window, IDC_STATUS, "before");
  ReportEntryStatus();
  plat::GetDlgItemText(sfx.dialog_window, IDC_STATUS, text, sizeof text);
  EXPECT_STREQ(text, "before");
  sfx.meter_shown = 0;
  ReportEntryStatus();
  plat::GetDlgItemText(sfx.dialog_window, IDC_STATUS, text, sizeof text);
  EXPECT_STREQ(text, expected);
}

}  // namespace
