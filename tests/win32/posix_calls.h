// The POSIX calls the shared tests use for their fixtures (environment
// settings, scratch folders), in Windows' spelling; given to every test
// source of the Windows build ahead of its own includes.
#pragma once

#define _CRT_RAND_S

#include <direct.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) {
  return _putenv_s(name, "");
}

// The trailing X's become letters and digits, tried until a new folder is made.
inline char* mkdtemp(char* pattern) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  size_t length = std::strlen(pattern);
  size_t first = length;
  while (first > 0 && pattern[first - 1] == 'X') --first;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (size_t i = first; i < length; ++i) {
      unsigned value = 0;
      rand_s(&value);
      pattern[i] = kLetters[value % (sizeof kLetters - 1)];
    }
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

inline int lstat(const char* path, struct stat* info) {
  return stat(path, info);
}
