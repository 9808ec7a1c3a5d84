// Entry names: the unsafe-character rule, the short-name cleaning, the output
// path under target_folder, the file-name part and the status text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extraction_fixture.h"
#include "platform/printable_text.h"
#include "platform/strings.h"
#include "state/sfx_state.h"
#include "ui/status_line.h"
#include "unzip/extract.h"

namespace ziptest {
namespace {

// Byte 0 is left out because it ends a C string and cannot be part of a name. '/' is expected to
// be unsafe here, although CleanEntryName turns it into a backslash rather than an underscore.
TEST(IsUnsafeNameChar, KeepsExactlyTheShortNameCharacters) {
  const std::string kept_punctuation = "!#$%&'()-.:\\^_{}~@`";
  for (int c = 1; c < 256; ++c) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c >= 0x80 || kept_punctuation.find(static_cast<char>(c)) != std::string::npos;
    // The result is compared with exactly 0 or 1, so returning some other nonzero value for an
    // unsafe byte would fail.
    EXPECT_EQ(IsUnsafeNameChar(static_cast<unsigned char>(c)), kept ? 0 : 1) << "byte " << c;
  }
}

struct CleanCase {
  const char* stored;
  const char* cleaned;
};

// GoogleTest finds this overload by argument type and uses it to show the parameter. PrintToString
// escapes the control bytes that some stored names hold.
void PrintTo(const CleanCase& c, std::ostream* out) {
  *out << testing::PrintToString(std::string(c.stored));
}

class CleanEntryNameTest : public testing::TestWithParam<CleanCase> {};

// CleanEntryName takes no arguments: it edits sfx.entry_name in place and leaves the same text in
// sfx.entry_name_ansi, so both buffers are checked after one call.
TEST_P(CleanEntryNameTest, ReplacesWhatShortNamesCannotTake) {
  plat::lstrcpy(sfx.entry_name, GetParam().stored);
  CleanEntryName();
  EXPECT_STREQ(sfx.entry_name, GetParam().cleaned);
  EXPECT_STREQ(sfx.entry_name_ansi, GetParam().cleaned);
}

// Replacement is one byte for one byte, so lengths stay equal: "[a];b,c=d" plus 0x7f becomes
// "_a__b_c_d_", ten characters each. The literal with \x01 is split because a hex escape would
// otherwise take the following "b" as another digit. The last case shows that cleaning keeps ".."
// parts; refusing them is left to BuildTargetPath.
INSTANTIATE_TEST_SUITE_P(Names, CleanEntryNameTest,
                         testing::Values(CleanCase{"my file+1.txt", "my_file_1.txt"},
                                         CleanCase{"x/y z.txt", "x\\y_z.txt"},
                                         CleanCase{"a\x01"
                                                   "b\x1f.txt",
                                                   "a_b_.txt"},
                                         CleanCase{"c:*?\"<>|.txt", "c:______.txt"},
                                         CleanCase{"[a];b,c=d\x7f", "_a__b_c_d_"},
                                         CleanCase{"caf\xe9~{}@`.txt", "caf\xe9~{}@`.txt"},
                                         CleanCase{"../../x", "..\\..\\x"}));

struct TargetCase {
  const char* target_folder;
  std::string name;
  int result;
  std::string path;  // entry_name afterwards; the stored name when passed over or too long
};

void PrintTo(const TargetCase& c, std::ostream* out) {
  *out << testing::PrintToString(std::string(c.target_folder)) << " + "
       << testing::PrintToString(c.name.substr(0, 40));
}

class BuildTargetPathTest : public testing::TestWithParam<TargetCase> {};

// BuildTargetPath reads the folder and the name from sfx and writes the joined path back over
// sfx.entry_name. For "C:\T" and "//\x/y" it drops all three leading separators, adds one of its
// own and turns the inner slash round, giving "C:\T\x\y".
TEST_P(BuildTargetPathTest, BuildsThePathOrRefusesTheName) {
  const TargetCase& c = GetParam();
  plat::lstrcpy(sfx.target_folder, c.target_folder);
  plat::lstrcpy(sfx.entry_name, c.name.c_str());
  const int result = BuildTargetPath();
  EXPECT_EQ(result, c.result);
  // After TARGET_PASS_OVER the content of entry_name is not compared, which is why those cases
  // carry an empty path.
  if (result == TARGET_GO_ON || result == TARGET_TOO_LONG) {
    EXPECT_EQ(sfx.entry_name, c.path);
  }
  // sfx is shared by the whole test program, so a folder left here would reach later tests. The
  // EXPECT checks above do not return on failure, so this line still runs.
  sfx.target_folder[0] = '\0';
}

// These two lengths sit on either side of the limit. "C:\T\" takes 5 characters, so 254 more give
// 259, which is accepted, and 255 give 260, which is too long. The cases without a folder meet the
// same limit with names of 259 and 260.
const std::string k254(254, 'n');
const std::string k255(255, 'n');

// Only a part that is exactly ".." gets a name passed over; "...x", "..y" and "a.." are ordinary
// parts. Even "a/.." is refused, though it would not climb above the folder. A drive name depends
// on the folder: under "C:\T" it is simply appended, while with no folder "C:\x" would be absolute
// and is passed over.
INSTANTIATE_TEST_SUITE_P(
    Paths, BuildTargetPathTest,
    testing::Values(TargetCase{"C:\\T", "a/b/c.txt", TARGET_GO_ON, "C:\\T\\a\\b\\c.txt"},
                    TargetCase{"C:\\T\\", "a.txt", TARGET_GO_ON, "C:\\T\\a.txt"},
                    TargetCase{"C:/T/", "a.txt", TARGET_GO_ON, "C:\\T\\a.txt"},
                    TargetCase{"C:\\T", "/abs.txt", TARGET_GO_ON, "C:\\T\\abs.txt"},
                    TargetCase{"C:\\T", "\\abs.txt", TARGET_GO_ON, "C:\\T\\abs.txt"},
                    TargetCase{"C:\\T", "//\\x/y", TARGET_GO_ON, "C:\\T\\x\\y"},
                    TargetCase{"C:\\T", "a\\b.txt", TARGET_GO_ON, "C:\\T\\a\\b.txt"},
                    TargetCase{"C:\\T", "...x/..y/a..", TARGET_GO_ON, "C:\\T\\...x\\..y\\a.."},
                    TargetCase{"C:\\T", "C:\\Windows\\x", TARGET_GO_ON, "C:\\T\\C:\\Windows\\x"},
                    TargetCase{"C:\\T", "..", TARGET_PASS_OVER, ""},
                    TargetCase{"C:\\T", "../x", TARGET_PASS_OVER, ""},
                    TargetCase{"C:\\T", "a/../../x", TARGET_PASS_OVER, ""},
                    TargetCase{"C:\\T", "a\\..\\x", TARGET_PASS_OVER, ""},
                    TargetCase{"C:\\T", "/..\\x", TARGET_PASS_OVER, ""},
                    TargetCase{"C:\\T", "a/..", TARGET_PASS_OVER, ""},
                    TargetCase{"", "a/b", TARGET_GO_ON, "a\\b"},
                    TargetCase{"", "/etc/x", TARGET_GO_ON, "etc\\x"},
                    TargetCase{"", "C:\\x", TARGET_PASS_OVER, ""},
                    TargetCase{"", "../x", TARGET_PASS_OVER, ""},
                    TargetCase{"C:\\T", k254, TARGET_GO_ON, "C:\\T\\" + k254},
                    TargetCase{"C:\\T", k255, TARGET_TOO_LONG, k255},
                    TargetCase{"", std::string(259, 'n'), TARGET_GO_ON, std::string(259, 'n')},
                    TargetCase{"", std::string(260, 'n'), TARGET_TOO_LONG, std::string(260, 'n')}));

struct NamePartCase {
  const char* path;
  const char* part;
};

void PrintTo(const NamePartCase& c, std::ostream* out) {
  *out << testing::PrintToString(std::string(c.path));
}

class FileNamePartTest : public testing::TestWithParam<NamePartCase> {};

// The result must point into the caller's buffer, not to a copy. The upper bound includes the
// terminator, because "a\" has an empty file part that starts exactly there.
TEST_P(FileNamePartTest, GivesThePartAfterTheLastSeparator) {
  char path[ENTRY_NAME_SIZE];
  plat::lstrcpy(path, GetParam().path);
  char* part = FileNamePart(path);
  EXPECT_STREQ(part, GetParam().part);
  EXPECT_TRUE(part >= path && part <= path + std::strlen(path));
}

// Both separators count and the last of either kind wins, so "a/b\c" and "a\b/c" both give "c". A
// separator in the very first position does not split the path: "\rooted" and "/" come back whole.
INSTANTIATE_TEST_SUITE_P(Paths, FileNamePartTest,
                         testing::Values(NamePartCase{"C:\\T\\a\\b.txt", "b.txt"},
                                         NamePartCase{"a/b\\c", "c"}, NamePartCase{"a\\b/c", "c"},
                                         NamePartCase{"plain", "plain"},
                                         NamePartCase{"\\rooted", "\\rooted"},
                                         NamePartCase{"/", "/"}, NamePartCase{"a\\", ""},
                                         NamePartCase{"", ""}));

using StatusTest = ExtractionTest;

// The second check is not redundant: if the message text had no place for the name, both sides of
// the first would lack it and still be equal.
TEST_F(StatusTest, FormatStatusNamesTheFilePartOfTheAnsiPath) {
  plat::lstrcpy(sfx.entry_name_ansi, "C:\\T\\docs\\read me.txt");
  char text[STATUS_TEXT_SIZE];
  FormatStatus(text);
  EXPECT_EQ(std::string(text), Message(MSG_UNZIPPING, "read me.txt"));
  EXPECT_NE(std::string(text).find("read me.txt"), std::string::npos);
}

TEST_F(StatusTest, FormatStatusTakesTheLongestName) {
  // A 261-character file part still fits the status buffer.
  std::string path = std::string(ENTRY_NAME_SIZE - 1, 'x');
  plat::lstrcpy(sfx.entry_name_ansi, path.c_str());
  // The 16 spare bytes keep a slightly too long text inside the array, where the length check can
  // report it. The nonzero fill stops a missing terminator from being hidden by a zero that
  // happened to be there.
  char text[STATUS_TEXT_SIZE + 16];
  std::memset(text, 0x55, sizeof text);
  FormatStatus(text);
  EXPECT_EQ(std::string(text), Message(MSG_UNZIPPING, path.c_str()));
  EXPECT_LT(std::strlen(text), STATUS_TEXT_SIZE);
}

struct QuotedCase {
  std::string name;
  std::string quoted;
};

TEST(NameInMessage, MakesEveryControlVisibleAndCutsOnlyWholeCharacters) {
  const std::string escapes(200, '\x1b');
  // The expected text holds only whole four-character escapes. With ENTRY_NAME_SIZE at 262 the
  // room is 258, so 64 escapes fit (256 characters) and a 65th would need 260; the "..." then
  // brings the text to 259.
  std::string cut_escapes;
  while (cut_escapes.size() + 4 <= ENTRY_NAME_SIZE - 4) cut_escapes += "\\x1b";
  // Each accent is two bytes, 400 in all. The cut at ENTRY_NAME_SIZE - 4 falls between characters
  // only because that number is even; an odd size would need another expected value.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";
  const QuotedCase cases[] = {
      {"docs/read me.txt", "docs/read me.txt"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
      {"two\nlines", "two\\x0alines"},
      {"evil\rgood\t", "evil\\x0dgood\\x09"},
      {escapes, cut_escapes + "..."},
      {accents, accents.substr(0, ENTRY_NAME_SIZE - 4) + "..."},
  };
  for (const QuotedCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    std::string quoted = NameInMessage(c.name.c_str());
    EXPECT_LT(quoted.size(), ENTRY_NAME_SIZE);
    // The escapes carry a mark in place of their backslash until this call swaps it in the
    // string's own buffer, so the text must be a writable copy and its length does not change.
    plat::ShowQuotedEscapes(quoted.data());
    EXPECT_EQ(quoted, c.quoted);
  }
}

TEST(NameInMessage, KeepsSeparatorsApartFromTheEscapesBackslashes) {
  // A box shows a backslash as the host's separator: only the separators may
  // stay backslashes, the escapes' are marked until the box has read them.
  std::string quoted = NameInMessage("C:\\T\\two\nlines\\x1b");
  // The name already ends in a literal "\x1b", which must keep its plain backslash, while the
  // newline's escape gets the mark. After ShowQuotedEscapes the two look alike, so only this check
  // can tell them apart.
  EXPECT_EQ(quoted, std::string("C:\\T\\two") + plat::kQuotedEscapeMark + "x0alines\\x1b");
  plat::ShowQuotedEscapes(quoted.data());
  EXPECT_EQ(quoted, "C:\\T\\two\\x0alines\\x1b");
}

}  // namespace
}  // namespace ziptest
