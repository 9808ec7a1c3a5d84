// The terminal's locale, taken once from the environment (LC_ALL, LC_CTYPE,
// LANG) into a locale object of its own: the program's own locale stays "C",
// so nothing else it does changes with the user's settings.
#include "platform/posix/display/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include <cstdio>
#include <cstring>

namespace plat::terminal {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

struct TerminalLocale {
  locale_t ctype = nullptr;     // the user's
  locale_t translit = nullptr;  // a UTF-8 locale whose tables make "é" into "e"
  bool utf8 = false;
  iconv_t to_charset = reinterpret_cast<iconv_t>(-1);
};

const TerminalLocale& Locale() {
  static const TerminalLocale locale = [] {
    TerminalLocale l;
    l.ctype = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (l.ctype == nullptr) l.ctype = newlocale(LC_CTYPE_MASK, "C", nullptr);
    const char* codeset = l.ctype != nullptr ? nl_langinfo_l(CODESET, l.ctype) : "ANSI_X3.4-1968";
    l.utf8 = std::strcmp(codeset, "UTF-8") == 0;
    if (!l.utf8) {
      std::string target = std::string(codeset) + "//TRANSLIT";
      l.to_charset = iconv_open(target.c_str(), "UTF-8");
      l.translit = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    }
    return l;
  }();
  return locale;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsControl(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

// The character in the locale's character set, transliterated where it has
// no such character; "" when not even that can be done.
std::string Converted(uint32_t cp) {
  const TerminalLocale& l = Locale();
  std::string in;
  AppendUtf8(cp, &in);
  if (l.to_charset == reinterpret_cast<iconv_t>(-1)) return cp < 0x80 ? in : "";
  char out[16];
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out;
  size_t out_left = sizeof out;
  locale_t previous = l.translit != nullptr ? uselocale(l.translit) : nullptr;
  iconv(l.to_charset, nullptr, nullptr, nullptr, nullptr);
  size_t done = iconv(l.to_charset, &in_at, &in_left, &out_at, &out_left);
  if (previous != nullptr) uselocale(previous);
  std::string result(out, static_cast<size_t>(out_at - out));
  // A failed transliteration gives a '?' for a character that is none.
  if (done == static_cast<size_t>(-1) || in_left != 0 || (result == "?" && cp != '?')) return "";
  return result;
}

// The columns the terminal gives to the bytes in the user's locale.
int ColumnsOf(const std::string& bytes, uint32_t cp) {
  const TerminalLocale& l = Locale();
  locale_t previous = uselocale(l.ctype);
  int width = 0;
  if (l.utf8) {
    width = wcwidth(static_cast<wchar_t>(cp));
    if (width < 0) width = 1;
  } else {
    mbstate_t state{};
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      wchar_t wc = 0;
      size_t n = mbrtowc(&wc, p, left, &state);
      if (n == 0 || n > left) {
        width += static_cast<int>(left);
        break;
      }
      int w = wcwidth(wc);
      width += w < 0 ? 1 : w;
      p += n;
      left -= n;
    }
  }
  uselocale(previous);
  return width;
}

void AddCell(uint32_t cp, Cells* cells) {
  const TerminalLocale& l = Locale();
  if (IsControl(cp)) cp = kReplacement;
  std::string bytes;
  if (l.utf8) {
    AppendUtf8(cp, &bytes);
  } else {
    bytes = Converted(cp);
    if (bytes.empty()) {
      // Shown by its number, in the characters every terminal has.
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "<U+%04X>", static_cast<unsigned>(cp));
      bytes = cp == kReplacement ? "?" : escaped;
    }
  }
  int width = ColumnsOf(bytes, cp);
  // A combining mark joins the character before it.
  if (width == 0 && !cells->empty()) {
    cells->back().bytes += bytes;
    return;
  }
  cells->push_back(Cell{bytes, width});
}

}  // namespace

bool LocaleIsUtf8() {
  return Locale().utf8;
}

Cells ToCells(const std::vector<uint32_t>& code_points) {
  Cells cells;
  cells.reserve(code_points.size());
  for (uint32_t cp : code_points) AddCell(cp, &cells);
  return cells;
}

Cells ToCells(const std::string& ascii) {
  Cells cells;
  cells.reserve(ascii.size());
  for (char c : ascii) {
    auto cp = static_cast<unsigned char>(c);
    if (cp >= 0x20 && cp < 0x7F) {
      cells.push_back(Cell{std::string(1, c), 1});
    } else {
      AddCell(cp, &cells);
    }
  }
  return cells;
}

int WidthOf(const Cells& cells) {
  int width = 0;
  for (const Cell& c : cells) width += c.width;
  return width;
}

std::string BytesOf(const Cells& cells) {
  std::string out;
  for (const Cell& c : cells) out += c.bytes;
  return out;
}

std::vector<Cells> Wrap(const Cells& text, int width) {
  std::vector<Cells> lines;
  Cells line;
  int used = 0;
  size_t last_blank = std::string::npos;  // in `line`
  for (const Cell& cell : text) {
    if (used + cell.width > width && !line.empty()) {
      Cells rest;
      if (cell.bytes != " " && last_blank != std::string::npos) {
        rest.assign(line.begin() + static_cast<long>(last_blank) + 1, line.end());
        line.resize(last_blank);
      }
      while (!line.empty() && line.back().bytes == " ") line.pop_back();
      lines.push_back(line);
      line = rest;
      used = WidthOf(line);
      last_blank = std::string::npos;
      // The word carried over may leave no room for a wide cell (a
      // character shown by its number): it then gets a line of its own.
      if (used + cell.width > width && !line.empty()) {
        lines.push_back(line);
        line.clear();
        used = 0;
      }
      // The blank a line breaks at does not begin the next one.
      if (cell.bytes == " " && line.empty()) continue;
    }
    if (cell.bytes == " ") last_blank = line.size();
    line.push_back(cell);
    used += cell.width;
  }
  lines.push_back(line);
  return lines;
}

}  // namespace plat::terminal
