// A word for the setup command's line on POSIX: in double quotes, as the
// line is split here (kernel/command_words.h), which has no escape for a
// double quote; so a word holding one could not arrive as it was given.
#include <cstring>

#include "platform/process.h"

namespace plat {

bool QuoteCommandWord(const char*, const char* word, std::string* quoted, const char** why) {
  if (std::strchr(word, '"') != nullptr) {
    *why = "an argument after -- cannot hold a double quote";
    return false;
  }
  *quoted = std::string("\"") + word + "\"";
  return true;
}

}  // namespace plat
