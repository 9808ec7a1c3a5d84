// Reads the MessageTable's texts, each with its name, from their readable
// source form, and the texts a host gives otherwise.
#pragma once

#include <string>
#include <vector>

namespace msgtable {

struct MessageText {
  std::string name;  // the id the program names the entry by, e.g. MSG_WRITE_ERROR
  std::string text;  // escapes resolved
};

// Every entry of the source, numbered from 0 without a gap.  Throws
// std::runtime_error naming the line on any fault of the source, a name given
// twice among them.
std::vector<MessageText> ReadMessageTexts(const std::string& path);

// Replaces the texts of the entries that a host's source (the same form, any
// entries in any order) names by number and name: the texts that read
// otherwise on that host.  Throws std::runtime_error naming the line for a
// fault of the source, an entry that `entries` lacks or names otherwise, or
// one given twice.
void ApplyHostTexts(const std::string& path, std::vector<MessageText>& entries);

}  // namespace msgtable
