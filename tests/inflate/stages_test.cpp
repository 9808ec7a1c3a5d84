// The input and output stages in file mode over real files: read pieces and
// the file position, what they report through their table (progress steps,
// the abort question after every write, read and write failures) and when,
// and the in-memory mode's bound.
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
#include "inflate/stage_reports.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/testing/test_host.h"
#include "state/sfx_state.h"
#include "tests/inflate/inflate_support.h"

namespace {

// Every report the stages make, in order, with bytes_done at that moment.
struct Report {
  char kind;  // 'p' progress, 'q' the abort question, 'a' aborted, 'r' read, 'w' write
  uint32_t bytes_done;
  bool operator==(const Report&) const = default;
};
std::vector<Report> reports;
// The question's answer is yes at this question (counted from 1; 0: never).
int abort_at_question = 0;

// A report that ends the run leaves by this throw, as the program's leave by
// its error trap.
struct RunEnded {
  char kind;
};

void Record(char kind) {
  reports.push_back({kind, sfx.bytes_done});
}
[[noreturn]] void End(char kind) {
  Record(kind);
  throw RunEnded{kind};
}

constexpr StageReports kRecording{
    .progress = [] { Record('p'); },
    .poll_abort =
        [] {
          Record('q');
          int asked = 0;
          for (const Report& r : reports) asked += r.kind == 'q';
          return asked == abort_at_question ? 1 : 0;
        },
    .aborted = [] { End('a'); },
    .read_failed = [] { End('r'); },
    .write_failed = [] { End('w'); },
    .out_of_memory = [] { End('m'); },
};

// The kind of report that ended `body`, or 0 when it completed.
template <typename Body>
char EndOf(Body&& body) {
  try {
    body();
    return 0;
  } catch (const RunEnded& ended) {
    return ended.kind;
  }
}

size_t Count(char kind) {
  size_t n = 0;
  for (const Report& r : reports) n += r.kind == kind;
  return n;
}

class Stages : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpBuffers();
    reports.clear();
    abort_at_question = 0;
    InstallStageReports(&kRecording);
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
    InstallStageReports(nullptr);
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

// A read that comes back short ends the run with the read report, once, and
// nothing is asked or written.
TEST_F(Stages, ShortReadIsReportedAsAReadFailure) {
  OpenArchive(NoiseSample(3000), 5000);
  uint16_t cell;
  EXPECT_EQ(EndOf([&] {
              while (NextInputByte(&cell) != 0) {
              }
            }),
            'r');
  EXPECT_EQ(reports, (std::vector<Report>{{'r', 0}}));
  // The walker's own short reads go the same way.
  reports.clear();
  EXPECT_EQ(EndOf([] { ReportReadError(); }), 'r');
  EXPECT_EQ(reports.size(), 1u);
}

// A write that fails ends the run with the write report; no question follows it.
TEST_F(Stages, FailedWriteIsReportedAsAWriteFailure) {
  // A handle open for reading only: every write to it fails.
  sfx.output_handle = FileOpen(path_.c_str(), OPEN_READ);
  ASSERT_GT(sfx.output_handle, 0);
  sfx.output_next = sfx.output_buffer;
  sfx.output_count = 0;
  EXPECT_EQ(EndOf([&] {
              for (int i = 0; i < 2048; ++i) PutOutputByte(static_cast<uint8_t>(i));
            }),
            'w');
  EXPECT_EQ(reports, (std::vector<Report>{{'w', 2048}}));
  // The last, partial piece too.
  reports.clear();
  sfx.output_count = 10;
  EXPECT_EQ(EndOf([] { FinishOutput(); }), 'w');
  EXPECT_EQ(Count('w'), 1u);
}

// Every read (3Fh) and write (40h) with its size, in the order made.
std::vector<std::pair<int, uint16_t>> transfers;

void RecordTransfers(plat::DosRegs& regs) {
  const int function = regs.ax >> 8;
  if (function == 0x3F || function == 0x40) transfers.emplace_back(function, regs.cx);
  plat::HostDosCall(regs);
}

// Progress from zero with `already` bytes gathered into the opened output
// first, and the record of transfers and reports started behind them.
void StartRecording(uint16_t already) {
  sfx.bytes_done = sfx.bytes_at_last_meter = 0;
  for (uint16_t i = 0; i < already; ++i) PutOutputByte(static_cast<uint8_t>(0xA0 + i));
  transfers.clear();
  reports.clear();
}

// What a run through the stages left: its file, its reads and writes, its
// reports, the CRC-32 and the bytes done.
struct Recording {
  Bytes file;
  std::vector<std::pair<int, uint16_t>> transfers;
  std::vector<Report> reports;
  uint32_t crc = 0;
  uint32_t bytes_done = 0;
};

// The record since StartRecording; the caller reads the file back.
Recording TakeRecording() {
  return Recording{{}, transfers, reports, sfx.running_crc, sfx.bytes_done};
}

void ExpectSameRecording(const Recording& actual, const Recording& expected) {
  EXPECT_TRUE(actual.file == expected.file);
  EXPECT_TRUE(actual.transfers == expected.transfers);
  EXPECT_TRUE(actual.reports == expected.reports);
  EXPECT_EQ(actual.crc, expected.crc);
  EXPECT_EQ(actual.bytes_done, expected.bytes_done);
}

// A stored entry copied in runs makes the byte loop's reads and writes, in the
// same order, and the same file, CRC-32 and count of bytes done; whether the
// output starts part-filled or not, and whatever the entry's size against the
// pieces of either stage.
TEST_F(Stages, StoredCopyMatchesTheByteLoop) {
  struct Run {
    Recording recording;
    int32_t position;
  };
  auto run = [&](const Bytes& contents, uint32_t size, uint16_t already, bool in_runs) {
    OpenArchive(contents, size);
    std::string out = path_ + ".stored";
    EXPECT_TRUE(OpenOutput(out.c_str()));
    StartRecording(already);
    plat::DosHandler previous = plat::SetDosHandler(RecordTransfers);
    if (in_runs) {
      PassInputToOutput();
    } else {
      uint16_t cell = 0;
      while (NextInputByte(&cell) == 8) PutOutputByte(static_cast<uint8_t>(cell));
    }
    plat::SetDosHandler(previous);
    FinishOutput();
    Run result{TakeRecording(), FileSeek(sfx.archive_handle, 0, SEEK_FROM_CURRENT)};
    FileClose(sfx.output_handle);
    FileClose(sfx.archive_handle);
    sfx.output_handle = sfx.archive_handle = 0;
    result.recording.file = ReadBack(out);
    std::remove(out.c_str());
    return result;
  };
  for (uint32_t size : {0u, 1u, 2047u, 2048u, 2049u, 5000u, 70001u}) {
    for (uint16_t already : {uint16_t{0}, uint16_t{1000}}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", " << already << " bytes before");
      Bytes contents = NoiseSample(size + 50, size);
      Run bytes = run(contents, size, already, false);
      Run runs = run(contents, size, already, true);
      ExpectSameRecording(runs.recording, bytes.recording);
      EXPECT_EQ(runs.recording.file.size(), size + already);
      EXPECT_EQ(runs.position, static_cast<int32_t>(size));
    }
  }
}

