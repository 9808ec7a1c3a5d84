// DOS wildcard matching of host names, as the long-name search matches: names
// are not limited to 8.3, so "*" and "*.*" both match every name, including
// names without a dot and names beginning with one.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/dos_model/dos_services.h"

namespace plat::dos {

namespace {

bool SameLetter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// Iterative glob with one back-tracking point: the latest '*' seen.
bool Glob(const char* pattern, size_t pattern_length, const char* name) {
  size_t p = 0;
  const char* n = name;
  size_t star = SIZE_MAX;
  const char* star_name = nullptr;
  while (*n != '\0') {
    if (p < pattern_length && (pattern[p] == '?' || SameLetter(pattern[p], *n))) {
      ++p;
      ++n;
    } else if (p < pattern_length && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (star != SIZE_MAX) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern_length && pattern[p] == '*') ++p;
  return p == pattern_length;
}

}  // namespace

bool HasWildcards(const char* pattern) {
  return std::strpbrk(pattern, "*?") != nullptr;
}

bool MatchDosPattern(const char* pattern, const char* name) {
  size_t length = std::strlen(pattern);
  if (Glob(pattern, length, name)) return true;
  // "name.*" stands for the name with any extension or none.
  return length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' &&
         Glob(pattern, length - 2, name);
}

}  // namespace plat::dos
