// A setup program for the Windows end-to-end tests: writes where it ran and
// what it found there to the report file it is given, then ends with the
// status it is given.
//
//   probe.exe REPORT [STATUS]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::ofstream report(argv[1], std::ios::binary);
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  report << "cwd=" << here.string() << "\n";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(here, error)) {
    report << "file=" << std::filesystem::relative(entry.path(), here).generic_string();
    if (entry.is_regular_file()) report << " size=" << entry.file_size();
    report << "\n";
  }
  for (int i = 2; i < argc; ++i) report << "arg=" << argv[i] << "\n";
  report.close();
  return argc > 2 ? std::atoi(argv[2]) : 0;
}
