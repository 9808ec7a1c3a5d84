// VerifyStub: the CRC-32 over the stub and its ConfigBlock, read in pieces,
// with the record found by the first occurrence of its signature.
#include <cstring>
#include <fstream>
#include <iterator>

#include "fs/files.h"
#include "inflate/crc32.h"
#include "platform/memory.h"
#include "platform/testing/test_host.h"
#include "startup/startup.h"
#include "startup_fixture.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"

namespace {

class VerifyStubTest : public StartupTest {
 protected:
  // Start-up builds the CRC table before it checks the stub.
  void SetUp() override {
    StartupTest::SetUp();
    BuildCrcTable();
  }
  Package MakePackage() {
    Package package;
    package.config = RawDeflate(ConfigContent({"about", "setup.exe", "", "A package."}));
    return package;
  }
};

TEST_F(VerifyStubTest, IntactPackagePasses) {
  Package package = MakePackage();
  EXPECT_EQ(RunInitExtractor(Install(package)), 0);
  EXPECT_TRUE(Seen::boxes.empty());
  EXPECT_NE(sfx.archive_handle, 0);
}

// One changed byte anywhere in the covered bytes, outside stub_crc itself.
TEST_F(VerifyStubTest, AnyChangedCoveredByteIsCaught) {
  Package probe = MakePackage();
  probe.zip = MakeZip(dir_);
  probe.Build();
  const size_t record = probe.record_at;
  const size_t places[] = {0,
                           record - 1,
                           record,  // the signature's first byte
                           record + SFXREC_OPTIONS,
                           record + SFXREC_SIZE,
                           probe.image_size - 1,
                           probe.config_offset,  // the ConfigBlock
                           probe.stub_length - 1};
  for (size_t place : places) {
    SCOPED_TRACE("changed byte at " + std::to_string(place));
    ReleaseAll();
    Seen::boxes.clear();
    Package package = MakePackage();
    std::string path = Install(package);
    package.file[place] ^= 0x40;
    WriteFile("package.exe", package.file);
    EXPECT_EQ(RunInitExtractor(path), 2);
    ExpectHeaderCorrupt();
  }
}

TEST_F(VerifyStubTest, NoCheckWithoutStubCrc) {
  Package package = MakePackage();
  package.stub_crc = false;
  std::string path = Install(package);
  package.file[10] ^= 0xFF;  // damage in the image goes unnoticed
  WriteFile("package.exe", package.file);
  EXPECT_EQ(RunInitExtractor(path), 0);
  EXPECT_TRUE(Seen::boxes.empty());
}

TEST_F(VerifyStubTest, ChangeInsideZipIsNotCovered) {
  Package package = MakePackage();
  std::string path = Install(package);
  package.file[package.stub_length + 40] ^= 0x01;  // inside the first entry's data
  WriteFile("package.exe", package.file);
  EXPECT_EQ(RunInitExtractor(path), 0);
  EXPECT_TRUE(Seen::boxes.empty());
}

// The earlier copy of the signature is taken as the record's place.
TEST_F(VerifyStubTest, FirstSignatureCounts) {
  const Bytes signature = SignatureBytes();
  Package package = MakePackage();
  std::string path = Install(package);
  std::memcpy(package.file.data() + 100, signature.data(), signature.size());
  package.Reseal(package.record_at + SFXREC_STUB_CRC);
  WriteFile("package.exe", package.file);
  EXPECT_EQ(RunInitExtractor(path), 2) << "CRC made with the record's own field zeroed";
  ExpectHeaderCorrupt();

  ReleaseAll();
  Seen::boxes.clear();
  // Only a CRC that leaves the record's own field out of the file can be
  // made this way: the stub zeroes the earlier copy's bytes instead.
  plat::PutLe32(package.file.data() + package.record_at + SFXREC_STUB_CRC, 0);
  package.Reseal(100 + SFXREC_STUB_CRC, false);
  WriteFile("package.exe", package.file);
  EXPECT_EQ(RunInitExtractor(path), 0) << "CRC made the way the stub finds the record";
  EXPECT_TRUE(Seen::boxes.empty());
}

// Stubs above 64 KB are checked whole; the signature may straddle a piece.
TEST_F(VerifyStubTest, LargeStubCheckedInPieces) {
  const size_t record_places[] = {32768 - 3, 32768 - 8, 32768, 70000};
  for (size_t record_at : record_places) {
    SCOPED_TRACE("record at " + std::to_string(record_at));
    ReleaseAll();
    Seen::boxes.clear();
    Package package = MakePackage();
    package.image_size = 100000;
    package.record_at = record_at;
    std::string path = Install(package);
    EXPECT_EQ(RunInitExtractor(path), 0);
    EXPECT_TRUE(Seen::boxes.empty());

    ReleaseAll();
    package.file[90000] ^= 0x08;  // beyond the first 64 KB
    WriteFile("package.exe", package.file);
    EXPECT_EQ(RunInitExtractor(path), 2);
    ExpectHeaderCorrupt();
  }
}

TEST_F(VerifyStubTest, SignatureMissingFromFile) {
  Package package = MakePackage();
  std::string path = Install(package);
  package.file[package.record_at + 3] ^= 0x10;
  WriteFile("package.exe", package.file);
  EXPECT_EQ(RunInitExtractor(path), 2);
  ExpectHeaderCorrupt();
}

struct LengthCase {
  const char* name;
  int64_t value;
  bool absolute;  // value is the length itself, else added to the file's size
};

TEST_F(VerifyStubTest, StubLengthOutOfRange) {
  const LengthCase cases[] = {{"zero", 0, true},
                              {"seven", 7, true},
                              {"one past the end", 1, false},
                              {"far past the end", 1 << 20, false}};
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseAll();
    Seen::boxes.clear();
    Package package = MakePackage();
    std::string path = Install(package);
    uint32_t length = c.absolute ? static_cast<uint32_t>(c.value)
                                 : static_cast<uint32_t>(package.file.size() + c.value);
    plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, length);
    plat::PutLe32(sfx_record + SFXREC_STUB_CRC, 0x12345678);
    EXPECT_EQ(RunInitExtractor(path), 2);
    ExpectHeaderCorrupt();
  }
}

