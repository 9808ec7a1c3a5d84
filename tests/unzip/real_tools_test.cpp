// Archives made by real tools at test time, extracted by RunExtraction and by
// Info-ZIP unzip: every file's bytes and modification time must agree.  An
// archive whose local headers leave CRC and sizes to a data descriptor cannot
// be walked in order; it must stop with one of the walk's messages, having
// written nothing outside the target folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <random>
#include <string>
#include <vector>

#include "extraction_fixture.h"
#include "format/le_bytes.h"
#include "format/zip_format.h"
#include "state/sfx_state.h"

namespace ziptest {
namespace {

// A small mixed tree: text, binary, an empty file, nested folders, a file of a
// few MB, an empty folder; every time on an even second, as DOS keeps them.
void MakeTree(const fs::path& root) {
  std::mt19937 random(271828);
  std::string binary(70000, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) {
    text += "Line " + std::to_string(i) + ": the quick brown fox " + std::to_string(i * i) + "\n";
  }
  std::string large;
  while (large.size() < 3 * 1024 * 1024) {
    large += text.substr(random() % 1000, 5000 + random() % 20000);
    large += binary.substr(random() % 1000, 1000 + random() % 30000);
  }
  WriteFileBytes(root / "readme.txt", text);
  WriteFileBytes(root / "data.bin", binary);
  WriteFileBytes(root / "empty.txt", "");
  WriteFileBytes(root / "tiny", "x");
  WriteFileBytes(root / "docs/guide/chapter1.txt", text.substr(0, 30000));
  WriteFileBytes(root / "docs/guide/deeper/still/chapter2.txt", text.substr(5000, 2049));
  WriteFileBytes(root / "docs/exactly2048", text.substr(0, 2048));
  WriteFileBytes(root / "lib/large.dat", large);
  WriteFileBytes(root / "setup.sh", "#!/bin/sh\necho installed\n");
  fs::create_directories(root / "emptydir");
  time_t when = 1700000000;  // even
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    when += 2 * 3607;
    utimbuf times{when, when};
    utime(entry.path().c_str(), &times);
  }
}

// True when every local header holds the CRC and compressed size that the
// central directory gives: then, and only then, the walk in file order can
// pass the archive.
bool LocalHeadersHoldTheTruth(const std::string& zip) {
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return false;
  const char* bytes = zip.data();
  size_t at = GetLe32(bytes + end + END_CENTRAL_OFFSET);
  for (uint16_t n = GetLe16(bytes + end + END_ENTRIES_TOTAL); n > 0; --n) {
    if (GetLe32(bytes + at) != ZIP_CENTRAL_SIGNATURE) return false;
    const size_t local = GetLe32(bytes + at + CENTRAL_LOCAL_OFFSET);
    if (GetLe32(bytes + local + LOCAL_CRC32) != GetLe32(bytes + at + CENTRAL_CRC32) ||
        GetLe32(bytes + local + LOCAL_COMPRESSED_SIZE) !=
            GetLe32(bytes + at + CENTRAL_COMPRESSED_SIZE)) {
      return false;
    }
    at += CENTRAL_RECORD_SIZE + GetLe16(bytes + at + CENTRAL_NAME_LENGTH) +
          GetLe16(bytes + at + CENTRAL_EXTRA_LENGTH) + GetLe16(bytes + at + CENTRAL_COMMENT_LENGTH);
  }
  return true;
}

struct Tool {
  const char* label;
  const char* command;  // run in the tree's folder; writes ../archive.zip
};

void PrintTo(const Tool& tool, std::ostream* out) {
  *out << tool.label;
}

constexpr char kPythonWriter[] = R"PY(
import os, sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
mode, out = sys.argv[1], open('../archive.zip', 'wb')
target = Unseekable(out) if mode == 'stream' else out
method = zipfile.ZIP_STORED if mode == 'stored' else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(target, 'w', method) as z:
    for folder, dirs, files in sorted(os.walk('.')):
        dirs.sort()
        for name in sorted(files):
            z.write(os.path.join(folder, name))
out.close()
)PY";

