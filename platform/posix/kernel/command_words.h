// How a command line splits into a program and its arguments on this host:
// blanks separate, double quotes group (and are dropped).  Header-only, so
// that the packaging tool checks a package's command by the same rule.
#pragma once

#include <string>
#include <vector>

namespace plat {

inline std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char* p = line; *p; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace plat
