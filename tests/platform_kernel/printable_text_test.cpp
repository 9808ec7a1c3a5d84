// Printable text: each class of what a terminal acts on, made visible, and
// the text around it, valid UTF-8 in any script, kept as it is.
#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* what;
  std::string text;
  std::string one_line;  // as a name is printed
  std::string lines;     // as a message of several lines is printed
};

TEST(PrintableTextTest, EveryClassOfControlIsMadeVisible) {
  const Case cases[] = {
      {"plain ASCII", "setup.sh", "setup.sh", "setup.sh"},
      {"accents and CJK", "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt",
       "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt", "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt"},
      {"an emoji (four bytes)", "\xf0\x9f\x93\xa6", "\xf0\x9f\x93\xa6", "\xf0\x9f\x93\xa6"},
      {"clipboard write (OSC 52)", "a\x1b]52;c;aGk=\x07z", "a\\x1b]52;c;aGk=\\x07z",
       "a\\x1b]52;c;aGk=\\x07z"},
      {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H", "\\x1b[2J\\x1b[H"},
      {"carriage return overwrite", "evil.sh\rgood.txt", "evil.sh\\x0dgood.txt",
       "evil.sh\\x0dgood.txt"},
      {"line breaks", "one\ntwo\r\nthree\tfour", "one\\x0atwo\\x0d\\x0athree\\x09four",
       "one\ntwo\nthree\tfour"},
      {"backspace, bell, NUL-free C0", "a\x08\x07\x01", "a\\x08\\x07\\x01", "a\\x08\\x07\\x01"},
      {"DEL", "a\x7f", "a\\x7f", "a\\x7f"},
      {"C1 CSI as UTF-8",
       "\xc2\x9b"
       "2J",
       "\\u009b2J", "\\u009b2J"},
      {"C1 NEL", "a\xc2\x85z", "a\\u0085z", "a\\u0085z"},
      {"right-to-left override", "invoice\xe2\x80\xaetxt.exe", "invoice\\u202etxt.exe",
       "invoice\\u202etxt.exe"},
      {"isolates and marks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f", "\\u2066x\\u2069\\u200f",
       "\\u2066x\\u2069\\u200f"},
      {"line separator", "a\xe2\x80\xa8z", "a\\u2028z", "a\\u2028z"},
      {"a lone C1 byte",
       "a\x9b"
       "2J",
       "a\\x9b2J", "a\\x9b2J"},
      {"invalid UTF-8", "\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},
      {"overlong ESC", "\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
      {"cut sequence", "ok\xe6\x97", "ok\\xe6\\x97", "ok\\xe6\\x97"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::PrintableText(c.text), c.one_line);
    EXPECT_EQ(plat::PrintableText(c.text, plat::PRINTABLE_LINES), c.lines);
  }
}

TEST(PrintableTextTest, NothingPrintedCanStartAControlSequence) {
  // Every byte value, alone and behind a lead byte: what comes out holds no
  // C0 control but the kept breaks, no DEL, and no C1 control in any form.
  for (int lead : {-1, 0xC2, 0xE2}) {
    for (int b = 0; b < 256; ++b) {
      std::string text;
      if (lead >= 0) text += static_cast<char>(lead);
      text += static_cast<char>(b);
      const std::string shown = plat::PrintableText(text);
      for (unsigned char c : shown) {
        EXPECT_TRUE(c >= 0x20 && c != 0x7F) << lead << " " << b;
      }
      EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos);
      EXPECT_EQ(shown.find("\xe2\x80\xae"), std::string::npos);
    }
  }
}

}  // namespace
