// The platform's string helpers and its formatter's own conventions.
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Checks the string helpers and wsprintf, whose plain integer conversions take 16 bits as the old
// API did. Formatting is driven by a table: a case holds a callable that makes one wsprintf call
// into the buffer it is given, and FormatTest compares text and returned length. The callable lets
// cases pass different argument types to a variadic function. The output cap and the copying
// helpers have tests of their own.
struct FormatCase {
  const char* name;
  std::function<int(char*)> format;
  const char* expected;
};

// Without the l prefix only the low 16 bits count: 70000 - 65536 gives 4464, 0xFFFF reads as -1
// when signed, and 65537 leaves 1. With l the whole 32 bits are printed.
const FormatCase kFormats[] = {
    {"signed", [](char* b) { return plat::wsprintf(b, "%d|%i", -5, 123); }, "-5|123"},
    {"16-bit %d", [](char* b) { return plat::wsprintf(b, "%d", 70000); }, "4464"},
    {"16-bit %d sign", [](char* b) { return plat::wsprintf(b, "%d", 0xFFFF); }, "-1"},
    {"16-bit %u", [](char* b) { return plat::wsprintf(b, "%u", 65537); }, "1"},
    {"hex", [](char* b) { return plat::wsprintf(b, "%x %X", 0xBEEF, 0xbeef); }, "beef BEEF"},
    {"CRC form", [](char* b) { return plat::wsprintf(b, "%08lx (%08lx)", 0xDEADBEEFu, 0x1Fu); },
     "deadbeef (0000001f)"},
    {"long signed", [](char* b) { return plat::wsprintf(b, "%ld", -100000); }, "-100000"},
    {"long unsigned", [](char* b) { return plat::wsprintf(b, "%lu", 4000000000u); }, "4000000000"},
    {"width", [](char* b) { return plat::wsprintf(b, "[%5d][%-5d]", 42, 42); }, "[   42][42   ]"},
    {"zero after sign", [](char* b) { return plat::wsprintf(b, "%05d", -42); }, "-0042"},
    {"strings", [](char* b) { return plat::wsprintf(b, "%s=%c%%", "x", 'y'); }, "x=y%"},
    {"string width, precision",
     [](char* b) { return plat::wsprintf(b, "[%6s][%.3s]", "ab", "abcdef"); }, "[    ab][abc]"},
    {"null string", [](char* b) { return plat::wsprintf(b, "%s", nullptr); }, "(null)"},
    {"zero", [](char* b) { return plat::wsprintf(b, "%d %x %lu", 0, 0, 0u); }, "0 0 0"},
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, Formats) {
  char buffer[64];
  // A buffer without zeros makes a missing terminator show up in the comparison.
  std::memset(buffer, 'Q', sizeof buffer);
  int written = GetParam().format(buffer);
  EXPECT_STREQ(buffer, GetParam().expected);
  EXPECT_EQ(written, static_cast<int>(std::strlen(GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatTest, ::testing::ValuesIn(kFormats), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) {
    // Test names may hold only letters, digits and underscores, so "16-bit %d" becomes "16bitd".
    // Case names must still differ once stripped, since duplicate test names are rejected.
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
});

TEST(WsprintfTest, OutputCappedAt1024Bytes) {
  std::string long_text(3000, 'a');
  char buffer[1100];
  std::memset(buffer, 'Q', sizeof buffer);
  // The cap of 1024 includes the NUL: 1023 characters fill indexes 0 to 1022 and the NUL sits at
  // 1023. The 5 is lost.
  EXPECT_EQ(plat::wsprintf(buffer, "%s%d", long_text.c_str(), 5), 1023);
  EXPECT_EQ(buffer[1022], 'a');
  EXPECT_EQ(buffer[1023], '\0');
  EXPECT_EQ(buffer[1024], 'Q') << "nothing written past the cap";
  // Padding is subject to the same cap as copied text.
  EXPECT_EQ(plat::wsprintf(buffer, "%2000d", 7), 1023);
  EXPECT_EQ(buffer[1024], 'Q');
}

TEST(StringHelpersTest, CopyCatLengthCompare) {
  char buffer[32];
  plat::lstrcpy(buffer, "Setup");
  plat::lstrcat(buffer, ".EXE");
  EXPECT_STREQ(buffer, "Setup.EXE");
  EXPECT_EQ(plat::lstrlen(buffer), 9);
  EXPECT_EQ(plat::lstrlen(nullptr), 0);
  EXPECT_EQ(plat::lstrcmpi("Meter", "METER"), 0);
  // Only a comparison that ignores case gives this sign; by byte value 'a' comes after 'A'.
  EXPECT_LT(plat::lstrcmpi("abc", "ABD"), 0);
  EXPECT_GT(plat::lstrcmpi("abcd", "ABC"), 0);
}

TEST(StringHelpersTest, CodePageConversionsCopyInPlace) {
  char text[] = "C:\\TEMP\\\xE4.txt";
  char copy[sizeof text];
  // Source and destination are the same array, so the conversion must work in place; the byte
  // above ASCII stays as it is.
  plat::OemToAnsi(text, text);
  EXPECT_STREQ(text, "C:\\TEMP\\\xE4.txt");
  plat::AnsiToOem(text, copy);
  EXPECT_STREQ(copy, text);
  char block[4] = {'a', '\0', 'b', '\xFF'};
  char out[4] = {};
  plat::OemToAnsiBuff(block, out, 4);
  EXPECT_EQ(std::memcmp(out, block, 4), 0) << "the count, not a NUL, ends the copy";
}

}  // namespace
