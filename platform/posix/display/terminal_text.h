// Texts as the terminal shows them: in the character set of the user's locale
// (converted, or escaped where it has no such character), measured in the
// columns the terminal gives each character, and wrapped to its width without
// ever parting a character from its combining marks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::terminal {

// One place on the screen: the bytes of a character with its combining marks,
// and the columns it takes (0 for nothing, 2 for a wide character).
struct Cell {
  std::string bytes;
  int width = 0;
  bool operator==(const Cell&) const = default;
};
using Cells = std::vector<Cell>;

// The code points of a text for the locale of the terminal.  Control
// characters are shown as U+FFFD, so that no text can move the cursor or
// start a sequence of its own.
Cells ToCells(const std::vector<uint32_t>& code_points);
Cells ToCells(const std::string& ascii);
int WidthOf(const Cells& cells);
std::string BytesOf(const Cells& cells);
// The text broken into lines of at most `width` columns, at blanks where it
// can be, else between two cells; an empty text is one empty line.
std::vector<Cells> Wrap(const Cells& text, int width);
// True when the locale's character set is UTF-8.
bool LocaleIsUtf8();

}  // namespace plat::terminal
