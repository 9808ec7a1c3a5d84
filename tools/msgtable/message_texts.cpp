// The texts' source: "<number> "<text>"" a line, \n and \\ as escapes.
#include "message_texts.h"

#include <fstream>
#include <stdexcept>

namespace msgtable {
namespace {

std::runtime_error Fault(const std::string& path, int line, const std::string& what) {
  return std::runtime_error(path + ":" + std::to_string(line) + ": " + what);
}

std::string Unescape(const std::string& raw, const std::string& path, int line) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      text += c;
      continue;
    }
    if (i + 1 >= raw.size()) throw Fault(path, line, "a lone backslash ends the text");
    char next = raw[++i];
    if (next == 'n') {
      text += '\n';
    } else if (next == '\\') {
      text += '\\';
    } else {
      throw Fault(path, line, std::string("unknown escape \\") + next);
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> ReadMessageTexts(const std::string& path, size_t count) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::vector<std::string> texts;
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    if (raw.empty() || raw[0] == '#') continue;
    size_t digits = 0;
    while (digits < raw.size() && raw[digits] >= '0' && raw[digits] <= '9') ++digits;
    if (digits == 0) throw Fault(path, line, "an entry must start with its number");
    if (std::stoul(raw.substr(0, digits)) != texts.size()) {
      throw Fault(path, line, "expected entry " + std::to_string(texts.size()));
    }
    size_t open = raw.find('"', digits);
    size_t close = raw.rfind('"');
    if (open == std::string::npos || close == open) throw Fault(path, line, "text not quoted");
    if (raw.find_first_not_of(' ', digits) != open) throw Fault(path, line, "junk before text");
    if (close + 1 != raw.size()) throw Fault(path, line, "junk after the closing quote");
    std::string text = Unescape(raw.substr(open + 1, close - open - 1), path, line);
    texts.push_back(text);
  }
  if (texts.size() != count) {
    throw std::runtime_error(path + ": " + std::to_string(texts.size()) + " entries, expected " +
                             std::to_string(count));
  }
  return texts;
}

}  // namespace msgtable
