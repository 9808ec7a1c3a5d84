// Files in use: the program of a running process, a library mapped into this
// process and this program itself are never overwritten; the user is asked
// (MSG_FILE_IN_USE) and OK passes the entry over, Cancel ends the run with 1.  A
// path that does not exist costs no search, nor does any path inside the
// folder the run made itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "extraction_fixture.h"
#include "platform/dos.h"
#include "platform/file_in_use.h"
#include "platform/test_control/test_control.h"
#include "platform/testing/headless.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "tests/support/zip_builder.h"
#include "unzip/extract.h"

extern char** environ;

namespace ziptest {
namespace {

using InUseTest = ExtractionTest;

// A copy of `sleep` started from `program`, running until the guard ends.
class RunningProgram {
 public:
  explicit RunningProgram(const fs::path& program) {
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    std::string path = program.string(), seconds = "60";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // Wait until the kernel shows the new program for the process.
    const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    for (int i = 0; i < 500; ++i) {
      char link[PATH_MAX] = {};
      if (readlink(exe.c_str(), link, sizeof link - 1) > 0 && program == link) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~RunningProgram() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
};

std::string MappedLibraryLike(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(part) != std::string::npos) {
      return line.substr(slash);
    }
  }
  return "";
}

// Into a plain folder, and into the user's folder that --extract holds,
// where files are looked up from the folder walked to rather than by path.
TEST_F(InUseTest, TheProgramOfARunningProcessIsPassedOver) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "the user's held folder" : "plain folder");
    shown_.clear();
    const fs::path program = out_ / (held ? "held/bin/prog" : "bin/prog");
    const std::string name = held ? "held/bin/prog" : "bin/prog";
    RunningProgram running(program);
    const std::string original = ReadFileBytes(program);
    if (held) {
      ASSERT_TRUE(plat::HoldUserFolder((out_ / "held").c_str()));
    }
    const int searches = plat::PlatformTestControl(plat::PlatformTest::kFileInUseSearches);
    sfx.exit_status = SFX_EXIT_COMPLETED;
    const int result = ExtractBytes(Build({File(name, "replaced"), File("after.txt", "a")}));
    if (held) plat::ReleaseFolder();
    EXPECT_EQ(result, 0);
    // The run goes on past the entry, but does not end as complete.
    EXPECT_EQ(sfx.exit_status, SFX_EXIT_CANT_CREATE);
    EXPECT_EQ(shown_, Box(Message(MSG_FILE_IN_USE, OutputPathText(name).c_str())));
    EXPECT_EQ(ReadFileBytes(program), original);
    EXPECT_EQ(ReadFileBytes(out_ / "after.txt"), "a");
    // after.txt did not exist: only the program was searched for.
    EXPECT_EQ(plat::PlatformTestControl(plat::PlatformTest::kFileInUseSearches) - searches, 1);
    fs::remove(out_ / "after.txt");
  }
}

TEST_F(InUseTest, ALibraryMappedIntoThisProcessIsPassedOver) {
  const std::string library = MappedLibraryLike("libz.so");
  ASSERT_FALSE(library.empty()) << "the test links zlib";
  fs::create_directories(out_ / "lib");
  fs::copy_file(library, out_ / "lib/libcopy.so");
  void* handle = dlopen((out_ / "lib/libcopy.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const std::string original = ReadFileBytes(out_ / "lib/libcopy.so");
  EXPECT_EQ(ExtractBytes(Build({File("lib/libcopy.so", "replaced")})), 0);
  dlclose(handle);
  EXPECT_EQ(shown_, Box(Message(MSG_FILE_IN_USE, OutputPathText("lib/libcopy.so").c_str())));
  EXPECT_EQ(ReadFileBytes(out_ / "lib/libcopy.so"), original);
}

TEST_F(InUseTest, ThisProgramItselfIsInUse) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const fs::path program(self);
  const std::string folder = program.parent_path().string();
  ASSERT_LT(folder.size() + 40, OUTPUT_PATH_MAX);
  const fs::path archive = root_ / "archive.zip";
  WriteFileBytes(archive, Build({File(program.filename().string(), "replaced")}));
  const auto size_before = fs::file_size(program);
  EXPECT_EQ(ExtractFile(archive, folder), 0);
  const std::string shown_path = folder + "/" + program.filename().string();
  EXPECT_EQ(shown_, Box(Message(MSG_FILE_IN_USE, shown_path.c_str())));
  EXPECT_EQ(fs::file_size(program), size_before);
}

TEST_F(InUseTest, FilesNotInUseAreOverwrittenAndNewOnesCostNoSearch) {
  WriteFileBytes(out_ / "old.txt", "an old file nothing runs");
  const int searches = plat::PlatformTestControl(plat::PlatformTest::kFileInUseSearches);
  std::vector<Entry> entries = {File("old.txt", "new")};
  for (int i = 0; i < 20; ++i) entries.push_back(File("new" + std::to_string(i), "n"));
  ASSERT_EQ(ExtractBytes(Build(entries)), 0) << shown_;
  EXPECT_EQ(shown_, "");
  EXPECT_EQ(ReadFileBytes(out_ / "old.txt"), "new");
  EXPECT_EQ(plat::PlatformTestControl(plat::PlatformTest::kFileInUseSearches) - searches, 1);
}

// The folder the run made holds only what the run put there, so an entry
// that comes twice is not looked up even the second time; the user's
// --extract folder may hold anything, and is looked up.
TEST_F(InUseTest, NothingInTheFolderTheRunMadeIsLookedUp) {
  for (const bool users : {false, true}) {
    SCOPED_TRACE(users ? "the user's folder" : "the run's own folder");
    const fs::path folder = out_ / (users ? "users" : "run");
    fs::create_directories(folder);
    ASSERT_TRUE(users ? plat::HoldUserFolder(folder.c_str()) : plat::HoldFolder(folder.c_str()));
    const int searches = plat::PlatformTestControl(plat::PlatformTest::kFileInUseSearches);
    const std::string base = users ? "users/" : "run/";
    const int result =
        ExtractBytes(Build({File(base + "twice.txt", "first"), File(base + "sub/a.txt", "a"),
                            File(base + "twice.txt", "second")}));
    plat::ReleaseFolder();
    EXPECT_EQ(result, 0) << shown_;
    EXPECT_EQ(shown_, "");
    EXPECT_EQ(ReadFileBytes(folder / "twice.txt"), "second");
    EXPECT_EQ(plat::PlatformTestControl(plat::PlatformTest::kFileInUseSearches) - searches,
              users ? 1 : 0);
  }
}

TEST_F(InUseTest, CancelAtThePromptEndsTheRunWithOne) {
  const fs::path program = out_ / "prog";
  RunningProgram running(program);
  setenv("SFX_HEADLESS_SCRIPT", "wait-dialog Corvane; key ESCAPE", 1);
  setenv("SFX_HEADLESS_TIMEOUT", "20", 1);
  plat::SelectDisplayForTest("headless");
  const int result = ExtractBytes(Build({File("prog", "replaced"), File("after.txt", "a")}));
  plat::SelectDisplayForTest("batch");
  unsetenv("SFX_HEADLESS_SCRIPT");
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(fs::exists(out_ / "after.txt"));
}

}  // namespace
}  // namespace ziptest
