// The task's words on POSIX: argv's bytes, as the caller gave them.
#include "platform/kernel/task_words.h"

namespace plat {

std::vector<std::string> HostTaskWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

}  // namespace plat
