// The predefined controls' drawing: text with a mnemonic, word wrapping, frames
// and bevels, all through the GDI of gdi.h.
#include "platform/own_windows/user/controls_draw.h"

#include <algorithm>

#include "platform/gdi.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS::controls {

// Draws shapes and text for the controls on a DC the caller owns. PrefixedExtent, PrefixedText and
// the wrapping code all pass their text through Shown, so what is measured is what is drawn.
// WrapLines splits text at line breaks, expands tabs, and hands each paragraph to WrapParagraph,
// which returns lines with their '&' marks still in place; callers must therefore draw them with
// the same `prefix` value.
void Fill(HDC dc, const RECT& r, COLORREF color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// DrawLine includes both end points while a RECT's right and bottom lie outside it, hence the -1:
// a 10x5 rectangle at 0,0 has its lines at x 0 and 9 and y 0 and 4.
void Frame(HDC dc, const RECT& r, COLORREF color) {
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
  DrawLine(dc, r.left, r.top, r.right - 1, r.top, color);
  DrawLine(dc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, color);
  DrawLine(dc, r.left, r.top, r.left, r.bottom - 1, color);
  DrawLine(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, color);
}

// The light lines stop one pixel short, which leaves the top right and bottom left corners to the
// dark ones. Swapping the two colours gives a sunken edge.
void Bevel(HDC dc, const RECT& r, COLORREF light, COLORREF dark) {
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
  DrawLine(dc, r.left, r.top, r.right - 2, r.top, light);
  DrawLine(dc, r.left, r.top, r.left, r.bottom - 2, light);
  DrawLine(dc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, dark);
  DrawLine(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, dark);
}

void FocusRect(HDC dc, const RECT& r) {
  COLORREF c = GetSysColor(COLOR_BTNTEXT);
  // Lines of a single point on every second pixel make the dots.
  for (int x = r.left; x < r.right; x += 2) {
    DrawLine(dc, x, r.top, x, r.top, c);
    DrawLine(dc, x, r.bottom - 1, x, r.bottom - 1, c);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    DrawLine(dc, r.left, y, r.left, y, c);
    DrawLine(dc, r.right - 1, y, r.right - 1, y, c);
  }
}

// "Save &As" gives "Save As" with index 5, and "A && B" gives "A & B" with -1. A '&' at the very
// end has nothing to mark and is kept.
std::string StripMnemonic(const std::string& text, int* underline) {
  std::string out;
  *underline = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      // Only the first marked letter counts; later marks are removed without moving the index.
      if (text[i] != '&' && *underline < 0) *underline = static_cast<int>(out.size());
    }
    out += text[i];
  }
  return out;
}

namespace {

// The text as drawn: without its marks, or as it stands.
std::string Shown(const std::string& text, bool prefix, int* underline) {
  if (prefix) return StripMnemonic(text, underline);
  *underline = -1;
  return text;
}

}  // namespace

int LineHeight(HDC dc) {
  TEXTMETRIC tm{};
  if (GetTextMetrics(dc, &tm) && tm.tmHeight > 0) return tm.tmHeight;
  // Without usable metrics, the height of a sample letter stands in.
  return HIWORD(GetTextExtent(dc, "X", 1));
}

void PrefixedExtent(HDC dc, const std::string& text, int* width, int* height, bool prefix) {
  int underline;
  // Empty text has width 0 but still the height of a line.
  std::string plain = Shown(text, prefix, &underline);
  DWORD e = GetTextExtent(dc, plain.c_str(), static_cast<int>(plain.size()));
  *width = plain.empty() ? 0 : LOWORD(e);
  *height = LineHeight(dc);
}

