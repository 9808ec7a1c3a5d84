// Entry extraction over hand-made archives: hostile and odd names, methods,
// CRC-32, sizes that lie, data descriptors, long names, dates and permission
// bits.  Every archive is extracted with RunExtraction into a fresh folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "extraction_fixture.h"
#include "platform/dos.h"
#include "platform/testing/dos_faults.h"
#include "platform/testing/test_host.h"
#include "state/sfx_state.h"
#include "tests/support/zip_builder.h"
#include "trap/message_table.h"
#include "unzip/extract.h"

namespace ziptest {
namespace {

using EntryTest = ExtractionTest;

std::string Text(size_t size, char seed = 'a') {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) {
    text += "line " + std::to_string(i) + " of " + seed + "\n";
  }
  text.resize(size);
  return text;
}

// MSG_BAD_CRC built with the host's formatter, so the platform's %08lx is
// checked against an independent rendering: lower case, 8 digits.
std::string CrcMessage(const std::string& path, uint32_t computed, uint32_t stored) {
  std::string format = MessageText(MSG_BAD_CRC);
  // The host's long may be wider than the uint32_t values passed below, so the l is taken out of
  // each conversion. Every round removes one match of five characters, which is what ends the
  // loop.
  for (size_t at; (at = format.find("%08lx")) != std::string::npos;) format.replace(at, 5, "%08x");
  char text[1200];
  std::snprintf(text, sizeof text, format.c_str(), path.c_str(), computed, stored);
  return text;
}

// An entry made on Unix with the bits `mode` in its central record.
Entry UnixEntry(const std::string& name, uint32_t mode, const std::string& data) {
  Entry entry = File(name, data);
  entry.made_by = kMadeByUnix;
  entry.external_attributes = UnixAttributes(mode);
  return entry;
}

// lstat looks at a link itself and does not follow it. The mask drops the file type but keeps
// setuid, setgid and sticky, so a test notices if one of them survives. If the call fails, the
// failure is recorded and 0 is returned.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Unlike ModeOf this follows links, and it gives whole seconds, which is enough for DOS times with
// their steps of two seconds.
time_t MtimeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mtime;
}

