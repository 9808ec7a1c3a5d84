// The input and output stages in file mode over real files: read pieces and
// the file position, the read and write failures with their messages, the
// Meter's steps and percentages, and the in-memory mode's bound.
#include "inflate/stages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fs/files.h"
#include "inflate/crc32.h"
#include "inflate/inflate.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "startup/error_trap.h"
#include "startup/message_table.h"
#include "startup/sfx_state.h"
#include "tests/inflate/inflate_support.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

namespace {

std::vector<std::pair<plat::WPARAM, plat::LPARAM>> meter_positions;

plat::LRESULT ProbeProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                        plat::LPARAM lParam) {
  if (message == MM_SETPOS) meter_positions.emplace_back(wParam, lParam);
  return plat::DefWindowProc(window, message, wParam, lParam);
}

class Stages : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpBuffers();
    LoadMessageTable();
    plat::lstrcpy(sfx.module_path, "/opt/corvane/package.exe");
    plat::lstrcpy(sfx.entry_name_ansi, "docs/readme.txt");
    char name[] = "/tmp/inflate_stages_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override {
    if (sfx.archive_handle > 0) FileClose(sfx.archive_handle);
    if (sfx.output_handle > 0) FileClose(sfx.output_handle);
    sfx.archive_handle = sfx.output_handle = 0;
    std::remove(path_.c_str());
    plat::LocalFree(sfx.message_block);
    plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, 0);
    ReleaseBuffers();
  }
  void OpenArchive(const Bytes& contents, uint32_t compressed_size) {
    FILE* file = std::fopen(path_.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
    sfx.archive_handle = FileOpen(path_.c_str(), OPEN_READ);
    ASSERT_GT(sfx.archive_handle, 0);
    sfx.compressed_left = compressed_size;
    sfx.input_left = 0;
  }
  bool OpenOutput(const char* name) {
    sfx.output_handle = FileOpen(name, OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE);
    sfx.output_next = sfx.output_buffer;
    sfx.output_count = 0;
    sfx.running_crc = 0xFFFFFFFF;
    return sfx.output_handle > 0;
  }
  Bytes ReadBack(const std::string& name) {
    FILE* file = std::fopen(name.c_str(), "rb");
    Bytes data;
    int c;
    while ((c = std::fgetc(file)) != EOF) data.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return data;
  }
  std::string path_;
};

TEST_F(Stages, ReadPiecesLeaveTheFileRightBehindTheData) {
  for (uint32_t size : {0u, 2048u, 70000u}) {
    Bytes contents = NoiseSample(size + 100, size);
    OpenArchive(contents, size);
    uint16_t cell = 0x1234;
    Bytes got;
    for (;;) {
      int bits = NextInputByte(&cell);
      if (bits == 0) break;
      ASSERT_EQ(bits, 8);
      got.push_back(static_cast<uint8_t>(cell));
      // Reads come in pieces of 2048: the position is at a piece's end.
      int32_t position = FileSeek(sfx.archive_handle, 0, SEEK_FROM_CURRENT);
      ASSERT_EQ(static_cast<uint32_t>(position),
                std::min<uint32_t>(size, static_cast<uint32_t>((got.size() + 2047) / 2048 * 2048)));
    }
    EXPECT_EQ(got.size(), size);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), contents.begin()));
    // Asking again reads nothing and leaves the cell alone.
    cell = 0x1234;
    EXPECT_EQ(NextInputByte(&cell), 0);
    EXPECT_EQ(cell, 0x1234);
    EXPECT_EQ(FileSeek(sfx.archive_handle, 0, SEEK_FROM_CURRENT), static_cast<int32_t>(size));
    EXPECT_EQ(sfx.compressed_left, 0u);
    FileClose(sfx.archive_handle);
    sfx.archive_handle = 0;
  }
}

