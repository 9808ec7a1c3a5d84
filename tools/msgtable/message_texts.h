// Reads the MessageTable's texts, each with its name, from their readable
// source form.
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

}  // namespace msgtable
