// A setup program for the end-to-end tests, the same on every host: writes
// where it ran, what it found there (each file with its size, and on a line
// of its own a hash of its bytes) and its arguments to the report file it is
// given, then ends with the status it is given.
//
//   probe REPORT [STATUS [ARGUMENT...]]
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

// FNV-1a, 64 bits: enough to tell a file's bytes from other bytes.
std::uint64_t HashOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::istreambuf_iterator<char> at(in), end; at != end; ++at) {
    hash = (hash ^ static_cast<unsigned char>(*at)) * 0x100000001b3ULL;
  }
  return hash;
}

// Names and arguments in UTF-8 on every host.  On Windows the C library's
// narrow forms are in the ANSI code page, which loses what it lacks: the
// UTF-16 forms are taken there.
// `generic`: with '/' between folders, as the report names files.
std::string Utf8(const std::filesystem::path& path, bool generic = true) {
#ifdef _WIN32
  std::u8string name = generic ? path.generic_u8string() : path.u8string();
  return std::string(name.begin(), name.end());
#else
  return generic ? path.generic_string() : path.string();
#endif
}

#ifdef _WIN32
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                              int* startup_info);

std::vector<std::string> Arguments(int argc, char**) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  int new_mode = 0;
  __wgetmainargs(&count, &wide, &environment, 0, &new_mode);
  std::vector<std::string> words;
  for (int i = 0; i < count && i < argc; ++i)
    words.push_back(Utf8(std::filesystem::path(wide[i]), false));
  return words;
}
#else
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const std::vector<std::string> args = Arguments(argc, argv);
  if (args.size() < 2) return 100;
  // The report's name from the UTF-8 word: in any script on every host.
  const std::u8string report_name(args[1].begin(), args[1].end());
  std::ofstream report(std::filesystem::path(report_name), std::ios::binary);
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  report << "cwd=" << Utf8(here, false) << "\n";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(here, error)) {
    std::string name = Utf8(std::filesystem::relative(entry.path(), here));
    report << "file=" << name;
    if (entry.is_regular_file()) report << " size=" << entry.file_size();
    report << "\n";
    if (entry.is_regular_file()) {
      char hash[17];
      std::snprintf(hash, sizeof hash, "%016llx",
                    static_cast<unsigned long long>(HashOfFile(entry.path())));
      report << "fnv=" << hash << " " << name << "\n";
    }
  }
#ifdef _WIN32
  // Whether the program has a console: of its own, or one it shares.
  report << "console=" << (GetConsoleWindow() != nullptr ? "yes" : "no") << "\n";
#endif
  for (size_t i = 2; i < args.size(); ++i) report << "arg=" << args[i] << "\n";
  report.close();
  // Any 32-bit status, as a number that may be negative or past INT_MAX
  // (3221225477 is the exit code of a crash on Windows).
  return argc > 2 ? static_cast<int>(std::strtoll(argv[2], nullptr, 0)) : 0;
}