TEST_F(Stages, ShortReadNamesTheProgramsOwnFile) {
  OpenArchive(NoiseSample(3000), 5000);
  uint16_t cell;
  int thrown = Catch([&] {
    while (NextInputByte(&cell) != 0) {
    }
  });
  EXPECT_EQ(thrown, 2);
  char expected[600];
  plat::wsprintf(expected, MessageText(MSG_READ_ERROR), sfx.module_path);
  EXPECT_STREQ(sfx.message_scratch, expected);
  EXPECT_NE(std::strstr(sfx.message_scratch, "/opt/corvane/package.exe"), nullptr);
}

TEST_F(Stages, FailedWriteNamesTheEntry) {
  // A handle open for reading only: every write to it fails.
  sfx.output_handle = FileOpen(path_.c_str(), OPEN_READ);
  ASSERT_GT(sfx.output_handle, 0);
  sfx.output_next = sfx.output_buffer;
  sfx.output_count = 0;
  int thrown = Catch([&] {
    for (int i = 0; i < 2048; ++i) PutOutputByte(static_cast<uint8_t>(i));
  });
  EXPECT_EQ(thrown, 2);
  char expected[600];
  plat::wsprintf(expected, MessageText(MSG_WRITE_ERROR), sfx.entry_name_ansi);
  EXPECT_STREQ(sfx.message_scratch, expected);
  EXPECT_NE(std::strstr(sfx.message_scratch, "docs/readme.txt"), nullptr);
}

// Every read (3Fh) and write (40h) with its size, in the order made.
std::vector<std::pair<int, uint16_t>> transfers;

void RecordTransfers(plat::DosRegs& regs) {
  const int function = regs.ax >> 8;
  if (function == 0x3F || function == 0x40) transfers.emplace_back(function, regs.cx);
  plat::HostDosCall(regs);
}

// A stored entry copied in runs makes the byte loop's reads and writes, in the
// same order, and the same file, CRC-32 and count of bytes done; whether the
// output starts part-filled or not, and whatever the entry's size against the
// pieces of either stage.
TEST_F(Stages, StoredCopyMatchesTheByteLoop) {
  struct Run {
    Bytes file;
    std::vector<std::pair<int, uint16_t>> transfers;
    uint32_t crc, bytes_done;
    int32_t position;
  };
  auto run = [&](const Bytes& contents, uint32_t size, uint16_t already, bool in_runs) {
    OpenArchive(contents, size);
    std::string out = path_ + ".stored";
    EXPECT_TRUE(OpenOutput(out.c_str()));
    sfx.bytes_done = 0;
    for (uint16_t i = 0; i < already; ++i) PutOutputByte(static_cast<uint8_t>(0xA0 + i));
    transfers.clear();
    plat::DosHandler previous = plat::SetDosHandler(RecordTransfers);
    if (in_runs) {
      PassInputToOutput();
    } else {
      uint16_t cell = 0;
      while (NextInputByte(&cell) == 8) PutOutputByte(static_cast<uint8_t>(cell));
    }
    plat::SetDosHandler(previous);
    FinishOutput();
    Run result{{},
               transfers,
               sfx.running_crc,
               sfx.bytes_done,
               FileSeek(sfx.archive_handle, 0, SEEK_FROM_CURRENT)};
    FileClose(sfx.output_handle);
    FileClose(sfx.archive_handle);
    sfx.output_handle = sfx.archive_handle = 0;
    result.file = ReadBack(out);
    std::remove(out.c_str());
    return result;
  };
  for (uint32_t size : {0u, 1u, 2047u, 2048u, 2049u, 5000u, 70001u}) {
    for (uint16_t already : {uint16_t{0}, uint16_t{1000}}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", " << already << " bytes before");
      Bytes contents = NoiseSample(size + 50, size);
      Run bytes = run(contents, size, already, false);
      Run runs = run(contents, size, already, true);
      EXPECT_TRUE(runs.file == bytes.file);
      EXPECT_EQ(runs.file.size(), size + already);
      EXPECT_TRUE(runs.transfers == bytes.transfers);
      EXPECT_EQ(runs.crc, bytes.crc);
      EXPECT_EQ(runs.bytes_done, bytes.bytes_done);
      EXPECT_EQ(runs.position, static_cast<int32_t>(size));
    }
  }
}

