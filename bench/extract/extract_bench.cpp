// Extraction benchmark: one archive of a mixed tree (a few thousand small
// files and one large one), extracted by RunExtraction and by `unzip -qq`, each
// in a fresh process so that wall time and peak memory are the process's own.
//
//   bench_extract [WORK_FOLDER] [FILES] [LARGE_MB] [ROUNDS]
//
// The driver runs itself again with "--extract ARCHIVE TARGET" for our side.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fs/files.h"
#include "platform/strings.h"
#include "state/sfx_state.h"
#include "tests/support/extractor_state.h"
#include "unzip/walker.h"

namespace fs = std::filesystem;

namespace {

// Parent folders are created on demand, so callers can pass any nested path. The stream is a
// temporary: it is flushed and closed at the end of its statement, before the function returns.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// Deterministic content: source-like text, some incompressible bytes.
void MakeTree(const fs::path& root, int files, int large_mb) {
  // Every size, offset and noise byte is drawn from this one fixed-seed generator, so adding,
  // dropping or reordering a draw changes all the content after it, and figures no longer compare
  // with earlier runs.
  std::mt19937 random(4242);
  std::string text;
  for (int i = 0; text.size() < (1 << 20); ++i) {
    text += "int function_" + std::to_string(i) + "(int x) { return x * " +
            std::to_string(random() % 1000) + "; }\n";
  }
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  for (int i = 0; i < files; ++i) {
    // About a third of the files stay under 200 bytes, possibly empty; the rest stay under 40000.
    // Both sources hold at least 1 MB, so the offset range below is never zero.
    const size_t size = random() % 3 == 0 ? random() % 200 : random() % 40000;
    const std::string& source = i % 5 == 0 ? noise : text;
    char name[64];
    // The remainders spread files over nested folders: file 40 becomes d3/s7/file40.txt.
    std::snprintf(name, sizeof name, "d%d/s%d/file%d.txt", i % 37, i % 11, i);
    WriteFile(root / name, source.substr(random() % (source.size() - size), size));
  }
  std::string large;
  // Each pass adds 68000 bytes, as offsets stay in the first half of each source and substr never
  // comes up short. The size is therefore passed slightly: 64 MB takes 987 passes, 67116000 bytes.
  while (large.size() < static_cast<size_t>(large_mb) << 20) {
    large += text.substr(random() % (text.size() / 2), 60000);
    large += noise.substr(random() % (noise.size() / 2), 8000);
  }
  WriteFile(root / "large.bin", large);
}

struct Figures {
  double seconds;
  long peak_kb;
  int status;
};

Figures RunProcess(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The pointers borrow from `arguments`, which outlives the exec; execvp needs the closing null.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[0], argv.data());
    // Reached only if execvp fails. _exit skips the stdio flush, which would print the parent's
    // buffered output a second time.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would mix in earlier ones. The
  // time includes fork and exec for both sides alike.
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // A child ended by a signal yields -1, which callers treat as failure like any nonzero code.
  return {elapsed.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Our side: the state start-up leaves, then one extraction run.
int ExtractOnce(const char* archive, const char* target) {
  PrepareExtractorState();
  UsePlainArchive();
  plat::lstrcpy(sfx.module_path, archive);
  plat::lstrcpy(sfx.target_folder, target);
  sfx.archive_handle = FileOpen(archive, OPEN_READ);
  if (sfx.archive_handle == -1) return 3;
  const int result = RunExtraction();
  FileClose(sfx.archive_handle);
  return result;
}

int CountFiles(const fs::path& root) {
  return static_cast<int>(std::count_if(fs::recursive_directory_iterator(root),
                                        fs::recursive_directory_iterator(),
                                        [](const auto& e) { return e.is_regular_file(); }));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the positional arguments are read, or "--extract" would be taken as the work
  // folder.
  if (argc == 4 && std::strcmp(argv[1], "--extract") == 0) return ExtractOnce(argv[2], argv[3]);
  const fs::path work = argc > 1 ? argv[1] : fs::temp_directory_path() / "sfx-bench-extract";
  const int files = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int large_mb = argc > 3 ? std::atoi(argv[3]) : 64;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;

  // Deletes whatever WORK_FOLDER held, as does the end of a successful run.
  fs::remove_all(work);
  MakeTree(work / "tree", files, large_mb);
  const fs::path archive = work / "bench.zip";
  // Zipping from inside the tree keeps entry names relative, and the archive lies outside it, so
  // it cannot include itself.
  const std::string zip_command =
      "cd '" + (work / "tree").string() + "' && zip -q -r -6 -X '" + archive.string() + "' .";
  if (std::system(zip_command.c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }
  std::printf("archive: %d files + one of %d MB, %.1f MB compressed\n", files, large_mb,
              static_cast<double>(fs::file_size(archive)) / (1 << 20));

  // The huge starting time lets the first round replace it.
  Figures best_ours{1e9, 0, 0}, best_unzip{1e9, 0, 0};
  for (int round = 0; round < rounds; ++round) {
    const fs::path ours = work / "ours", theirs = work / "unzip";
    fs::remove_all(ours);
    fs::remove_all(theirs);
    fs::create_directories(ours);
    const Figures a = RunProcess({"/proc/self/exe", "--extract", archive.string(), ours.string()});
    const Figures b = RunProcess({"unzip", "-qq", "-o", archive.string(), "-d", theirs.string()});
    // Files are counted only once both exit codes are 0; the check compares numbers of files, not
    // their contents.
    if (a.status != 0 || b.status != 0 || CountFiles(ours) != CountFiles(theirs)) {
      std::fprintf(stderr, "extraction failed: ours %d, unzip %d\n", a.status, b.status);
      return 1;
    }
    if (a.seconds < best_ours.seconds) best_ours = a;
    if (b.seconds < best_unzip.seconds) best_unzip = b;
    best_ours.peak_kb = std::max(best_ours.peak_kb, a.peak_kb);
    best_unzip.peak_kb = std::max(best_unzip.peak_kb, b.peak_kb);
  }
  std::printf("RunExtraction: %.3f s, peak %ld KB\n", best_ours.seconds, best_ours.peak_kb);
  std::printf("unzip -qq:     %.3f s, peak %ld KB\n", best_unzip.seconds, best_unzip.peak_kb);
  // Below 1 favours our side: 0.5 s against 1.0 s prints 0.50.
  std::printf("time ratio (ours/unzip): %.2f, memory ratio: %.2f\n",
              best_ours.seconds / best_unzip.seconds,
              static_cast<double>(best_ours.peak_kb) / static_cast<double>(best_unzip.peak_kb));
  fs::remove_all(work);
  return 0;
}