// The DOS date and time as local time, worked out here on its own.
time_t DosLocalTime(uint16_t date, uint16_t time) {
  std::tm fields{};
  // DOS years count from 1980 and tm_year from 1900, hence the 80. For 0x5A94 the fields are 45, 4
  // and 20, which is 20 April 2025; for the time 0x7A2C they are 15, 17 and 12, which is 15:17:24
  // once the seconds are doubled.
  fields.tm_year = ((date >> 9) & 0x7F) + 80;
  fields.tm_mon = ((date >> 5) & 0x0F) - 1;
  fields.tm_mday = date & 0x1F;
  fields.tm_hour = (time >> 11) & 0x1F;
  fields.tm_min = (time >> 5) & 0x3F;
  fields.tm_sec = (time & 0x1F) * 2;
  // With -1 mktime works out itself whether daylight saving time applies on that date. It also
  // carries fields that are out of range, so 31 September becomes 1 October.
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

TEST_F(EntryTest, HostileNamesStayInsideTheTargetFolder) {
  // The five names with a ".." part are passed over, even "dots/../x.txt", which would end up
  // inside the folder. The other ten are written, among them "...", which is an ordinary name.
  const std::vector<std::string> names = {"../evil1.txt",     "a/../../evil2.txt",
                                          "..\\evil3.txt",    "a\\..\\..\\evil4.txt",
                                          "/abs.txt",         "\\rooted.txt",
                                          "//twice.txt",      "dir\\sub\\back.txt",
                                          "mixed/sub\\x.txt", "ctl\x01\x1f.txt",
                                          "colon:name.txt",   "star*name.txt",
                                          "dots/../x.txt",    "...",
                                          ".hidden"};
  std::vector<Entry> entries;
  // The data carries the stored name, so the content of a file tells which entry wrote it after
  // its name was changed.
  for (const std::string& name : names) entries.push_back(File(name, "data of " + name));
  // This entry comes last to show that passing over an entry does not end the walk.
  entries.push_back(File("last.txt", "the walk went on"));
  ASSERT_EQ(ExtractBytes(Build(entries)), 0) << shown_;
  EXPECT_EQ(shown_, "");
  const std::set<std::string> expected = {"abs.txt",
                                          "rooted.txt",
                                          "twice.txt",
                                          "dir",
                                          "dir/sub",
                                          "dir/sub/back.txt",
                                          "mixed",
                                          "mixed/sub",
                                          "mixed/sub/x.txt",
                                          "ctl\x01\x1f.txt",
                                          "colon:name.txt",
                                          "star*name.txt",
                                          "...",
                                          ".hidden",
                                          "last.txt"};
  // Folders are part of the comparison, so an "a" or "dots" made for an entry that is then passed
  // over would fail here.
  EXPECT_EQ(EntriesUnder(out_), expected);
  // Leading slashes and backslashes are dropped, so a rooted name lands under the target folder.
  EXPECT_EQ(ReadFileBytes(out_ / "abs.txt"), "data of /abs.txt");
  // A backslash in a stored name separates folders just as a slash does.
  EXPECT_EQ(ReadFileBytes(out_ / "dir/sub/back.txt"), "data of dir\\sub\\back.txt");
  EXPECT_EQ(ReadFileBytes(out_ / "last.txt"), "the walk went on");
  ExpectNothingOutsideTarget();
}

TEST_F(EntryTest, WithoutLongNamesUnsafeCharactersBecomeUnderscores) {
  // The handler is shared by everything that makes DOS calls, so it has to be put back before the
  // test can end.
  plat::SetDosHandler(plat::ClassicDosCall);
  std::vector<Entry> entries = {File("my file+1.txt", "one"), File("x/y z.txt", "two"),
                                File("ctl\x01.txt", "three"), File("star*?.txt", "four"),
                                File("a:b.txt", "five"),      File("../up.txt", "six")};
  const int result = ExtractBytes(Build(entries));
  // Restored before the ASSERT, which leaves the test at once when it fails and would hand the
  // classic handler on to the tests that follow.
  plat::SetDosHandler(plat::HostDosCall);
  ASSERT_EQ(result, 0) << shown_;
  // The space, plus, star, question mark and control character each become one underscore, while
  // the colon stays. "../up.txt" is passed over here too.
  const std::set<std::string> expected = {"my_file_1.txt", "x",          "x/y_z.txt",
                                          "ctl_.txt",      "star__.txt", "a:b.txt"};
  EXPECT_EQ(EntriesUnder(out_), expected);
  EXPECT_EQ(ReadFileBytes(out_ / "x/y_z.txt"), "two");
  ExpectNothingOutsideTarget();
}

// A folder entry is made, even when nothing is ever extracted into it; one
// that would leave the folder is passed over like a file.
TEST_F(EntryTest, FolderEntriesAreMadeAndFoldersComeWithTheirFiles) {
  // A slash or a backslash at the end marks a folder. "x/y/z/" must bring its parents with it, and
  // "a/b/c.txt" has no folder entry of its own at all.
  std::vector<Entry> entries = {File("docs/", "", 0), File("empty\\", "", 0), File("x/y/z/", "", 0),
                                File("../up/", "", 0), File("a/b/c.txt", "deep")};
  ASSERT_EQ(ExtractBytes(Build(entries)), 0) << shown_;
  EXPECT_EQ(EntriesUnder(out_),
            (std::set<std::string>{"a", "a/b", "a/b/c.txt", "docs", "empty", "x", "x/y", "x/y/z"}));
  ExpectNothingOutsideTarget();
  EXPECT_EQ(ReadFileBytes(out_ / "a/b/c.txt"), "deep");
}

// Kept outside the fixture because the DOS handler is a plain function and cannot reach a test's
// members.
int folder_searches = 0;

void CountFolderSearches(plat::DosRegs& regs) {
  // The second comparison looks only at the high byte of ax, so its low byte may hold anything;
  // the other three need the whole register to match.
  if (regs.ax == 0x714E || (regs.ax >> 8) == 0x4E || regs.ax == 0x7143 || regs.ax == 0x4300) {
    ++folder_searches;
  }
  // Counted or not, every call goes on to the host handler, so extraction behaves as it does
  // without the counter.
  plat::HostDosCall(regs);
}

// Folders are looked for once, not once per entry: fifty entries in one folder
// cost the searches of one.  Names that share only a prefix of characters
// ("ab" and "a") are told apart, and every entry lands where it belongs.
TEST_F(EntryTest, FoldersAreLookedForOncePerRun) {
  // Sets the counter to zero, runs one extraction with the counting handler and returns the count.
  // It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  auto searches = [&](const std::vector<Entry>& entries) {
    folder_searches = 0;
    plat::SetDosHandler(CountFolderSearches);
    int result = ExtractBytes(Build(entries));
    plat::SetDosHandler(plat::HostDosCall);
    EXPECT_EQ(result, 0) << shown_;
    return folder_searches;
  };
  std::vector<Entry> many;
  for (int i = 0; i < 50; ++i) many.push_back(File("d/x" + std::to_string(i), "x"));
  const int for_one = searches({File("d/x0", "x")});
  // Without this check a handler that counted nothing would let the next comparison pass as 0
  // against 0.
  EXPECT_GT(for_one, 0);
  EXPECT_EQ(searches(many), for_one);

  // The order leaves folders and comes back to them: "ab" comes before its prefix "a" and again at
  // the end, "a/b" is used twice in a row, "6" returns to the top, and "a/b/c" goes below a folder
  // seen earlier.
  std::vector<Entry> mixed = {File("ab/1", "1"),    File("a/2", "2"),   File("a/b/3", "3"),
                              File("a/b/4", "4"),   File("a/c/5", "5"), File("6", "6"),
                              File("a/b/c/7", "7"), File("ab/8", "8")};
  // The count does not matter here. Each entry holds its own digit, so the loop below finds any
  // file written to the wrong folder.
  searches(mixed);
  for (const Entry& entry : mixed) {
    EXPECT_EQ(ReadFileBytes(out_ / entry.name), entry.data) << entry.name;
  }
}