// A deflated entry in file mode: every byte written once, CRC-32 over all of
// it, bytes_done counting full pieces only.
TEST_F(Stages, InflatedEntryIsWrittenWithItsCrc) {
  Bytes data = TextSample(100000, 4);
  Bytes stream = ZlibDeflate(data, {6});
  OpenArchive(stream, static_cast<uint32_t>(stream.size()));
  std::string out = path_ + ".out";
  ASSERT_TRUE(OpenOutput(out.c_str()));
  EXPECT_EQ(InflateStream(), 0);
  FinishOutput();
  FileClose(sfx.output_handle);
  sfx.output_handle = 0;
  EXPECT_TRUE(ReadBack(out) == data);
  uint32_t crc = 0xFFFFFFFF;
  std::swap(crc, sfx.running_crc);
  UpdateCrc(data.data(), data.size());
  EXPECT_EQ(sfx.running_crc, crc);
  EXPECT_EQ(sfx.bytes_done, data.size() / 2048 * 2048);
  std::remove(out.c_str());
}

class MeterSteps : public Stages {
 protected:
  void SetUp() override {
    Stages::SetUp();
    plat::WNDCLASS wc{};
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = "InflateMeterProbe";
    plat::RegisterClass(&wc);
    sfx.dialog_window = plat::CreateWindow("InflateMeterProbe", "", plat::WS_POPUP, 0, 0, 100, 100,
                                           0, 0, 0, nullptr);
    plat::CreateWindow("InflateMeterProbe", "", plat::WS_CHILD, 0, 0, 10, 10, sfx.dialog_window,
                       IDC_METER, 0, nullptr);
    meter_positions.clear();
    sfx.meter_shown = 1;
    ASSERT_TRUE(OpenOutput((path_ + ".meter").c_str()));
  }
  void TearDown() override {
    plat::DestroyWindow(sfx.dialog_window);
    plat::UnregisterClass("InflateMeterProbe", 0);
    Stages::TearDown();
    std::remove((path_ + ".meter").c_str());
  }
  // Flushes full pieces until bytes_done reaches `target`.
  void FlushUntil(uint32_t target) {
    while (sfx.bytes_done < target) {
      sfx.output_count = static_cast<uint16_t>(std::min<uint32_t>(2048, target - sfx.bytes_done));
      FlushOutputBuffer();
    }
  }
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
  EXPECT_EQ(sfx.bytes_at_last_meter, 196608u);
  sfx.meter_shown = 1;
  sfx.bytes_done = sfx.bytes_at_last_meter = 0;
  for (int entry = 0; entry < 100; ++entry) {
    for (int i = 0; i < 2047; ++i) PutOutputByte('x');
    FinishOutput();
    sfx.output_next = sfx.output_buffer;
    sfx.output_count = 0;
  }
  EXPECT_EQ(sfx.bytes_done, 0u);
  EXPECT_TRUE(meter_positions.empty());
}

// In-memory mode: no file, no CRC, no progress; the inflated bytes land
// contiguously and never past output_end.
TEST_F(Stages, InMemoryModeTouchesNothingElse) {
  Bytes data = TextSample(3128, 8);
  Bytes stream = ZlibDeflate(data, {9});
  sfx.running_crc = 0x01020304;
  sfx.bytes_done = 77;
  DecodeRun run = RunInMemory(&InflateStream, stream, data.size());
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(run.output == data);
  EXPECT_EQ(sfx.running_crc, 0x01020304u);
  EXPECT_EQ(sfx.bytes_done, 77u);
  DecodeRun short_block = RunInMemory(&InflateStream, stream, 3000);
  EXPECT_EQ(short_block.result, 1);
  EXPECT_EQ(short_block.output.size(), 3000u);
}

}  // namespace
