// The key reader: what a terminal sends, read as keys one at a time.
#include "platform/posix/display/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plat::terminal::Key;
using plat::terminal::KeyKind;
using plat::terminal::KeyReader;

// A piece that stands for a pause with no bytes, long enough to end a paste.
const std::string kPause;

// The keys of `bytes` fed in the pieces given, as "E" (Enter), "X" (Esc),
// "T", "B" (Shift+Tab), "_" (Space), "Z" (suspend) and letters.
std::string KeysOf(const std::vector<std::string>& pieces, bool final = true) {
  KeyReader reader(0x03, 0x1A);
  std::string keys;
  for (const std::string& piece : pieces) {
    if (piece.empty()) reader.EndPaste();
    reader.Feed(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    for (Key k = reader.Next(false); k.kind != KeyKind::kNone; k = reader.Next(false)) {
      static const char kNames[] = "?EXTB_LZ";
      keys += k.kind == KeyKind::kLetter ? k.letter : kNames[static_cast<int>(k.kind)];
    }
  }
  for (Key k = reader.Next(final); k.kind != KeyKind::kNone; k = reader.Next(final))
    keys += k.kind == KeyKind::kEscape ? 'X' : '?';
  return keys;
}

TEST(TerminalKeys, BytesBecomeKeysInOrder) {
  struct Case {
    std::vector<std::string> pieces;
    std::string keys;
  } cases[] = {
      {{"sC9\r\n\t \x03\x1a"}, "sc9EET_XZ"},
      {{"\x1b[Z"}, "B"},
      // Function keys and cursor keys are passed over whole, also when split.
      {{"\x1b[A\x1bOPa\x1b[15~b"}, "ab"},
      {{"\x1b[1", ";5A", "c"}, "c"},
      // Alt with a letter is the letter.
      {{"\x1bs"}, "s"},
      // Pasted text is no key, wherever the reads split it.
      {{"\x1b[200~s\r\x1b[201~c"}, "c"},
      {{"\x1b[20", "0~sss\x1b[2", "01~", "n"}, "n"},
      // A paste whose end never comes: the interrupt and suspend keys and a
      // pause end it; a part of the end marker before the pause is no key.
      {{"\x1b[200~sss\x03", "c"}, "Xc"},
      {{"\x1b[200~s", "s\x1a", "c"}, "Zc"},
      {{"\x1b[200~s\x1b[20", kPause, "c"}, "c"},
      {{"\x1b[200~sss", "s", kPause, "\x1b[Z"}, "B"},
      // Characters beyond ASCII choose nothing.
      {{"\xc3\xa9\xe6\x97\xa5y"}, "y"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysOf(c.pieces), c.keys) << c.pieces[0];
}

TEST(TerminalKeys, ALoneEscIsAKeyOnlyWhenNothingFollows) {
  KeyReader reader(0x03, 0x1A);
  reader.Feed(reinterpret_cast<const unsigned char*>("\x1b"), 1);
  EXPECT_EQ(reader.Next(false).kind, KeyKind::kNone);
  EXPECT_TRUE(reader.Incomplete());
  EXPECT_EQ(reader.Next(true).kind, KeyKind::kEscape);
  EXPECT_FALSE(reader.Pending());
}

TEST(TerminalKeys, TheKeysInHandAreBounded) {
  KeyReader reader(0x03, 0x1A);
  std::string flood(100000, 'x');
  for (int i = 0; i < 10; ++i)
    reader.Feed(reinterpret_cast<const unsigned char*>(flood.data()), flood.size());
  size_t taken = 0;
  while (reader.Next(true).kind != KeyKind::kNone) ++taken;
  EXPECT_GT(taken, 0u);
  EXPECT_LE(taken, 4096u);
}

}  // namespace