// What one run found is not taken on trust by the next: folders removed in
// between are made again.
TEST_F(EntryTest, EachRunLooksForItsFoldersAgain) {
  const std::string archive = Build({File("a/b/c.txt", "first"), File("a/d.txt", "second")});
  ASSERT_EQ(ExtractBytes(archive), 0) << shown_;
  // Both "a" and "a/b" are gone now. A run that still believed in them would fail to create its
  // files.
  fs::remove_all(out_ / "a");
  ASSERT_EQ(ExtractBytes(archive), 0) << shown_;
  EXPECT_EQ(ReadFileBytes(out_ / "a/b/c.txt"), "first");
  EXPECT_EQ(ReadFileBytes(out_ / "a/d.txt"), "second");
}

TEST_F(EntryTest, EmptyEntriesAndAnExistingFile) {
  // The old content is much longer than the new, so if the file were not emptied first, the
  // leftover bytes would show in the comparison.
  WriteFileBytes(out_ / "old.txt", std::string(5000, 'o'));
  // The two empty entries differ in method: the stored one has no bytes at all, while a deflate
  // stream takes some bytes even for no data.
  std::vector<Entry> entries = {File("stored0", "", 0), File("deflated0", "", 8),
                                File("old.txt", "new")};
  for (Entry& entry : entries) {
    entry.date = 0x4A21;  // 2017-01-01
    entry.time = 0x0000;
  }
  ASSERT_EQ(ExtractBytes(Build(entries)), 0) << shown_;
  EXPECT_EQ(ReadFileBytes(out_ / "stored0"), "");
  EXPECT_EQ(ReadFileBytes(out_ / "deflated0"), "");
  EXPECT_EQ(ReadFileBytes(out_ / "old.txt"), "new");
  // The date lies in the past, so a file that merely kept its time of writing would not match.
  // Empty files and overwritten ones need the stamp as well.
  for (const char* name : {"stored0", "deflated0", "old.txt"}) {
    EXPECT_EQ(MtimeOf(out_ / name), DosLocalTime(0x4A21, 0)) << name;
  }
}

