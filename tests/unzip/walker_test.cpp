// The archive walker: record order, the end record and what lies behind it,
// unknown signatures, truncation anywhere, damaged bytes, the archive's start
// offset and the error trap of each run.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "extraction_fixture.h"
#include "format/zip_format.h"
#include "platform/types.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "tests/support/zip_builder.h"

namespace ziptest {
namespace {

using WalkerTest = ExtractionTest;

std::vector<Entry> TwoEntries() {
  return {File("a.txt", "first entry, stored", 0),
          File("b/c.txt", std::string(3000, 'z') + "second entry, deflated")};
}

TEST_F(WalkerTest, AnArchiveOfOnlyTheEndRecordExtractsNothing) {
  EXPECT_EQ(ExtractBytes(Build({})), 0);
  EXPECT_EQ(shown_, "");
  EXPECT_TRUE(EntriesUnder(out_).empty());
}

TEST_F(WalkerTest, RecordsAreTakenInFileOrderWhateverTheirKind) {
  Options options;
  options.comment = "an archive comment PK\x03\x04 that is never read";
  options.trailer = "junk after the end record PK\x01\x02";
  ASSERT_EQ(ExtractBytes(Build(TwoEntries(), options)), 0) << shown_;
  EXPECT_EQ(ReadFileBytes(out_ / "a.txt"), "first entry, stored");
  EXPECT_EQ(ReadFileBytes(out_ / "b/c.txt"), std::string(3000, 'z') + "second entry, deflated");
}

TEST_F(WalkerTest, WithoutAnEndRecordThePackageIsDamaged) {
  Options options;
  options.end_record = false;
  EXPECT_EQ(ExtractBytes(Build(TwoEntries(), options)), 2);
  EXPECT_EQ(shown_, Box(Message(MSG_ZIP_DAMAGED)));
  // The records are walked to the end before anything is written.
  EXPECT_TRUE(EntriesUnder(out_).empty());
}

TEST_F(WalkerTest, UnknownSignaturesStopWithInvalidHeader) {
  const std::string local =
      Build({File("x.txt", "x")}, {.central_directory = false, .end_record = false});
  const std::vector<std::string> signatures = {"PK\x06\x06",
                                               "PK\x06\x07",
                                               "PK\x07\x08",
                                               "PK\x05\x05",
                                               "PK\x03\x03",
                                               std::string("\0\0\0\0", 4),
                                               std::string("MZ\x90\0", 4)};
  for (const std::string& signature : signatures) {
    SCOPED_TRACE(testing::PrintToString(signature));
    fs::remove_all(out_);
    fs::create_directory(out_);
    // Where the archive should start, and behind a good entry.
    EXPECT_EQ(ExtractBytes(signature + std::string(60, '\0')), 2);
    EXPECT_EQ(shown_, Box(Message(MSG_INVALID_HEADER)));
    EXPECT_EQ(ExtractBytes(local + signature + std::string(60, '\0')), 2);
    EXPECT_EQ(shown_, Box(Message(MSG_INVALID_HEADER)));
    EXPECT_FALSE(fs::exists(out_ / "x.txt"));
  }
}

TEST_F(WalkerTest, CentralRecordsBeforeTheLocalOnesAreRefused) {
  // Each central record is matched with the local header in its place of
  // the order: one that comes first has none.
  Options options;
  options.central_first = true;
  EXPECT_EQ(ExtractBytes(Build(TwoEntries(), options)), 2);
  EXPECT_EQ(shown_, Box("a.txt: a central record without a local header"));
  EXPECT_TRUE(EntriesUnder(out_).empty());
}

TEST_F(WalkerTest, TruncationAnywhereIsDamage) {
  // Every cut falls inside a signature, a header, a name or an entry's data;
  // the data stage and the walker both report the file ending before its
  // records do as damage.
  const std::vector<Entry> entries = TwoEntries();
  const std::string archive = Build(entries);
  for (size_t cut = 0; cut < archive.size(); ++cut) {
    SCOPED_TRACE(cut);
    fs::remove_all(out_);
    fs::create_directory(out_);
    ASSERT_EQ(ExtractBytes(archive.substr(0, cut)), 2);
    ASSERT_EQ(shown_, Box(Message(MSG_ZIP_DAMAGED)));
    // Whatever was written is a beginning of its entry's data: the stages
    // write nothing they have not read.
    for (const auto& [name, path] : FilesUnder(out_)) {
      const std::string& expected = name == "a.txt" ? entries[0].data : entries[1].data;
      const std::string got = ReadFileBytes(path);
      ASSERT_EQ(got, expected.substr(0, got.size())) << name;
    }
  }
}

TEST_F(WalkerTest, DamagedBytesNeverEscapeCrashOrHang) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "row " + std::to_string(i * 7) + "\n";
  const std::string archive =
      Build({File("d1/one.txt", text), File("two.bin", std::string(700, '\x7f'), 0),
             File("d1/d2/three.txt", text.substr(100))});
  std::mt19937 random(1951);
  for (int run = 0; run < 400; ++run) {
    std::string damaged = archive;
    for (int flip = 0; flip < 3; ++flip) {
      damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
    }
    SCOPED_TRACE(run);
    fs::remove_all(out_);
    fs::create_directory(out_);
    const int result = ExtractBytes(damaged);
    ASSERT_TRUE(result == 0 || result == 2) << result;
    ExpectNothingOutsideTarget();
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

TEST_F(WalkerTest, TheArchiveStartsAtStubLength) {
  const std::string prefix(1234, 'S');
  plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, static_cast<uint32_t>(prefix.size()));
  ASSERT_EQ(ExtractBytes(prefix + Build(TwoEntries())), 0) << shown_;
  EXPECT_EQ(ReadFileBytes(out_ / "a.txt"), "first entry, stored");

  // Starts that cannot be reached; the last one reads as -1, the failed
  // seek's own result, and must not pass for the position asked for.
  for (uint32_t start : {0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(start);
    fs::remove_all(out_);
    fs::create_directory(out_);
    plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, start);
    EXPECT_EQ(ExtractBytes(Build(TwoEntries())), 2);
    EXPECT_EQ(shown_, Box(Message(MSG_IO_ERROR)));
    EXPECT_TRUE(EntriesUnder(out_).empty());
  }
}

// The whole-archive check: the CRC-32 the package was made with, over every
// byte from the archive's start to the end of the end record's comment.
class ArchiveCheckTest : public WalkerTest {
 protected:
  void Record(const std::string& covered) {
    plat::PutLe32(sfx_record + SFXREC_ARCHIVE_CRC, Crc32(covered));
    plat::PutLe16(sfx_record + SFXREC_ARCHIVE_CHECK, ARCHIVE_CHECK_CRC32);
  }
  void TearDown() override {
    plat::PutLe32(sfx_record + SFXREC_ARCHIVE_CRC, 0);
    plat::PutLe16(sfx_record + SFXREC_ARCHIVE_CHECK, 0);
    WalkerTest::TearDown();
  }
};

TEST_F(ArchiveCheckTest, EveryByteTheWalkReadsOrPassesOverIsCounted) {
  // An entry passed over (its data sought over in a run without the check),
  // a comment, and bytes behind it that no walk reads.
  Options options;
  options.comment = "the package's comment";
  options.trailer = "a signature block appended later";
  std::vector<Entry> entries = TwoEntries();
  entries.insert(entries.begin() + 1, File("../outside.txt", "never written", 0));
  const std::string archive = Build(entries, options);
  const size_t covered = archive.size() - options.trailer.size();
  Record(archive.substr(0, covered));
  ASSERT_EQ(ExtractBytes(archive), 0) << shown_;
  std::string later = archive;
  later[covered] ^= 0x20;
  ASSERT_EQ(ExtractBytes(later), 0) << shown_;

  for (size_t at = 0; at < covered; ++at) {
    SCOPED_TRACE(at);
    fs::remove_all(out_);
    fs::create_directory(out_);
    std::string damaged = archive;
    damaged[at] ^= 0x01;
    ASSERT_EQ(ExtractBytes(damaged), 2);
    ExpectNothingOutsideTarget();
  }
}

TEST_F(ArchiveCheckTest, ANameChangedInItsLocalHeaderIsDamage) {
  // "a.txt" to "a/txt": the entry's own CRC is intact, and its central
  // record tells before anything is written.
  const std::string archive = Build(TwoEntries());
  Record(archive);
  std::string damaged = archive;
  damaged[ZIP_SIGNATURE_SIZE + LOCAL_HEADER_SIZE + 1] = '/';
  sfx.exit_status = 0;
  EXPECT_EQ(ExtractBytes(damaged), 2);
  EXPECT_EQ(shown_, Box("a/txt: the local header and the central record differ (name)"));
  EXPECT_EQ(sfx.exit_status, SFX_EXIT_DAMAGED);
  EXPECT_TRUE(EntriesUnder(out_).empty());
}

TEST_F(WalkerTest, EachRunArmsItsOwnTrap) {
  EXPECT_EQ(ExtractBytes("PK\x09\x09 not an archive"), 2);
  EXPECT_EQ(ExtractBytes(Build(TwoEntries())), 0) << shown_;
  EXPECT_EQ(shown_, "");
  EXPECT_EQ(ExtractBytes("PK\x09\x09 not an archive"), 2);
}

}  // namespace
}  // namespace ziptest
