// String helpers and the platform's own formatter.  wsprintf follows the
// 16-bit conventions rather than the C library's: plain %d/%u/%x are 16-bit,
// %l... is 32-bit, and the output never exceeds 1024 bytes.
#include "platform/strings.h"

#include <cstring>

namespace plat {
namespace {

constexpr size_t kFormatCap = 1024;  // bytes, the NUL included

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Writes into a fixed destination and silently drops what does not fit.
class Sink {
 public:
  explicit Sink(char* destination) : out_(destination) {}
  void Put(char c) {
    if (count_ + 1 < kFormatCap) out_[count_++] = c;
  }
  void Repeat(char c, int times) {
    for (int i = 0; i < times; ++i) Put(c);
  }
  int Finish() {
    out_[count_] = '\0';
    return static_cast<int>(count_);
  }

 private:
  char* out_;
  size_t count_ = 0;
};

struct Spec {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  bool is_long = false;
};

// Pads `text` of `length` characters to the field's width.  Zero padding goes
// after a sign, so that -0042 comes out as the platform writes it.
void PutField(Sink& sink, const Spec& spec, const char* text, int length, bool numeric) {
  int pad = spec.width > length ? spec.width - length : 0;
  if (spec.left) {
    for (int i = 0; i < length; ++i) sink.Put(text[i]);
    sink.Repeat(' ', pad);
    return;
  }
  if (spec.zero && numeric) {
    int start = 0;
    if (length > 0 && text[0] == '-') {
      sink.Put('-');
      start = 1;
    }
    sink.Repeat('0', pad);
    for (int i = start; i < length; ++i) sink.Put(text[i]);
    return;
  }
  sink.Repeat(' ', pad);
  for (int i = 0; i < length; ++i) sink.Put(text[i]);
}

// Digits of `value` in `base`, most significant first; returns their count.
int Digits(char* buffer, uint32_t value, unsigned base, bool upper, bool negative) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[16];
  int n = 0;
  do {
    reversed[n++] = digits[value % base];
    value /= base;
  } while (value != 0);
  int length = 0;
  if (negative) buffer[length++] = '-';
  while (n > 0) buffer[length++] = reversed[--n];
  return length;
}

const char* ParseSpec(const char* p, Spec& spec) {
  for (;; ++p) {
    if (*p == '-') {
      spec.left = true;
    } else if (*p == '0') {
      spec.zero = true;
    } else {
      break;
    }
  }
  while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
  if (*p == '.') {
    spec.precision = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) spec.precision = spec.precision * 10 + (*p - '0');
  }
  if (*p == 'l' || *p == 'L') {
    spec.is_long = true;
    ++p;
  } else if (*p == 'h') {
    ++p;
  }
  if (spec.width > static_cast<int>(kFormatCap)) spec.width = kFormatCap;
  return p;
}

void PutNumber(Sink& sink, const Spec& spec, char conversion, va_list& arguments) {
  char buffer[16];
  int length = 0;
  if (conversion == 'd' || conversion == 'i') {
    int32_t value =
        spec.is_long ? va_arg(arguments, int32_t) : static_cast<int16_t>(va_arg(arguments, int));
    bool negative = value < 0;
    uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    length = Digits(buffer, magnitude, 10, false, negative);
  } else {
    uint32_t value = spec.is_long ? va_arg(arguments, uint32_t)
                                  : static_cast<uint16_t>(va_arg(arguments, unsigned));
    unsigned base = conversion == 'u' ? 10 : 16;
    length = Digits(buffer, value, base, conversion == 'X', false);
  }
  PutField(sink, spec, buffer, length, true);
}

}  // namespace

char* lstrcpy(char* destination, const char* source) {
  std::memmove(destination, source, std::strlen(source) + 1);
  return destination;
}

char* lstrcat(char* destination, const char* source) {
  lstrcpy(destination + std::strlen(destination), source);
  return destination;
}

int lstrlen(const char* text) {
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

int lstrcmpi(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(LowerAscii(*a));
    unsigned char cb = static_cast<unsigned char>(LowerAscii(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int wvsprintf(char* destination, const char* format, va_list arguments) {
  Sink sink(destination);
  va_list args;
  va_copy(args, arguments);
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      sink.Put(*p);
      continue;
    }
    Spec spec;
    p = ParseSpec(p + 1, spec);
    char conversion = *p;
    if (conversion == '\0') break;
    switch (conversion) {
      case 's': {
        const char* text = va_arg(args, const char*);
        if (text == nullptr) text = "(null)";
        int length = static_cast<int>(std::strlen(text));
        if (spec.precision >= 0 && spec.precision < length) length = spec.precision;
        PutField(sink, spec, text, length, false);
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        PutField(sink, spec, &c, 1, false);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
        PutNumber(sink, spec, conversion, args);
        break;
      default:
        // Unknown conversions (and %%) stand for themselves.
        sink.Put(conversion);
        break;
    }
  }
  va_end(args);
  return sink.Finish();
}

int wsprintf(char* destination, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = wvsprintf(destination, format, arguments);
  va_end(arguments);
  return written;
}

// The host has one byte encoding for both code pages; the copies still allow
// source and destination to be the same buffer, as callers convert in place.
void AnsiToOem(const char* source, char* destination) {
  std::memmove(destination, source, std::strlen(source) + 1);
}

void OemToAnsi(const char* source, char* destination) {
  std::memmove(destination, source, std::strlen(source) + 1);
}

void OemToAnsiBuff(const char* source, char* destination, UINT length) {
  std::memmove(destination, source, length);
}

void AnsiToOemBuff(const char* source, char* destination, UINT length) {
  std::memmove(destination, source, length);
}

}  // namespace plat
