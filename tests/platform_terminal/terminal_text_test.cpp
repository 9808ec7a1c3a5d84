// Texts as a UTF-8 terminal shows them: columns per character, and lines
// wrapped to a width without parting a character from its marks.
#include "platform/posix/display/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using plat::terminal::Cells;

// The terminal's locale is read once, at the first text: a UTF-8 one here.
const bool kUtf8Locale = setenv("LC_ALL", "C.UTF-8", 1) == 0;

Cells CellsOf(const std::vector<uint32_t>& code_points) {
  return plat::terminal::ToCells(code_points);
}

std::vector<std::string> Lines(const Cells& text, int width) {
  std::vector<std::string> lines;
  for (const Cells& line : plat::terminal::Wrap(text, width)) {
    EXPECT_LE(plat::terminal::WidthOf(line), width);
    lines.push_back(plat::terminal::BytesOf(line));
  }
  return lines;
}

TEST(TerminalText, ColumnsAsTheTerminalShowsThem) {
  ASSERT_TRUE(kUtf8Locale);
  ASSERT_TRUE(plat::terminal::LocaleIsUtf8());
  // Wide characters take two columns; a combining mark joins its letter.
  Cells cells = CellsOf({0x65E5, 0x672C, 'e', 0x0301, 'x'});
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].width, 2);
  EXPECT_EQ(cells[2].bytes, "e\xcc\x81");
  EXPECT_EQ(plat::terminal::WidthOf(cells), 6);
  // Control characters cannot reach the terminal.
  Cells controls = CellsOf({0x1B, '[', '2', 'J', 0x9B, 0x07});
  EXPECT_EQ(plat::terminal::BytesOf(controls), "\xef\xbf\xbd[2J\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(TerminalText, WrapsAtBlanksAndBetweenCharacters) {
  Cells words = plat::terminal::ToCells(std::string("aaa bbb ccc"));
  EXPECT_EQ(Lines(words, 7), (std::vector<std::string>{"aaa bbb", "ccc"}));
  EXPECT_EQ(Lines(words, 3), (std::vector<std::string>{"aaa", "bbb", "ccc"}));
  EXPECT_EQ(Lines(plat::terminal::ToCells(std::string("abcdefgh")), 3),
            (std::vector<std::string>{"abc", "def", "gh"}));
  // Wide characters are never cut: a line of five columns holds two of them.
  Cells wide = CellsOf({0x65E5, 0x672C, 0x8A9E, 0x65E5, 0x672C});
  EXPECT_EQ(Lines(wide, 5), (std::vector<std::string>{"\xe6\x97\xa5\xe6\x9c\xac",
                                                      "\xe8\xaa\x9e\xe6\x97\xa5", "\xe6\x9c\xac"}));
  EXPECT_EQ(Lines(Cells{}, 10), (std::vector<std::string>{""}));
  // Characters a non-UTF-8 locale shows by their number take their
  // columns: a word carried over to the next line leaves them room there.
  Cells escaped = plat::terminal::ToCells(std::string("ab "));
  for (const char* number : {"<U+65E5>", "<U+672C>", "<U+8A9E>"})
    escaped.push_back(plat::terminal::Cell{number, 8});
  EXPECT_EQ(Lines(escaped, 12),
            (std::vector<std::string>{"ab", "<U+65E5>", "<U+672C>", "<U+8A9E>"}));
}

}  // namespace
