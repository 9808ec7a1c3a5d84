// The bytes a terminal sends, read as keys one at a time: Enter, Esc (and the
// interrupt key, Ctrl-C), Tab and Shift+Tab, Space, a letter or digit, the
// suspend key (Ctrl-Z).  Function keys' sequences are passed over whole, and
// pasted text (between the bracketed-paste markers) is no key at all.
#pragma once

#include <cstddef>
#include <string>

namespace plat::terminal {

enum class KeyKind { kNone, kEnter, kEscape, kTab, kBackTab, kSpace, kLetter, kSuspend };

struct Key {
  KeyKind kind = KeyKind::kNone;
  char letter = 0;  // kLetter: the letter in lower case, or the digit
};

class KeyReader {
 public:
  // The terminal's interrupt and suspend characters (its VINTR and VSUSP).
  KeyReader(unsigned char interrupt, unsigned char suspend)
      : interrupt_(interrupt), suspend_(suspend) {}
  // Bytes beyond what a burst of typing can be are dropped: the keys in
  // hand are bounded whatever the terminal sends.
  void Feed(const unsigned char* bytes, size_t count);
  // The next whole key, kNone when the bytes in hand make none.  An Esc at
  // the end of the bytes may begin a sequence: it is a key only when `final`
  // (no more bytes came in a while).
  Key Next(bool final);
  // True when bytes are in hand (a key may be taken).
  bool Pending() const { return at_ < bytes_.size(); }
  // True while the bytes in hand may be the start of a sequence (a paste's
  // text is no such start: it is passed over as it comes).
  bool Incomplete() const;
  // A paste whose end marker never comes (cut off, or a stray start marker)
  // must not take every key for good: the caller ends it after a pause with
  // no bytes, and the interrupt and suspend keys end it themselves (a
  // terminal does not paste those characters).
  bool InPaste() const { return in_paste_; }
  void EndPaste();
  void Clear();

 private:
  size_t SequenceEnd(size_t start) const;
  Key Take(size_t next, Key key);
  void SkipPaste();
  bool EndsPaste(unsigned char b) const;

  std::string bytes_;
  size_t at_ = 0;
  bool in_paste_ = false;
  unsigned char interrupt_;
  unsigned char suspend_;
};

}  // namespace plat::terminal
