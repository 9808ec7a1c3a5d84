// The tool's names are UTF-8 strings.  On Windows the C library's narrow
// calls take them as they are (mksfx.exe's manifest makes UTF-8 the
// process's code page), but std::filesystem converts narrow strings through
// the C library's locale, which knows no UTF-8: there a name goes through
// these two, and through UTF-16, whole.  Elsewhere a name's bytes are used
// as they stand, whatever they are.
#pragma once

#include <filesystem>
#include <string>

namespace mksfx {

inline std::filesystem::path PathOf(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
  return std::filesystem::path(name);
#endif
}

inline std::string NameOf(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
#else
  return path.string();
#endif
}

}  // namespace mksfx
