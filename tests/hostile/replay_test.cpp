// The fuzz targets' runs, replayed in the test suite: every seed of their
// corpora and every input they once crashed on (tests/hostile/crashes/:
// extract-* are archives, config-* ConfigBlocks with the options byte first)
// must pass the targets' checks; and the checks themselves catch what they
// are there to catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/config_block/config_run.h"
#include "fuzz/extract/extraction_run.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& prefix = "") {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

const fs::path kSource = SFX_SOURCE_DIR;

// A target's seeds and the former crashes that start with `crash_prefix`.
std::vector<fs::path> Replays(const char* corpus, const char* crash_prefix) {
  std::vector<fs::path> inputs = FilesIn(kSource / corpus);
  for (const fs::path& crash : FilesIn(kSource / "tests/hostile/crashes", crash_prefix)) {
    inputs.push_back(crash);
  }
  return inputs;
}

fuzzrun::ExtractionOutcome Extract(const std::string& bytes, bool classic) {
  return fuzzrun::RunInMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                              classic);
}

TEST(ExtractionReplay, EverySeedAndFormerCrashPassesTheChecks) {
  const std::vector<fs::path> inputs = Replays("fuzz/extract/corpus", "extract-");
  ASSERT_GT(inputs.size(), 10u);
  for (const fs::path& input : inputs) {
    const std::string bytes = ReadAll(input);
    for (bool classic : {false, true}) {
      SCOPED_TRACE(input.filename().string() + (classic ? " (classic)" : ""));
      EXPECT_EQ(Extract(bytes, classic).problem, "");
    }
  }
}

TEST(ExtractionReplay, ArchivesRewrittenByThePackagerExtractCompletely) {
  // The packager's rewrite is what the walk is made for: these must get
  // through, which shows that the replays above really extract.
  const std::vector<fs::path> rewritten = FilesIn(kSource / "fuzz/extract/corpus", "mksfx_");
  ASSERT_GE(rewritten.size(), 3u);
  for (const fs::path& input : rewritten) {
    SCOPED_TRACE(input.filename().string());
    fuzzrun::ExtractionOutcome outcome = Extract(ReadAll(input), false);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_GT(outcome.files, 0u);
  }
}

TEST(ExtractionReplay, TheTreeCheckCatchesEscapesAndClimbs) {
  fuzzrun::PrepareStartupState();
  const struct {
    const char* path;
    const char* problem;  // the start of what the check must say, "" for none
  } cases[] = {
      {"C:\\SFXMEM\\OUT\\docs\\a.txt", ""},
      {"C:\\SFXMEM\\escaped.txt", "made outside the target folder"},
      {"C:\\elsewhere\\x", "made outside the target folder"},
      {"C:\\SFXMEM\\OUT\\a\\..\\..\\x", "made through a \"..\" part"},
      {"C:\\SFXMEM\\OUTSIDE\\x", "made outside the target folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    plat::InstallMemoryDos();
    plat::MemoryDosAddFolder(fuzzrun::kTargetFolder);
    ASSERT_TRUE(plat::MemoryDosAddFile(c.path, "x", 1));
    size_t files = 0;
    std::string problem = fuzzrun::CheckMemoryTree(files);
    EXPECT_EQ(problem.substr(0, std::strlen(c.problem)), c.problem);
    EXPECT_EQ(problem.empty(), *c.problem == '\0') << problem;
    plat::ResetMemoryDos();
  }
}

fuzzrun::ConfigOutcome LoadConfig(const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  return fuzzrun::LoadConfigInMemory(data + 1, bytes.size() - 1, data[0]);
}

TEST(ConfigReplay, EverySeedAndFormerCrashPassesTheChecks) {
  const std::vector<fs::path> inputs = Replays("fuzz/config_block/corpus", "config-");
  ASSERT_GE(inputs.size(), 5u);
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const std::string bytes = ReadAll(input);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(LoadConfig(bytes).problem, "");
  }
}

TEST(ConfigReplay, SeedsFromThePackagerLoadWithTheirIcons) {
  for (const fs::path& input : FilesIn(kSource / "fuzz/config_block/corpus")) {
    SCOPED_TRACE(input.filename().string());
    fuzzrun::ConfigOutcome outcome = LoadConfig(ReadAll(input));
    EXPECT_EQ(outcome.trap, 0);
    const bool has_icon = input.filename().string().rfind("icon", 0) == 0;
    EXPECT_EQ(outcome.icon, has_icon);
  }
}

}  // namespace