void PrefixedText(HDC dc, int x, int y, const std::string& text, COLORREF color, bool prefix) {
  int underline;
  std::string plain = Shown(text, prefix, &underline);
  if (plain.empty()) return;
  // Alignment and background mode are put back at the end; the text colour stays as set here.
  UINT old_align = SetTextAlign(dc, TA_LEFT | TA_TOP);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  TextOut(dc, x, y, plain.c_str(), static_cast<int>(plain.size()));
  if (underline >= 0) {
    // The underline runs from the width of the text before the letter to the width with it: 30 and
    // 38 give x + 30 to x + 37.
    int start = underline == 0 ? 0 : LOWORD(GetTextExtent(dc, plain.c_str(), underline));
    int end = LOWORD(GetTextExtent(dc, plain.c_str(), underline + 1));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // One pixel below the baseline: an ascent of 12 puts the line at y + 13.
    int base = y + (tm.tmAscent > 0 ? tm.tmAscent : LineHeight(dc) - 2) + 1;
    if (end > start) DrawLine(dc, x + start, base, x + end - 1, base, color);
  }
  SetBkMode(dc, old_mode);
  SetTextAlign(dc, old_align);
}

namespace {

int Width(HDC dc, const std::string& s, bool prefix) {
  if (s.empty()) return 0;
  int underline;
  std::string plain = Shown(s, prefix, &underline);
  return LOWORD(GetTextExtent(dc, plain.c_str(), static_cast<int>(plain.size())));
}

// Breaks one paragraph (no line breaks inside) into lines of at most `width`.
void WrapParagraph(HDC dc, const std::string& para, int width, bool prefix,
                   std::vector<std::string>* out) {
  std::string line;
  size_t i = 0;
  while (i < para.size()) {
    size_t space = para.find(' ', i);
    size_t end = space == std::string::npos ? para.size() : space;
    std::string word = para.substr(i, end - i);
    std::string candidate = line.empty() ? word : line + " " + word;
    if (Width(dc, candidate, prefix) <= width || (line.empty() && word.empty())) {
      line = candidate;
    } else if (!line.empty()) {
      out->push_back(line);
      line.clear();
      continue;  // the word starts the next line
    } else {
      // A word longer than the line: as many letters as fit, at least one.
      size_t n = 1;
      while (n < word.size() && Width(dc, word.substr(0, n + 1), prefix) <= width) ++n;
      out->push_back(word.substr(0, n));
      // The rest of the word is taken up as a new word. With room for three letters, "abcdefgh"
      // becomes "abc", "def" and "gh".
      i += n;
      continue;
    }
    i = end == para.size() ? end : end + 1;
  }
  // Pushed even when empty, so an empty paragraph remains as a blank line.
  out->push_back(line);
}

// A tab moves on to the next stop, every eighth character, as the platform's
// text controls expand it; a font has no glyph for it.
std::string ExpandTabs(const std::string& line) {
  constexpr int kTabStop = 8;
  std::string out;
  int column = 0;
  for (char c : line) {
    if (c == '\t') {
      // A tab gives at least one space: after "ab" it adds six, and at column 8 it adds eight.
      do {
        out += ' ';
      } while (++column % kTabStop != 0);
      continue;
    }
    out += c;
    // A UTF-8 continuation byte is part of the character before it.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  return out;
}

}  // namespace

std::vector<std::string> WrapLines(HDC dc, const std::string& text, int width, bool prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The test includes the end of the text, so empty text gives one empty line and "a\r\n" gives
  // "a" and an empty line.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    // A width of at least 1 keeps the wrapping defined for a control with no room.
    WrapParagraph(dc, ExpandTabs(text.substr(start, stop - start)), std::max(1, width), prefix,
                  &lines);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

int DisplayDpi() {
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  // Both a missing display and a resolution that is not positive fall back to 96, so callers can
  // scale by the result.
  int dpi = dc != 0 ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc != 0) DeleteDC(dc);
  return dpi > 0 ? dpi : 96;
}

COLORREF DialogFace() {
  return GetSysColor(Controls3d() ? COLOR_BTNFACE : COLOR_WINDOW);
}

}  // namespace PLAT_WINDOWS_NS::controls