TEST_F(EntryTest, DatesAreTheEntriesDosDatesInLocalTime) {
  struct Stamp {
    uint16_t date, time;
  };
  // The third date does not exist: its fields say month 9 and day 31. The extractor has to roll it
  // over to the next month just as mktime does in DosLocalTime.
  const std::vector<Stamp> stamps = {{0x0021, 0x0000},   // 1980-01-01 00:00:00
                                     {0x5A94, 0x7A2C},   // 2025-04-20 15:17:24
                                     {0x3F3F, 0xBF7D},   // 2011-09-31 -> Oct 1, 23:59:58
                                     {0x5CE8, 0x4C42}};  // 2026-07-08 09:34:04
  std::vector<Entry> entries;
  for (size_t i = 0; i < stamps.size(); ++i) {
    entries.push_back(File("f" + std::to_string(i), Text(3000 + i)));
    entries.back().date = stamps[i].date;
    entries.back().time = stamps[i].time;
  }
  ASSERT_EQ(ExtractBytes(Build(entries)), 0) << shown_;
  for (size_t i = 0; i < stamps.size(); ++i) {
    EXPECT_EQ(MtimeOf(out_ / ("f" + std::to_string(i))),
              DosLocalTime(stamps[i].date, stamps[i].time))
        << i;
  }
}

TEST_F(EntryTest, UnsupportedMethodsStopWithMessage30AndLeaveTheEmptyFile) {
  for (uint16_t method : {9, 12, 14, 99}) {
    SCOPED_TRACE(method);
    // The folder is emptied for each method, so the file left by the last round cannot stand in
    // for the one expected now.
    fs::remove_all(out_);
    fs::create_directory(out_);
    Entry entry = File("packed.bin", Text(4000), method);
    // The second entry must not appear, since an unknown method ends the whole run and not just
    // the one entry.
    EXPECT_EQ(ExtractBytes(Build({entry, File("after.txt", "x")})), 2);
    EXPECT_EQ(shown_, Box(Message(MSG_UNSUPPORTED_METHOD)));
    // The output file already exists when the method is refused, and it stays behind with no data.
    EXPECT_EQ(EntriesUnder(out_), std::set<std::string>{"packed.bin"});
    EXPECT_EQ(ReadFileBytes(out_ / "packed.bin"), "");
  }
}

TEST_F(EntryTest, CrcMismatchReportsComputedThenStoredInLowerCaseHex) {
  const std::string data = Text(10000, 'c');
  const uint32_t truth = Crc32(data);
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    Entry entry = File("sub/file.dat", data, method);
    // XOR with a value other than zero always gives a different number, so the stored CRC is wrong
    // whatever the true one is.
    entry.crc = truth ^ 0xA5A5A5A5;
    EXPECT_EQ(ExtractBytes(Build({entry})), 2);
    // Searches for the message instead of comparing all of shown_, because other text may stand
    // around it.
    EXPECT_NE(shown_.find(CrcMessage(OutputPathText("sub/file.dat"), truth, *entry.crc)),
              std::string::npos)
        << shown_;
    // The file is complete and closed, and stays.
    EXPECT_EQ(ReadFileBytes(out_ / "sub/file.dat"), data);
  }
}

