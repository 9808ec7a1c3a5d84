// fuzz_replay TARGET PATH...: runs one fuzz target over every input the paths
// name, as libFuzzer would run it on them: a file, every regular file of a
// folder (in name order), or DIR/PREFIX for the files of DIR whose names start
// with PREFIX.  A target aborts on the first input that fails its checks; the
// input being run is named on standard error first, so the failure points at
// it.  Ends with 0 when every input passed, 1 when no input was found, 2 on a
// usage error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define FUZZ_TARGET(name) extern "C" int FuzzReplay_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

const Target kTargets[] = {
#define FUZZ_TARGET(name) {#name, FuzzReplay_##name},
#include "fuzz_targets.inc"
#undef FUZZ_TARGET
};

std::vector<fs::path> FilesOf(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The inputs a path names; a DIR/PREFIX whose folder is missing names none.
std::vector<fs::path> InputsOf(const fs::path& path) {
  if (fs::is_regular_file(path)) return {path};
  if (fs::is_directory(path)) return FilesOf(path, "");
  if (fs::is_directory(path.parent_path())) {
    return FilesOf(path.parent_path(), path.filename().string());
  }
  return {};
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const Target* Find(const char* name) {
  for (const Target& target : kTargets) {
    if (std::strcmp(target.name, name) == 0) return &target;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const Target* target = argc >= 3 ? Find(argv[1]) : nullptr;
  if (target == nullptr) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET PATH...; targets:");
    for (const Target& t : kTargets) std::fprintf(stderr, " %s", t.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    for (const fs::path& input : InputsOf(argv[i])) {
      std::fprintf(stderr, "%s: %s\n", target->name, input.c_str());
      std::fflush(stderr);
      const std::vector<uint8_t> data = ReadAll(input);
      // libFuzzer never passes a null pointer, even for an empty input.
      const uint8_t empty = 0;
      target->run(data.empty() ? &empty : data.data(), data.size());
      ++count;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "fuzz_replay %s: no inputs found\n", target->name);
    return 1;
  }
  std::fprintf(stderr, "fuzz_replay %s: %zu inputs passed\n", target->name, count);
  return 0;
}
