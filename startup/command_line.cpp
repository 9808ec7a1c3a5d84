// The package's own options, read from the words of the command line before
// anything of the package is used: --help, --list, --check, --extract DIR,
// --quiet and "--" with the setup command's extra words.  The words that are
// none of these are handed back, joined by blanks, for the one classic switch
// (/AUTO, -AUTO, /WAIT), which keeps its own rules.
#include "startup/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/printable_text.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"

namespace {

bool IsHelpWord(const char* word) {
  return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
         std::strcmp(word, "/?") == 0;
}

// Reports a usage error on standard error, with the way to the help text.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "%s: %s (--help lists the options)\n", kProgramTitle,
               plat::PrintableText(what).c_str());
  std::fflush(stderr);
  return SFX_EXIT_USAGE;
}

// One action at most: --list, --check and --extract exclude each other.
int SetMode(RunMode mode, const char* word) {
  if (sfx.run_mode != RUN_DIALOG && sfx.run_mode != mode)
    return UsageError(std::string(word) +
                      " cannot be combined with another of --list, --check, "
                      "--extract");
  sfx.run_mode = mode;
  return 0;
}

// The folder in the DOS form the file layer takes: the host's '/' become '\'.
int SetExtractFolder(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return UsageError("--extract needs a folder");
  if (std::strlen(folder) >= sizeof sfx.extract_folder) return UsageError("folder name too long");
  char* out = sfx.extract_folder;
  for (const char* p = folder; *p != '\0'; ++p) *out++ = *p == '/' ? '\\' : *p;
  *out = '\0';
  return SetMode(RUN_EXTRACT, "--extract");
}

// Each word becomes one quoted argument of the setup command.  The command's
// splitting has no escape for a double quote, so a word holding one could not
// arrive as it was given and is refused.
int AddCommandArgument(const char* word) {
  if (std::strchr(word, '"') != nullptr)
    return UsageError(std::string("an argument after -- cannot hold a double quote: ") + word);
  std::string quoted = std::string(" \"") + word + "\"";
  size_t used = std::strlen(sfx.command_arguments);
  if (used + quoted.size() >= sizeof sfx.command_arguments)
    return UsageError("the arguments after -- are too long");
  std::memcpy(sfx.command_arguments + used, quoted.c_str(), quoted.size() + 1);
  return 0;
}

using Words = std::vector<std::string>;

// One option word (with the next word, for --extract); 0 or the usage status.
int TakeOption(const Words& words, size_t& index) {
  const char* word = words[index].c_str();
  if (std::strcmp(word, "--list") == 0) return SetMode(RUN_LIST, word);
  if (std::strcmp(word, "--check") == 0) return SetMode(RUN_CHECK, word);
  if (std::strcmp(word, "--quiet") == 0) {
    sfx.quiet_mode = 1;
    return 0;
  }
  if (std::strcmp(word, "--extract") == 0)
    return SetExtractFolder(++index < words.size() ? words[index].c_str() : nullptr);
  if (std::strncmp(word, "--extract=", 10) == 0) return SetExtractFolder(word + 10);
  return UsageError(std::string("unknown option ") + word);
}

// The host's words when `arguments` is the string they were joined into, else
// the string's own words between blanks.
Words CommandWords(const char* arguments) {
  Words words;
  std::string joined;
  for (int i = 0; i < plat::TaskWordCount(); ++i) {
    words.emplace_back(plat::TaskWord(i));
    joined += (i > 0 ? " " : "") + words.back();
  }
  if (joined == arguments) return words;
  words.clear();
  std::string word;
  for (const char* p = arguments;; ++p) {
    if (*p != ' ' && *p != '\0') {
      word += *p;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (*p == '\0') return words;
  }
}

}  // namespace

int ParseCommandLine(char* arguments) {
  const Words words = CommandWords(arguments);
  std::string rest;
  bool help = false;
  bool taken = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const char* word = words[i].c_str();
    if (std::strcmp(word, "--") == 0) {
      taken = true;
      for (++i; i < words.size(); ++i) {
        if (int status = AddCommandArgument(words[i].c_str())) return status;
      }
      break;
    }
    if (IsHelpWord(word)) {
      help = taken = true;
    } else if (std::strncmp(word, "--", 2) == 0) {
      taken = true;
      if (int status = TakeOption(words, i)) return status;
    } else {
      if (!rest.empty()) rest += ' ';
      rest += word;
    }
  }
  if (help) sfx.run_mode = RUN_HELP;
  // Without options the string stays as it came, for the classic switch's
  // own rules; else it keeps the other words, never longer than before.
  if (taken) std::memcpy(arguments, rest.c_str(), rest.size() + 1);
  return 0;
}

int AppendCommandArguments() {
  size_t used = std::strlen(sfx.command_line);
  size_t extra = std::strlen(sfx.command_arguments);
  if (extra == 0) return 0;
  if (used + extra >= sizeof sfx.command_line)
    return UsageError("the setup command with the arguments after -- is too long");
  std::memcpy(sfx.command_line + used, sfx.command_arguments, extra + 1);
  return 0;
}
