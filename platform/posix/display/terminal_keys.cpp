// Reading keys from the terminal's bytes; see terminal_keys.h.
#include "platform/posix/display/terminal_keys.h"

#include <algorithm>

namespace plat::terminal {
namespace {

// More than any typing, and more than a paste's end marker needs to be found.
constexpr size_t kMaxBytes = 4096;
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kCtrlC = 0x03;
constexpr char kPasteStart[] = "\x1b[200~";
constexpr char kPasteEnd[] = "\x1b[201~";
constexpr size_t kPasteEndSize = sizeof kPasteEnd - 1;
constexpr size_t kNotYet = static_cast<size_t>(-1);

bool IsAsciiAlnum(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

}  // namespace

void KeyReader::Feed(const unsigned char* bytes, size_t count) {
  bytes_.erase(0, at_);
  at_ = 0;
  size_t room = kMaxBytes - std::min(kMaxBytes, bytes_.size());
  bytes_.append(reinterpret_cast<const char*>(bytes), std::min(count, room));
}

void KeyReader::Clear() {
  bytes_.clear();
  at_ = 0;
  in_paste_ = false;
}

// Past the end of the escape sequence at `start` (ESC [ ... final, ESC O x);
// kNotYet when its end has not come yet.
size_t KeyReader::SequenceEnd(size_t start) const {
  if (bytes_[start + 1] == 'O') return start + 3 <= bytes_.size() ? start + 3 : kNotYet;
  for (size_t i = start + 2; i < bytes_.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes_[i]);
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b < 0x20 || b > 0x3F) return i;  // broken off: what came is passed over
  }
  return kNotYet;
}

void KeyReader::EndPaste() {
  if (!in_paste_) return;
  in_paste_ = false;
  at_ = bytes_.size();  // a part of the end marker kept is no key
}

bool KeyReader::EndsPaste(unsigned char b) const {
  return b == kCtrlC || (interrupt_ != 0 && b == interrupt_) || (suspend_ != 0 && b == suspend_);
}

void KeyReader::SkipPaste() {
  size_t end = bytes_.find(kPasteEnd, at_);
  size_t key = at_;
  while (key < std::min(end, bytes_.size()) && !EndsPaste(static_cast<unsigned char>(bytes_[key])))
    ++key;
  if (key < std::min(end, bytes_.size())) {
    at_ = key;  // taken as the key it is
    in_paste_ = false;
    return;
  }
  if (end != std::string::npos) {
    at_ = end + kPasteEndSize;
    in_paste_ = false;
    return;
  }
  // Only what could be the start of the end marker is kept.
  if (bytes_.size() - at_ > kPasteEndSize - 1) at_ = bytes_.size() - (kPasteEndSize - 1);
}

bool KeyReader::Incomplete() const {
  if (in_paste_) return false;
  if (!Pending() || static_cast<unsigned char>(bytes_[at_]) != kEscape) return false;
  if (at_ + 1 == bytes_.size()) return true;
  char c = bytes_[at_ + 1];
  return (c == '[' || c == 'O') && SequenceEnd(at_) == kNotYet;
}

Key KeyReader::Take(size_t next, Key key) {
  at_ = next;
  return key;
}

Key KeyReader::Next(bool final) {
  while (at_ < bytes_.size()) {
    if (in_paste_) {
      SkipPaste();
      if (in_paste_) return Key{};
      continue;
    }
    auto b = static_cast<unsigned char>(bytes_[at_]);
    if (b == kEscape) {
      if (at_ + 1 == bytes_.size()) return final ? Take(at_ + 1, Key{KeyKind::kEscape}) : Key{};
      char c = bytes_[at_ + 1];
      if (c == '[' || c == 'O') {
        size_t end = SequenceEnd(at_);
        if (end == kNotYet) {
          if (!final) return Key{};
          end = bytes_.size();
        }
        std::string sequence = bytes_.substr(at_, end - at_);
        at_ = end;
        if (sequence == kPasteStart) in_paste_ = true;
        if (sequence == "\x1b[Z") return Key{KeyKind::kBackTab};
        continue;
      }
      // Esc before a key is Alt with it: the key.
      ++at_;
      continue;
    }
    ++at_;
    if (b == '\r' || b == '\n') return Key{KeyKind::kEnter};
    if (b == kCtrlC || (interrupt_ != 0 && b == interrupt_)) return Key{KeyKind::kEscape};
    if (b == '\t') return Key{KeyKind::kTab};
    if (b == ' ') return Key{KeyKind::kSpace};
    if (suspend_ != 0 && b == suspend_) return Key{KeyKind::kSuspend};
    if (IsAsciiAlnum(b)) {
      char lower = static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
      return Key{KeyKind::kLetter, lower};
    }
  }
  return Key{};
}

}  // namespace plat::terminal
