// A word for the setup command's line on Windows.  A program splits its own
// command line, by the C library's rules (those of CommandLineToArgvW): in
// double quotes, a quote inside written \", and the backslashes right
// before a quote, or before the closing one, doubled, so that
// "C:\Program Files\My App\" stays one word and keeps its last backslash.
//
// A batch program (.cmd, .bat) is run by cmd.exe, which knows none of
// that: it expands %NAME% (and !NAME!) even inside quotes, and a quote
// ends its quoting, after which & | ^ < > run other commands.  No quoting
// makes such a word safe on every system, so it is refused.
#include <cstring>

#include "platform/process.h"
#include "platform/win32/kernel/process_start.h"

namespace plat {

namespace win32 {

std::string FirstWord(const char* line) {
  std::string word;
  bool quoted = false;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else if ((*p == ' ' || *p == '\t') && !quoted) {
      if (!word.empty()) break;
    } else {
      word += *p;
    }
  }
  return word;
}

}  // namespace win32

namespace {

constexpr char kBatchSpecials[] = "%!\"^&|<>\r\n";

bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool IsBatchProgram(const char* line) {
  const std::string program = win32::FirstWord(line);
  return EndsWithNoCase(program, ".cmd") || EndsWithNoCase(program, ".bat");
}

std::string QuotedForArgv(const char* word) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char* p = word; *p != '\0'; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(*p == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += *p;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

bool QuoteCommandWord(const char* command_line, const char* word, std::string* quoted,
                      const char** why) {
  if (!IsBatchProgram(command_line)) {
    *quoted = QuotedForArgv(word);
    return true;
  }
  if (std::strpbrk(word, kBatchSpecials) != nullptr) {
    *why =
        "an argument after -- for a batch program (.cmd, .bat) cannot hold % ! \" ^ & | < > "
        "or a line break: cmd.exe would expand or run it";
    return false;
  }
  // cmd.exe hands the quoted word to the batch program as it stands.
  *quoted = std::string("\"") + word + "\"";
  return true;
}

}  // namespace plat
