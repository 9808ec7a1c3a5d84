// Text from a package made safe to print: entry names, the package's texts
// and every message that quotes them reach terminals, which act on control
// characters (a clear-screen, a clipboard write, a carriage return that
// overwrites a line, a right-to-left override that reverses one).  So every
// front end that prints to a terminal passes such text through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// One UTF-8 sequence at `p` (`left` bytes there): its length with the code
// point in *cp, or 0 when it is not valid UTF-8 (overlong forms, surrogates
// and values above U+10FFFF are not).
size_t Utf8Sequence(const uint8_t* p, size_t left, uint32_t* cp);

// PrintableText's ways with line breaks: escaped like any other control, or
// kept ("\n", and "\r\n" as "\n"; a tab is kept too) for texts of several
// lines, such as a message or the package's description.
inline constexpr int PRINTABLE_ONE_LINE = 0;
inline constexpr int PRINTABLE_LINES = 1;

// `text` with everything that could steer a terminal made visible: C0
// controls, DEL and bytes that are not UTF-8 as "\x1b", C1 controls, the
// bidirectional overrides and isolates and the line and paragraph separators
// as "\u202e".  Valid UTF-8 text (accents, CJK) stays as it is.
std::string PrintableText(const std::string& text, int line_breaks = PRINTABLE_ONE_LINE);

// A name quoted into a message for a message box.  The program names files
// in the DOS form, and a box shows every backslash of its text as the host's
// separator; so the name is escaped part by part between its separators, as
// PrintableText escapes, with each escape's backslash written as
// kQuotedEscapeMark, and the box (ShowQuotedEscapes) turns the marks back
// into backslashes once it has read the separators.  After the escaping no
// name holds a C0 control of its own, so the mark stands for nothing else.
inline constexpr char kQuotedEscapeMark = '\x1f';
std::string QuotedInMessage(const std::string& name);
// Every kQuotedEscapeMark of `text` (a NUL-ended text) made a backslash.
void ShowQuotedEscapes(char* text);

}  // namespace plat