// A write that stops at the k-th call with the disk full (0 bytes written).
int writes_before_full = -1;

void FillDiskAtWrite(plat::DosRegs& regs) {
  if ((regs.ax >> 8) == 0x40 && regs.cx != 0 && writes_before_full >= 0 &&
      writes_before_full-- == 0) {
    transfers.emplace_back(0x40, regs.cx);
    regs.ax = 0;
    regs.carry = 0;
    return;
  }
  RecordTransfers(regs);
}

// Output handed on in blocks (as the decoder's window is) makes the byte
// loop's writes, reports, file, CRC-32 and bytes done, whole pieces included:
// whether the output starts part-filled or not, and when the disk fills at
// one of the pieces.
TEST_F(Stages, BlocksOutMatchTheByteLoop) {
  struct Run {
    Recording recording;
    char ended;
  };
  auto run = [&](const Bytes& data, uint16_t block, uint16_t already, int full_at, bool blocks) {
    std::string out = path_ + ".blocks";
    EXPECT_TRUE(OpenOutput(out.c_str()));
    StartRecording(already);
    writes_before_full = full_at;
    plat::DosHandler previous = plat::SetDosHandler(FillDiskAtWrite);
    char ended = EndOf([&] {
      for (size_t at = 0; at < data.size(); at += block) {
        auto n = static_cast<uint16_t>(std::min<size_t>(block, data.size() - at));
        if (blocks) {
          EXPECT_EQ(CopyToOutput(data.data() + at, n), 0);
        } else {
          for (uint16_t i = 0; i < n; ++i) PutOutputByte(data[at + i]);
        }
      }
      FinishOutput();
    });
    plat::SetDosHandler(previous);
    writes_before_full = -1;
    Run result{TakeRecording(), ended};
    FileClose(sfx.output_handle);
    sfx.output_handle = 0;
    result.recording.file = ReadBack(out);
    std::remove(out.c_str());
    return result;
  };
  const Bytes data = NoiseSample(70000, 70000);
  for (uint16_t block : {uint16_t{32768}, uint16_t{2048}, uint16_t{5000}}) {
    for (uint16_t already : {uint16_t{0}, uint16_t{1000}}) {
      for (int full_at : {-1, 0, 2, 20}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block << ", " << already
                                        << " bytes before, disk full at write " << full_at);
        Run bytes = run(data, block, already, full_at, false);
        Run blocks = run(data, block, already, full_at, true);
        EXPECT_EQ(blocks.ended, full_at < 0 ? 0 : 'w');
        EXPECT_EQ(blocks.ended, bytes.ended);
        ExpectSameRecording(blocks.recording, bytes.recording);
      }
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
  // One question after each of the 49 writes (48 full pieces and the rest),
  // and one progress step at 65536 bytes.
  EXPECT_EQ(Count('q'), data.size() / 2048 + 1);
  EXPECT_EQ(Count('p'), 1u);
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

// Deflated entries of many pieces, from several encodings (whose symbols and
// code lengths meet the pieces' ends at every kind of place): the reads are
// the pieces of 2048 bytes and the rest, in order, and leave the file right
// behind the data; the output and its CRC-32 are the data's.  A file cut
// short inside the data ends the run with the read report, once.
TEST_F(Stages, InflatedEntriesReadTheirPiecesInOrder) {
  const struct {
    const char* name;
    Bytes data;
    ZlibOptions options;
  } cases[] = {
      {"text, level 6", TextSample(150000, 7), {6}},
      {"text, level 1", TextSample(90000, 8), {1}},
      {"text, level 9, a block every 5000 bytes", TextSample(120000, 9), {9, 0, 15, 8, 5000, 5}},
      {"noise and text, stored blocks between",
       [] {
         Bytes mixed = NoiseSample(20000, 3);
         Bytes text = TextSample(30000, 4);
         mixed.insert(mixed.end(), text.begin(), text.end());
         return mixed;
       }(),
       {6}},
      {"fixed blocks", TextSample(60000, 5), {6, 4}},
      {"Huffman codes only", TextSample(60000, 6), {6, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = ZlibDeflate(c.data, c.options);
    const auto size = static_cast<uint32_t>(stream.size());
    ASSERT_GT(size, 3 * 2048u);
    OpenArchive(stream, size);
    std::string out = path_ + ".pieces";
    ASSERT_TRUE(OpenOutput(out.c_str()));
    transfers.clear();
    plat::DosHandler previous = plat::SetDosHandler(RecordTransfers);
    EXPECT_EQ(InflateStream(), 0);
    plat::SetDosHandler(previous);
    FinishOutput();
    std::vector<uint16_t> reads;
    for (const auto& [function, count] : transfers) {
      if (function == 0x3F) reads.push_back(count);
    }
    std::vector<uint16_t> pieces(size / 2048, 2048);
    if (size % 2048 != 0) pieces.push_back(static_cast<uint16_t>(size % 2048));
    EXPECT_EQ(reads, pieces);
    EXPECT_EQ(FileSeek(sfx.archive_handle, 0, SEEK_FROM_CURRENT), static_cast<int32_t>(size));
    EXPECT_EQ(sfx.compressed_left, 0u);
    FileClose(sfx.output_handle);
    sfx.output_handle = 0;
    EXPECT_TRUE(ReadBack(out) == c.data);
    uint32_t crc = 0xFFFFFFFF;
    std::swap(crc, sfx.running_crc);
    UpdateCrc(c.data.data(), c.data.size());
    EXPECT_EQ(sfx.running_crc, crc);
    std::remove(out.c_str());
    FileClose(sfx.archive_handle);
    sfx.archive_handle = 0;

    // The same stream cut 1000 bytes into its third piece.
    reports.clear();
    OpenArchive(Bytes(stream.begin(), stream.begin() + 2 * 2048 + 1000), size);
    ASSERT_TRUE(OpenOutput(out.c_str()));
    EXPECT_EQ(EndOf([] { InflateStream(); }), 'r');
    EXPECT_EQ(Count('r'), 1u);
    FileClose(sfx.output_handle);
    sfx.output_handle = 0;
    std::remove(out.c_str());
    FileClose(sfx.archive_handle);
    sfx.archive_handle = 0;
  }
}

class ProgressSteps : public Stages {
 protected:
  void SetUp() override {
    Stages::SetUp();
    ASSERT_TRUE(OpenOutput((path_ + ".steps").c_str()));
  }
  void TearDown() override {
    Stages::TearDown();
    std::remove((path_ + ".steps").c_str());
  }
  // Flushes full pieces until bytes_done reaches `target`.
  void FlushUntil(uint32_t target) {
    while (sfx.bytes_done < target) {
      sfx.output_count = static_cast<uint16_t>(std::min<uint32_t>(2048, target - sfx.bytes_done));
      FlushOutputBuffer();
    }
  }
  std::vector<uint32_t> Steps() const {
    std::vector<uint32_t> steps;
    for (const Report& r : reports) {
      if (r.kind == 'p') steps.push_back(r.bytes_done);
    }
    return steps;
  }
};

// Progress is reported when bytes_done reaches the last step plus 65536
// (equality included), with bytes_at_last_meter already moved there, and
// before the piece's write and question.
TEST_F(ProgressSteps, EveryFullStepOf65536Bytes) {
  const struct {
    uint32_t start, done;
    std::vector<uint32_t> steps;
  } cases[] = {
      {0, 131072, {65536, 131072}},
      {0, 65535, {}},
      {0, 65536, {65536}},
      {44934464, 45000000, {45000000}},
      {0, 200704, {65536, 131072, 196608}},
      // Near 4 GB the next step would wrap; it is never taken for passed.
      {0xFFFF0000u, 0xFFFFF800u, {}},
  };
  for (const auto& c : cases) {
    reports.clear();
    sfx.bytes_done = sfx.bytes_at_last_meter = c.start;
    FlushUntil(c.done);
    EXPECT_EQ(Steps(), c.steps) << c.start << " " << c.done;
    // The steps are counted whether or not anything is shown.
    EXPECT_EQ((sfx.bytes_done - c.start) / 65536, (sfx.bytes_at_last_meter - c.start) / 65536);
    // Each step comes before the question of its own piece.
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
      if (reports[i].kind == 'p') {
        EXPECT_EQ(reports[i + 1].kind, 'q');
      }
    }
  }
}

TEST_F(ProgressSteps, SmallEntriesGetNone) {
  sfx.bytes_done = sfx.bytes_at_last_meter = 0;
  for (int entry = 0; entry < 100; ++entry) {
    for (int i = 0; i < 2047; ++i) PutOutputByte('x');
    FinishOutput();
    sfx.output_next = sfx.output_buffer;
    sfx.output_count = 0;
  }
  EXPECT_EQ(sfx.bytes_done, 0u);
  EXPECT_EQ(Count('p'), 0u);
  // The last piece of every entry is still followed by the question.
  EXPECT_EQ(Count('q'), 100u);
}

// A yes to the question ends the run right after that write: the piece is in
// the file, and nothing more is written or asked.
TEST_F(ProgressSteps, AbortAnsweredYesEndsTheRunAfterItsWrite) {
  abort_at_question = 3;
  EXPECT_EQ(EndOf([&] {
              for (int i = 0; i < 5 * 2048; ++i) PutOutputByte(static_cast<uint8_t>(i));
            }),
            'a');
  EXPECT_EQ(reports, (std::vector<Report>{{'q', 2048}, {'q', 4096}, {'q', 6144}, {'a', 6144}}));
  FileClose(sfx.output_handle);
  sfx.output_handle = 0;
  EXPECT_EQ(ReadBack(path_ + ".steps").size(), 3u * 2048);
}

// A table without progress and question lets the writes go on; a failure
// whose report returns ends the process rather than the run going on.
TEST_F(ProgressSteps, AbsentReportsAndAReportThatReturns) {
  constexpr StageReports kSilent{};
  InstallStageReports(&kSilent);
  for (int i = 0; i < 70000; ++i) PutOutputByte('y');
  EXPECT_EQ(sfx.bytes_done, 69632u);
  EXPECT_EQ(sfx.bytes_at_last_meter, 65536u);
  constexpr StageReports kReturning{.read_failed = [] {}};
  InstallStageReports(&kReturning);
  EXPECT_DEATH(ReportReadError(), "");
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
  EXPECT_TRUE(reports.empty());
}

}  // namespace
