// The end-record check: the four bytes at eocd_offset must be "PK", 5, 6.
#include "startup_fixture.h"
#include "state/sfx_state.h"
#include "trap/message_table.h"

namespace {

// Installs a good package, then moves the recorded offset or damages the archive and runs start-up
// again. A correct signature gives 0 and no box; a wrong or unreadable one gives 2 and a single
// box saying that the ZIP is damaged. An offset of 0 turns the check off.
class EndRecordTest : public StartupTest {};

TEST_F(EndRecordTest, EndRecordWhereRecordSays) {
  Package package;
  EXPECT_EQ(RunInitExtractor(Install(package)), 0);
  EXPECT_TRUE(Seen::boxes.empty());
}

struct MisplacedCase {
  const char* name;
  int64_t offset;  // eocd_offset relative to the true place...
  bool from_end;   // ...or to the end of the file
  bool absolute;   // ...or the value itself
};

TEST_F(EndRecordTest, MisplacedEndRecordGivesZipDamaged) {
  const MisplacedCase cases[] = {
      {"one before", -1, false, false},
      {"one after", 1, false, false},
      {"two bytes before the end", -2, true, false},  // a short read
      {"past the end", 100, true, false},
      {"wraps to -1", 0xFFFFFFFF, false, true},
      {"beyond 2 GB", 0x80000000, false, true},
  };
  for (const MisplacedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseAll();
    Seen::boxes.clear();
    Package package;
    std::string path = Install(package);
    // For "two bytes before the end" the base is the file's size, so two of the four signature
    // bytes can be read. The sum is made in 64 bits and then cut to 32, so both negative steps and
    // 0xFFFFFFFF come out as meant.
    int64_t base = c.absolute ? 0 : c.from_end ? package.file.size() : package.eocd_offset;
    plat::PutLe32(sfx_record + SFXREC_EOCD_OFFSET, static_cast<uint32_t>(base + c.offset));
    package.stub_crc = false;
    // Without the stub's CRC check, the misplaced offset is the one thing left to fail.
    plat::PutLe32(sfx_record + SFXREC_STUB_CRC, 0);
    EXPECT_EQ(RunInitExtractor(path), 2);
    ExpectOneBox(MessageText(MSG_ZIP_DAMAGED), 0x10);
  }
}

// The changed byte lies in the archive, behind the part the stub's CRC covers, so that check still
// passes.
TEST_F(EndRecordTest, DamagedSignatureGivesZipDamaged) {
  Package package;
  std::string path = Install(package);
  package.file[package.eocd_offset + 3] = 0x07;
  WriteFile("package.exe", package.file);
  EXPECT_EQ(RunInitExtractor(path), 2);
  ExpectOneBox(MessageText(MSG_ZIP_DAMAGED), 0x10);
}

TEST_F(EndRecordTest, NoCheckWithoutOffset) {
  Package package;
  package.end_check = false;
  std::string path = Install(package);
  package.file[package.file.size() - 22] = 'X';  // the end record's signature
  // An end record without a comment is 22 bytes long, so the 'X' replaces the 'P' of its
  // signature.
  WriteFile("package.exe", package.file);
  EXPECT_EQ(RunInitExtractor(path), 0);
  EXPECT_TRUE(Seen::boxes.empty());
}

}  // namespace
