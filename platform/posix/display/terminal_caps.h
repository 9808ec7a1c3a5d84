// What the terminal can do, from its terminfo entry (TERM), read through the
// terminfo library loaded at run time: how to move the cursor up and clear
// what follows it, hide and show the cursor, and mark pasted text.  A terminal
// without an entry, or one that cannot move the cursor up and clear (TERM
// unset, "dumb"), is given plain lines only.
#pragma once

#include <string>

namespace plat::terminal {

struct Capabilities {
  bool plain = true;        // no cursor movement: lines and prompts only
  std::string up_one;       // cuu1
  std::string up_many;      // cuu, with its parameter still to fill in
  std::string clear_below;  // ed: from the cursor to the end of the screen
  std::string hide_cursor;  // civis, "" when the terminal has none
  std::string show_cursor;  // cnorm
  std::string paste_on;     // BE: pasted text comes between two markers
  std::string paste_off;    // BD
  int columns = 0;          // cols, 0 when the entry gives none
  int lines = 0;
};

// The capabilities of the terminal on `fd` by the terminfo entry of TERM.
Capabilities LoadCapabilities(int fd);
// The cursor `count` lines up (count > 0).
std::string CursorUp(const Capabilities& caps, int count);

}  // namespace plat::terminal
