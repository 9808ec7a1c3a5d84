// A setup program for the end-to-end tests, the same on every host: writes
// where it ran, what it found there (each file with its size, and on a line
// of its own a hash of its bytes) and its arguments to the report file it is
// given, then ends with the status it is given.
//
//   probe REPORT [STATUS [ARGUMENT...]]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::ofstream report(argv[1], std::ios::binary);
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  report << "cwd=" << here.string() << "\n";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(here, error)) {
    std::string name = std::filesystem::relative(entry.path(), here).generic_string();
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
  for (int i = 2; i < argc; ++i) report << "arg=" << argv[i] << "\n";
  report.close();
  // Any 32-bit status, as a number that may be negative or past INT_MAX
  // (3221225477 is the exit code of a crash on Windows).
  return argc > 2 ? static_cast<int>(std::strtoll(argv[2], nullptr, 0)) : 0;
}
