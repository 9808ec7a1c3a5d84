// The task's words on Windows.  The C library's argv is the command line in
// the ANSI code page, where characters outside it become '?'; the library
// also keeps the UTF-16 words, split by the same rules, and those are taken,
// in UTF-8, whenever argv is the process's own (a test hands over words of
// its own).
#include "platform/kernel/task_words.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/win32_api.h"

extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                              int* startup_info);

namespace plat {
namespace {

std::string Utf8(const wchar_t* word) {
  int length = WideCharToMultiByte(kProgramCodePage, 0, word, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length - 1), '\0');
  WideCharToMultiByte(kProgramCodePage, 0, word, -1, text.data(), length, nullptr, nullptr);
  return text;
}

// The start-up code hands main a copy of the library's argv: the same
// words, not the same array.
bool IsProcessArgv(int argc, char** argv) {
  if (argc != __argc) return false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], __argv[i]) != 0) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> HostTaskWords(int argc, char** argv) {
  std::vector<std::string> words;
  int wide_count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  int new_mode = 0;
  if (IsProcessArgv(argc, argv) &&
      __wgetmainargs(&wide_count, &wide, &environment, 0, &new_mode) >= 0 && wide_count == argc) {
    for (int i = 1; i < wide_count; ++i) words.push_back(Utf8(wide[i]));
    return words;
  }
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

}  // namespace plat