class RealToolsTest : public ExtractionTest, public testing::WithParamInterface<Tool> {};

TEST_P(RealToolsTest, ExtractsLikeUnzipOrStopsCleanly) {
  const fs::path tree = root_ / "tree";
  MakeTree(tree);
  WriteFileBytes(root_ / "writer.py", kPythonWriter);
  ASSERT_EQ(Shell("(cd " + Quoted(tree) + " && " + GetParam().command + ") >/dev/null 2>&1"), 0)
      << GetParam().command;
  const fs::path archive = root_ / "archive.zip";
  const fs::path reference = root_ / "unzipped";
  ASSERT_EQ(Shell("unzip -qq -o " + Quoted(archive) + " -d " + Quoted(reference)), 0);

  const int result = ExtractFile(archive);
  if (LocalHeadersHoldTheTruth(ReadFileBytes(archive))) {
    ASSERT_EQ(result, 0) << shown_;
    EXPECT_EQ(shown_, "");
    const auto ours = FilesUnder(out_);
    const auto theirs = FilesUnder(reference);
    ASSERT_EQ(ours.size(), theirs.size());
    for (const auto& [name, path] : theirs) {
      SCOPED_TRACE(name);
      ASSERT_EQ(ours.count(name), 1u);
      EXPECT_EQ(ReadFileBytes(ours.at(name)), ReadFileBytes(path));
      struct stat mine {
      }, reference_stat{};
      ASSERT_EQ(stat(ours.at(name).c_str(), &mine), 0);
      ASSERT_EQ(stat(path.c_str(), &reference_stat), 0);
      EXPECT_EQ(mine.st_mtime, reference_stat.st_mtime);
    }
  } else {
    EXPECT_EQ(result, 2);
    const bool walk_message =
        shown_.find(Message(MSG_BAD_CRC).substr(0, 18)) != std::string::npos ||
        shown_.find(Message(MSG_INVALID_HEADER)) != std::string::npos ||
        shown_.find(Message(MSG_ZIP_DAMAGED)) != std::string::npos;
    EXPECT_TRUE(walk_message) << shown_;
    // Nothing outside: the folder holds only what the walk had extracted,
    // each a file that unzip wrote too.
    const auto theirs = FilesUnder(reference);
    for (const auto& [name, path] : FilesUnder(out_)) EXPECT_EQ(theirs.count(name), 1u) << name;
    for (const auto& entry : fs::recursive_directory_iterator(out_)) {
      EXPECT_FALSE(entry.is_symlink()) << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RealToolsTest,
    testing::Values(Tool{"zip0", "zip -q -r -0 ../archive.zip ."},
                    Tool{"zip1", "zip -q -r -1 ../archive.zip ."},
                    Tool{"zip6", "zip -q -r -6 ../archive.zip ."},
                    Tool{"zip9", "zip -q -r -9 ../archive.zip ."},
                    Tool{"zip9_no_extra", "zip -q -r -9 -X ../archive.zip ."},
                    Tool{"zip_stdin_file", "cat lib/large.dat | zip -q ../archive.zip -"},
                    Tool{"zip_stdin_pipe", "cat readme.txt | zip -q - - | cat > ../archive.zip"},
                    Tool{"python_stored", "python3 ../writer.py stored"},
                    Tool{"python_deflated", "python3 ../writer.py deflated"},
                    Tool{"python_stream", "python3 ../writer.py stream"},
                    Tool{"bsdtar", "bsdtar -c --format zip -f ../archive.zip ."},
                    Tool{"bsdtar_store",
                         "bsdtar -c --format zip --options zip:compression=store -f "
                         "../archive.zip ."},
                    Tool{"7z_store", "7z a -tzip -mx=0 ../archive.zip ."},
                    Tool{"7z_normal", "7z a -tzip -mx=5 ../archive.zip ."},
                    Tool{"7z_ultra", "7z a -tzip -mx=9 ../archive.zip ."}),
    [](const testing::TestParamInfo<Tool>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace ziptest
