// Printable text: the escaping of everything in a text that a terminal would
// act on, for every front end that prints text from a package.
#include "platform/printable_text.h"

#include <algorithm>
#include <cstdio>

namespace plat {
namespace {

// Code points that are text to a decoder and commands to a terminal or to
// the reading order: the C1 controls (U+009B alone starts a control
// sequence), the bidirectional marks, embeddings, overrides and isolates,
// and the line and paragraph separators.
bool SteersTheTerminal(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void AppendEscaped(std::string* out, const char* format, unsigned value) {
  char escaped[12];
  std::snprintf(escaped, sizeof escaped, format, value);
  *out += escaped;
}

// True when the control at text[i] is a line break kept as one; a "\r\n"
// becomes the "\n" alone.
bool KeptBreak(const std::string& text, size_t i, int line_breaks) {
  if (line_breaks != PRINTABLE_LINES) return false;
  const char c = text[i];
  return c == '\n' || c == '\t' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
}

}  // namespace

size_t Utf8Sequence(const uint8_t* p, size_t left, uint32_t* cp) {
  const uint8_t b = p[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  size_t n;
  uint32_t v, min;
  if ((b & 0xE0) == 0xC0) {
    n = 2, v = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, v = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, v = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n > left) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

std::string PrintableText(const std::string& text, int line_breaks) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const size_t n = Utf8Sequence(bytes + i, text.size() - i, &cp);
    if (n == 0) {
      AppendEscaped(&out, "\\x%02x", bytes[i]);
      ++i;
    } else if (cp < 0x20 || cp == 0x7F) {
      if (KeptBreak(text, i, line_breaks)) {
        if (cp != '\r') out += static_cast<char>(cp);
      } else {
        AppendEscaped(&out, "\\x%02x", cp);
      }
      ++i;
    } else if (SteersTheTerminal(cp)) {
      AppendEscaped(&out, "\\u%04x", cp);
      i += n;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string QuotedInMessage(const std::string& name) {
  std::string out;
  for (size_t start = 0; start <= name.size();) {
    size_t slash = name.find('\\', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = PrintableText(name.substr(start, slash - start));
    std::replace(part.begin(), part.end(), '\\', kQuotedEscapeMark);
    out += part;
    if (slash < name.size()) out += '\\';
    start = slash + 1;
  }
  return out;
}

void ShowQuotedEscapes(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == kQuotedEscapeMark) *p = '\\';
  }
}

}  // namespace plat