TEST_F(VerifyStubTest, OwnFileMissing) {
  EXPECT_EQ(RunInitExtractor(dir_ + "/no-such-file.exe"), 2);
  ExpectHeaderCorrupt();
  EXPECT_EQ(sfx.archive_handle, 0);
}

// VerifyStub's own block cannot be had: the same box, and nothing leaks.
TEST_F(VerifyStubTest, PieceBlockNotAvailable) {
  Package package = MakePackage();
  std::string path = Install(package);
  sfx.archive_handle = FileOpen(path.c_str(), OPEN_READ);
  ASSERT_GT(sfx.archive_handle, 0);
  plat::SetAllocFailure(0);
  int thrown = Catch([] { VerifyStub(sfx_record, StubCrc(), StubLength()); });
  plat::SetAllocFailure(-1);
  EXPECT_EQ(thrown, 2);
  ExpectHeaderCorrupt();
}

TEST_F(VerifyStubTest, LeavesStubCrcInRunningCrc) {
  Package package = MakePackage();
  std::string path = Install(package);
  sfx.archive_handle = FileOpen(path.c_str(), OPEN_READ);
  ASSERT_GT(sfx.archive_handle, 0);
  ASSERT_EQ(Catch([] { VerifyStub(sfx_record, StubCrc(), StubLength()); }), 0);
  EXPECT_EQ(sfx.running_crc, StubCrc());
}

// The packaging tool finds the record by its signature, which must therefore
// occur exactly once in each built stub.
TEST(StubImageTest, SignatureOccursOnceInBuiltStub) {
  for (const char* stub : {SFX_STUB_PATH, SFX_TEST_STUB_PATH}) {
    std::ifstream in(stub, std::ios::binary);
    ASSERT_TRUE(in) << stub;
    Bytes image(std::istreambuf_iterator<char>(in), {});
    Bytes signature = SignatureBytes();
    int found = 0;
    for (size_t i = 0; i + signature.size() <= image.size(); ++i) {
      if (std::memcmp(image.data() + i, signature.data(), signature.size()) == 0) ++found;
    }
    EXPECT_EQ(found, 1) << stub;
  }
}

}  // namespace
