// The texts' source: "<number> <NAME> "<text>"" a line, \n and \\ as escapes;
// and a host's texts in the same form, which replace the entries they name.
#include "message_texts.h"

#include <fstream>
#include <set>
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

// A name is an identifier of capitals, digits and underscores that starts
// with MSG_, so that it reads as a message id wherever it is used.
bool IsMessageName(const std::string& name) {
  if (name.rfind("MSG_", 0) != 0 || name.size() == 4) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

size_t SkipBlanks(const std::string& raw, size_t at) {
  while (at < raw.size() && raw[at] == ' ') ++at;
  return at;
}

// One entry's line: its number, its name and its text, escapes resolved.
struct EntryLine {
  size_t number;
  MessageText entry;
};

EntryLine ParseEntry(const std::string& raw, const std::string& path, int line) {
  size_t digits = 0;
  while (digits < raw.size() && raw[digits] >= '0' && raw[digits] <= '9') ++digits;
  if (digits == 0) throw Fault(path, line, "an entry must start with its number");
  size_t number = std::stoul(raw.substr(0, digits));
  size_t name_start = SkipBlanks(raw, digits);
  size_t name_end = raw.find(' ', name_start);
  if (name_start == digits || name_end == std::string::npos) {
    throw Fault(path, line, "the number must be followed by the entry's name");
  }
  std::string name = raw.substr(name_start, name_end - name_start);
  if (!IsMessageName(name)) throw Fault(path, line, "not a message name: " + name);
  size_t open = raw.find('"', name_end);
  size_t close = raw.rfind('"');
  if (open == std::string::npos || close == open) throw Fault(path, line, "text not quoted");
  if (SkipBlanks(raw, name_end) != open) throw Fault(path, line, "junk before text");
  if (close + 1 != raw.size()) throw Fault(path, line, "junk after the closing quote");
  return {number, {name, Unescape(raw.substr(open + 1, close - open - 1), path, line)}};
}

// Calls `take` with every entry line of the source, blank and comment lines
// passed over.
template <typename Take>
void ForEachEntry(const std::string& path, Take take) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    if (raw.empty() || raw[0] == '#') continue;
    take(ParseEntry(raw, path, line), line);
  }
}

}  // namespace

std::vector<MessageText> ReadMessageTexts(const std::string& path) {
  std::vector<MessageText> entries;
  std::set<std::string> names;
  ForEachEntry(path, [&](const EntryLine& parsed, int line) {
    if (parsed.number != entries.size()) {
      throw Fault(path, line, "expected entry " + std::to_string(entries.size()));
    }
    if (!names.insert(parsed.entry.name).second) {
      throw Fault(path, line, parsed.entry.name + " is named twice");
    }
    entries.push_back(parsed.entry);
  });
  if (entries.empty()) throw std::runtime_error(path + ": no entries");
  return entries;
}

void ApplyHostTexts(const std::string& path, std::vector<MessageText>& entries) {
  std::set<size_t> replaced;
  ForEachEntry(path, [&](const EntryLine& parsed, int line) {
    if (parsed.number >= entries.size() || entries[parsed.number].name != parsed.entry.name) {
      throw Fault(path, line,
                  "no entry " + std::to_string(parsed.number) + " named " + parsed.entry.name);
    }
    if (!replaced.insert(parsed.number).second) {
      throw Fault(path, line, parsed.entry.name + " is named twice");
    }
    entries[parsed.number].text = parsed.entry.text;
  });
}

}  // namespace msgtable
