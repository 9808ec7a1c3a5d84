// The dialog's description control is 180 by 40 dialog units; a dialog unit
// is a quarter of the dialog font's average character width and an eighth of
// its height, so the control holds 5 lines of about 45 average characters,
// whatever the display's scale.  Characters are counted, not measured: a
// line of wide letters wraps sooner, one of narrow letters later.
#include "description_fit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tool_error.h"

namespace mksfx {
namespace {

constexpr size_t kShownLines = 40 / 8;
constexpr size_t kLineCharacters = 180 / 4;

// Characters of UTF-8 text: every byte that does not continue one.
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

void CheckDescriptionFits(const std::string& description) {
  if (description.empty()) return;
  std::vector<std::string> lines = Lines(description);
  size_t rows = 0, longest = 0;
  for (const std::string& line : lines) {
    size_t n = Characters(line);
    longest = std::max(longest, n);
    rows += n == 0 ? 1 : (n + kLineCharacters - 1) / kLineCharacters;
  }
  if (rows <= kShownLines) return;
  std::string what = std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines");
  if (longest > kLineCharacters) what += ", the longest " + std::to_string(longest) + " characters";
  Note("--description", "warning: the dialog shows " + std::to_string(kShownLines) +
                            " lines of about " + std::to_string(kLineCharacters) +
                            " characters; this text takes about " + std::to_string(rows) + " (" +
                            what + "), and the rest is not seen");
}

}  // namespace mksfx