TEST_F(EntryTest, EncryptedEntriesFailTheCrcCheck) {
  WriteFileBytes(root_ / "plain/secret.txt", Text(20000, 's'));
  const uint32_t truth = Crc32(Text(20000, 's'));
  // Level 0 stores the file and level 6 deflates it, so encrypted bytes reach both ways of
  // extracting.
  for (const char* level : {"-0", "-6"}) {
    SCOPED_TRACE(level);
    // zip adds to an archive that already exists, so the one from the last round has to go first.
    fs::remove(root_ / "archive.zip");
    fs::remove_all(out_);
    fs::create_directory(out_);
    // This test needs the zip program on the host. The password is passed as an argument so that
    // zip does not stop to ask for it.
    ASSERT_EQ(Shell("cd " + Quoted(root_ / "plain") + " && zip -q " + level +
                    " -P password ../archive.zip secret.txt"),
              0);
    EXPECT_EQ(ExtractFile(root_ / "archive.zip"), 2);
    // The path is escaped because its dots and other special characters would act as regex
    // operators. The computed CRC may be any eight digits, since zip puts random bytes into its
    // encryption and the result changes with each run; only the stored one is captured.
    const std::regex crc_message("ZIP damaged: file " +
                                 std::regex_replace(OutputPathText("secret.txt"),
                                                    std::regex(R"([\\.^$|()\[\]{}*+?])"),
                                                    R"(\$&)") +
                                 ": Bad CRC [0-9a-f]{8} \\(should be ([0-9a-f]{8})\\)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(shown_, match, crc_message)) << shown_;
    char stored[16];
    std::snprintf(stored, sizeof stored, "%08x", truth);
    EXPECT_EQ(match[1].str(), stored);
  }
  fs::remove_all(root_ / "plain");
}

TEST_F(EntryTest, ACompressedSizeThatLiesStopsTheWalk) {
  const std::string data = Text(30000, 'l');
  struct Lie {
    uint16_t method;
    int64_t delta;
  };
  for (const Lie lie : {Lie{8, 10}, Lie{8, -5}, Lie{0, 7}, Lie{0, -7}}) {
    SCOPED_TRACE(std::to_string(lie.method) + " " + std::to_string(lie.delta));
    fs::remove_all(out_);
    fs::create_directory(out_);
    Entry liar = File("liar.txt", data, lie.method);
    const size_t true_size = lie.method == 8 ? Deflate(data).size() : data.size();
    liar.compressed_size = static_cast<uint32_t>(true_size + lie.delta);
    EXPECT_EQ(ExtractBytes(Build({liar, File("next.txt", "never")})), 2);
    const bool known = shown_.find(Message(MSG_INVALID_HEADER)) != std::string::npos ||
                       shown_.find(Message(MSG_ZIP_DAMAGED)) != std::string::npos ||
                       shown_.find("ZIP damaged: file ") != std::string::npos;
    EXPECT_TRUE(known) << shown_;
    EXPECT_FALSE(fs::exists(out_ / "next.txt"));
    ExpectNothingOutsideTarget();
  }
}

TEST_F(EntryTest, TheWalkGoesOnWhereTheHeaderSaysTheDataEnds) {
  // The stream ends well before the data the header counts (padding behind
  // it, longer than one input piece): the next record is still found.
  const std::string data = Text(50000, 'p');
  Entry padded = File("padded.txt", "");
  padded.method = 0;  // written as given: a stream and padding
  padded.data = Deflate(data) + std::string(5000, '\0');
  padded.crc = Crc32(data);
  std::string archive = Build({padded, File("next.txt", "found")});
  // Mark the entry as deflated only now, in both its records, so that the
  // builder stored the bytes.
  archive[8] = 8;
  archive[archive.find("PK\x01\x02") + 10] = 8;
  ASSERT_EQ(ExtractBytes(archive), 0) << shown_;
  EXPECT_EQ(ReadFileBytes(out_ / "padded.txt"), data);
  EXPECT_EQ(ReadFileBytes(out_ / "next.txt"), "found");
}

TEST_F(EntryTest, HugeSizesNeverTurnTheWalkBack) {
  // Taken as a signed offset, this size would send the walk back to the
  // entry's own header, round and round; it must move forwards instead.
  const std::string name = "../p";
  Entry passed = File(name, "abc", 0);
  passed.compressed_size = static_cast<uint32_t>(0x100000000 - (4 + 26 + name.size()));
  EXPECT_EQ(ExtractBytes(Build({passed})), 2);
  const bool stopped =
      shown_ == Box(Message(MSG_ZIP_DAMAGED)) || shown_ == Box(Message(MSG_INVALID_HEADER));
  EXPECT_TRUE(stopped) << shown_;
  // Extracted, the same size runs into the end of the file.
  Entry extracted = File("extracted", "abc", 0);
  extracted.compressed_size = 0xFFFFFFF0;
  EXPECT_EQ(ExtractBytes(Build({extracted})), 2);
  EXPECT_EQ(shown_, Box(Message(MSG_ZIP_DAMAGED)));
}

TEST_F(EntryTest, DataDescriptors) {
  const std::string data = Text(9000, 'd');
  // True values in the local header: the 16-byte descriptor is passed over,
  // for extracted entries and for those passed over alike.
  std::vector<Entry> entries = {File("one.txt", data), File("../skipped.txt", data, 0),
                                File("two.txt", data, 0)};
  for (Entry& entry : entries) {
    entry.flags = 0x0008;
    entry.descriptor = Descriptor::kWithSignature;
  }
  ASSERT_EQ(ExtractBytes(Build(entries)), 0) << shown_;
  EXPECT_EQ(ReadFileBytes(out_ / "one.txt"), data);
  EXPECT_EQ(ReadFileBytes(out_ / "two.txt"), data);

  // Without its signature the descriptor is 12 bytes, and the walk lands
  // inside the next header.
  fs::remove_all(out_);
  fs::create_directory(out_);
  entries[0].descriptor = Descriptor::kWithoutSignature;
  EXPECT_EQ(ExtractBytes(Build(entries)), 2);
  EXPECT_EQ(shown_, Box(Message(MSG_INVALID_HEADER)));
  EXPECT_FALSE(fs::exists(out_ / "one.txt"));
  ExpectNothingOutsideTarget();
}

TEST_F(EntryTest, StreamedEntriesWithSizesOnlyInTheDescriptorStop) {
  const std::string data = Text(9000, 's');
  for (uint16_t method : {8, 0}) {
    SCOPED_TRACE(method);
    fs::remove_all(out_);
    fs::create_directory(out_);
    Entry entry = File("streamed.txt", data, method);
    entry.flags = 0x0008;
    entry.descriptor = Descriptor::kWithSignature;
    entry.sizes_in_descriptor_only = true;
    EXPECT_EQ(ExtractBytes(Build({entry, File("after.txt", "x")})), 2);
    // Found by the walk before anything is written, by its cause: stored
    // data would be taken for the next record, and the decoder would find
    // no data at all ("Bad CRC 00000000 (should be 00000000)").
    EXPECT_NE(shown_.find("streamed.txt: its sizes and CRC-32 follow its data (a data descriptor)"),
              std::string::npos)
        << shown_;
    EXPECT_FALSE(fs::exists(out_ / "streamed.txt"));
    EXPECT_FALSE(fs::exists(out_ / "after.txt"));
    ExpectNothingOutsideTarget();
  }
}

TEST_F(EntryTest, OverlongNamesAreReportedAndNeverCut) {
  const std::string stored(300, 'n');
  EXPECT_EQ(ExtractBytes(Build({File(stored, "x"), File("after.txt", "y")})), 2);
  // Three dots and the closing zero take the last 4 places of a buffer of ENTRY_NAME_SIZE. Only
  // the message shows the shortened name; no file is created under it.
  const std::string shown_name = stored.substr(0, ENTRY_NAME_SIZE - 4) + "...";
  EXPECT_EQ(shown_, Box(Message(MSG_CREATE_FILE_ERROR, shown_name.c_str())));
  EXPECT_TRUE(EntriesUnder(out_).empty());

  // The path with target_folder is limited too: the longest that fits is
  // written whole, one more character is refused.
  const size_t room = OUTPUT_PATH_MAX - out_.string().size() - 1;
  const std::string fits(room, 'f');
  const std::string too_long(room + 1, 't');
  ASSERT_EQ(ExtractBytes(Build({File(fits, "whole")})), 0) << shown_;
  EXPECT_EQ(ReadFileBytes(out_ / fits), "whole");
  EXPECT_EQ(ExtractBytes(Build({File(too_long, "cut?")})), 2);
  // A path that does not fit is reported by the entry's name alone, without the target folder in
  // front.
  EXPECT_EQ(shown_, Box(Message(MSG_CREATE_FILE_ERROR, too_long.c_str())));
  // A file under a cut name would appear here as a second entry.
  EXPECT_EQ(EntriesUnder(out_), std::set<std::string>{fits});
}

TEST_F(EntryTest, AZeroByteInsideANameIsRefused) {
  // The length is given because the constructor would otherwise stop at the zero byte: 8
  // characters, the zero and 11 more make 20.
  const std::string name("safe.txt\0/../../evil", 20);
  EXPECT_EQ(ExtractBytes(Build({File(name, "x")})), 2);
  // The message is built from a C string and so ends at the zero byte. No "safe.txt" may be
  // created, though that is the name shown.
  EXPECT_EQ(shown_, Box(Message(MSG_CREATE_FILE_ERROR, "safe.txt")));
  EXPECT_TRUE(EntriesUnder(out_).empty());
}

TEST_F(EntryTest, AFolderThatCannotBeMadeIsReportedWithCreateFolderError) {
  WriteFileBytes(out_ / "blocker", "a file where a folder should go");
  EXPECT_EQ(ExtractBytes(Build({File("blocker/inner/x.txt", "x")})), 2);
  // The message names the folder the entry needs, "blocker/inner", and not the file that stands in
  // its way.
  EXPECT_EQ(shown_, Box(Message(MSG_CREATE_FOLDER_ERROR, OutputPathText("blocker/inner").c_str())));
}

TEST_F(EntryTest, AFileThatCannotBeCreatedIsReportedWithCreateFileError) {
  // A folder already has the entry's name, so the path is fine and only creating the file can
  // fail.
  fs::create_directory(out_ / "taken");
  EXPECT_EQ(ExtractBytes(Build({File("taken", "x")})), 2);
  EXPECT_EQ(shown_, Box(Message(MSG_CREATE_FILE_ERROR, OutputPathText("taken").c_str())));
}

TEST_F(EntryTest, UnixEntriesGetTheirPermissionBits) {
  WriteFileBytes(root_ / "outside.txt", "not ours");
  fs::permissions(root_ / "outside.txt", fs::perms::owner_read | fs::perms::owner_write);
  WriteFileBytes(root_ / "victim.txt", "not ours either");
  fs::permissions(root_ / "victim.txt", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(root_ / "victim.txt", out_ / "planted");

  const auto unix_entry = UnixEntry;
  std::vector<Entry> entries = {
      unix_entry("bin/setup", 0100755, "#!/bin/sh\necho hi\n"),
      unix_entry("bin/suid", 0104755, "setuid dropped"),
      unix_entry("bin/all", 0107640, "setgid and sticky dropped"),
      unix_entry("untyped", 0640, "no type bits"),
      unix_entry("from-a-pipe", 010604, "an archiver read it from a pipe"),
      unix_entry("link", 0120777, "bin/setup"),
      unix_entry("../outside.txt", 0100777, "passed over"),
      unix_entry("dosfile", 0, "made elsewhere"),
      unix_entry("no-mode", 0, "a tool that gives no bits"),
  };
  entries[7].made_by = kMadeByDos;
  entries[7].external_attributes = UnixAttributes(0100777);
  const mode_t fresh_mode = [&] {
    EXPECT_EQ(ExtractBytes(Build({File("probe", "p")})), 0);
    return ModeOf(out_ / "probe");
  }();
  ASSERT_EQ(ExtractBytes(Build(entries)), 0) << shown_;
  EXPECT_EQ(ModeOf(out_ / "bin/setup"), 0755u);
  EXPECT_EQ(ModeOf(out_ / "bin/suid"), 0755u);
  EXPECT_EQ(ModeOf(out_ / "bin/all"), 0640u);
  EXPECT_EQ(ModeOf(out_ / "untyped"), 0640u);
  EXPECT_EQ(ModeOf(out_ / "from-a-pipe"), 0604u);
  // A link entry is a file holding the link text, with a new file's bits.
  EXPECT_FALSE(fs::is_symlink(out_ / "link"));
  EXPECT_EQ(ReadFileBytes(out_ / "link"), "bin/setup");
  EXPECT_EQ(ModeOf(out_ / "link"), fresh_mode);
  EXPECT_EQ(ModeOf(out_ / "dosfile"), fresh_mode);
  EXPECT_EQ(ModeOf(out_ / "no-mode"), fresh_mode);
  EXPECT_EQ(ModeOf(root_ / "outside.txt"), 0600u);
  EXPECT_EQ(ModeOf(root_ / "victim.txt"), 0600u);
  EXPECT_EQ(ReadFileBytes(root_ / "outside.txt"), "not ours");
}

// In the folder the run made, a file made there keeps a new file's bits
// without being looked at for them; one whose name comes twice, with other
// bits first and a new file's bits after, ends with a new file's bits.
TEST_F(EntryTest, BitsInTheRunsOwnFolderAreTheLastTheArchiveGives) {
  const mode_t fresh_mode = [&] {
    EXPECT_EQ(ExtractBytes(Build({File("probe", "p")})), 0);
    return ModeOf(out_ / "probe");
  }();
  fs::create_directories(out_ / "run");
  ASSERT_TRUE(plat::HoldFolder((out_ / "run").c_str()));
  const int result = ExtractBytes(
      Build({UnixEntry("run/plain", 0100000 | fresh_mode, "p"), UnixEntry("run/tool", 0100755, "t"),
             UnixEntry("run/twice", 0100755, "first"),
             UnixEntry("run/twice", 0100000 | fresh_mode, "second")}));
  plat::ReleaseFolder();
  ASSERT_EQ(result, 0) << shown_;
  EXPECT_EQ(ModeOf(out_ / "run/plain"), fresh_mode);
  EXPECT_EQ(ModeOf(out_ / "run/tool"), 0755u);
  EXPECT_EQ(ModeOf(out_ / "run/twice"), fresh_mode);
  EXPECT_EQ(ReadFileBytes(out_ / "run/twice"), "second");
}

TEST_F(EntryTest, TheOutputFileIsClosedAfterEveryFailure) {
  // Counts the entries of /proc/self/fd, so this test needs Linux. The iterator has the folder
  // open while it counts, but that adds the same one to both counts.
  auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = open_descriptors();
  Entry bad_crc = File("crc.txt", Text(5000));
  bad_crc.crc = 1;
  // The first entry fails at its method, before any data is written, and the second only after all
  // its data is out.
  for (const Entry& entry : {File("method.txt", "x", 14), bad_crc}) {
    EXPECT_EQ(ExtractBytes(Build({entry})), 2);
  }
  // A write that fails in the middle of an entry.
  plat::InstallDosFaults();
  // The limit is far below the 100000 bytes of the entry, so writing fails while the output file
  // is open.
  plat::SetDosFaultWriteLimit(4096);
  EXPECT_EQ(ExtractBytes(Build({File("full.txt", Text(100000))})), 2);
  // The faults are shared state and are removed before the checks, so they do not reach later
  // tests.
  plat::ResetDosFaults();
  EXPECT_NE(shown_.find(Message(MSG_WRITE_ERROR, OutputPathText("full.txt").c_str())),
            std::string::npos)
      << shown_;
  // One comparison covers all three failures, as a descriptor left open by any of them would raise
  // the count.
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace ziptest
