// The process services on the real host: how WinExec splits and resolves a
// command line and what it reports, GetModuleUsage over a real child (reaped,
// no zombie left), GetModuleHandle finding programs and scripts by file name.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/kernel/process_table.h"
#include "platform/testing/test_host.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary that closes at the end of its statement, so the text is written out
// before the mode is set. The mode is replaced as a whole, so the umask has no say in it.
void WriteFile(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

constexpr fs::perms kExecutable = fs::perms::owner_all;
constexpr fs::perms kPlain = fs::perms::owner_read | fs::perms::owner_write;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls every 5 ms against the steady clock, which changes to the system time don't move. The last
// check after the deadline counts a condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// Each test works in a fresh folder that is also the current folder, since
// WinExec looks there first.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    // A script that records its arguments, one a line, and then waits until the
    // test lets it end by creating "release". Each waiting script also ends
    // once its own file is gone: the folder is removed when the test program
    // ends, and a script that missed "release" would otherwise wait for ever,
    // holding the test's output open.
    WriteFile(
        dir_ / "args.sh",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.out\ntouch started\n"
        "while [ ! -e release ] && [ -e \"$0\" ]; do sleep 0.01; done\n",
        kExecutable);
  }
  void TearDown() override {
    std::ofstream(dir_ / "release").put('\n');
    for (plat::HINSTANCE h : started_) {
      WaitFor([&] { return plat::GetModuleUsage(h) == 0; });
    }
    fs::current_path(old_cwd_);
  }
  plat::UINT Start(const std::string& command) {
    plat::UINT h = plat::WinExec(command.c_str(), 1);
    if (h >= 32) started_.push_back(static_cast<plat::HINSTANCE>(h));
    return h;
  }
  void Release() { std::ofstream(dir_ / "release").put('\n'); }
  void WaitEnded(plat::UINT h) {
    ASSERT_TRUE(
        WaitFor([&] { return plat::GetModuleUsage(static_cast<plat::HINSTANCE>(h)) == 0; }));
  }
  std::vector<std::string> RecordedArgs() {
    EXPECT_TRUE(WaitFor([&] { return fs::exists(dir_ / "started"); }));
    Release();
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_ / "args.out"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path old_cwd_;
  testsupport::TempFolder folder_{"sfx-process"};
  fs::path dir_ = folder_.path();
  std::vector<plat::HINSTANCE> started_;
};

struct SplitCase {
  const char* tail;  // what follows the program's name
  std::vector<std::string> args;
};

// Quotes group and are dropped, even inside a word: x"y z"w arrives as the single argument "xy
// zw", and "" as one empty argument. Shell characters must arrive unchanged as plain text.
TEST_F(ProcessTest, SplitsLikeThePlatformWithoutAShell) {
  const SplitCase cases[] = {
      {" a b", {"a", "b"}},
      {"   a\t\tb  ", {"a", "b"}},
      {" \"b c\" d", {"b c", "d"}},
      {" x\"y z\"w", {"xy zw"}},
      {" \"\"", {""}},
      {" $(touch pwned) ; touch pwned2 | >out2 `id`",
       {"$(touch", "pwned)", ";", "touch", "pwned2", "|", ">out2", "`id`"}},
      {" *.sh ~ $HOME", {"*.sh", "~", "$HOME"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.tail);
    // Markers of the previous case would mislead this one: an old "started" lets RecordedArgs read
    // too early, and an old "release" ends the script at once.
    fs::remove(dir_ / "args.out");
    fs::remove(dir_ / "started");
    fs::remove(dir_ / "release");
    plat::UINT h = Start(std::string("args.sh") + c.tail);
    ASSERT_GE(h, 32u);
    EXPECT_EQ(RecordedArgs(), c.args);
    // The script must be gone before the next round deletes "release", or it could miss the file
    // and go on looping.
    WaitEnded(h);
  }
  // A shell given the tail would have made these files: pwned through $(...), pwned2 through the
  // semicolon, out2 through the redirection.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned2"));
  EXPECT_FALSE(fs::exists(dir_ / "out2"));
}

TEST_F(ProcessTest, QuotedProgramNameWithBlanksAndBackslashes) {
  fs::create_directory(dir_ / "my dir");
  fs::copy_file(dir_ / "args.sh", dir_ / "my dir" / "run me.sh");
  // After C++ escaping the command line is "my dir\run me.sh" one, with the quotes included. The
  // arguments are read from dir_, so the child must run in the current folder and not in its
  // program's folder.
  plat::UINT h = Start("\"my dir\\run me.sh\" one");
  ASSERT_GE(h, 32u);
  EXPECT_EQ(RecordedArgs(), std::vector<std::string>{"one"});
  WaitEnded(h);
}

TEST_F(ProcessTest, CurrentFolderComesBeforePath) {
  // A program of the current folder named like one on PATH wins.
  WriteFile(dir_ / "true", "#!/bin/sh\necho here > ran-here\n", kExecutable);
  plat::UINT h = Start("true");
  ASSERT_GE(h, 32u);
  WaitEnded(h);
  EXPECT_TRUE(fs::exists(dir_ / "ran-here"));
}

TEST_F(ProcessTest, PathIsSearchedWhenTheCurrentFolderHasNone) {
  fs::create_directory(dir_ / "bin");
  WriteFile(dir_ / "bin" / "sfx-on-path", "#!/bin/sh\necho x > ran-from-path\n", kExecutable);
  // Copied into a string, because the pointer from getenv may not outlive the setenv below.
  std::string old_path = std::getenv("PATH");
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  plat::UINT h = Start("sfx-on-path");
  // Restored before the assertion, so a failed start can't leave later tests with the short PATH.
  // The script itself needs nothing from PATH: echo is built into the shell and the interpreter's
  // path is absolute.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_GE(h, 32u);
  WaitEnded(h);
  EXPECT_TRUE(fs::exists(dir_ / "ran-from-path"));
}

// The codes tell the stages apart: 2 when nothing is found or the command is blank, 5 when the
// name exists but may not be executed, 11 when an executable file has no known format. A script
// whose interpreter is missing counts as not found, although the script itself exists.
TEST_F(ProcessTest, FailuresGiveThePlatformCodes) {
  WriteFile(dir_ / "plain.sh", "#!/bin/sh\ntouch ran\n", kPlain);
  fs::create_directory(dir_ / "folder");
  WriteFile(dir_ / "garbage", "this is neither a script nor a program\n", kExecutable);
  WriteFile(dir_ / "badinterp", "#!/nonexistent/interpreter\n", kExecutable);
  struct Case {
    const char* command;
    plat::UINT code;
  } cases[] = {
      {"no-such-program-anywhere", 2},
      {"./no-such-file", 2},
      {"", 2},
      {"   ", 2},
      {"plain.sh", 5},
      {"folder", 5},
      {"garbage", 11},
      {"badinterp", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Start(c.command), c.code);
  }
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

TEST_F(ProcessTest, NoexecMountIsNotExecutable) {
  fs::create_directory(dir_ / "mnt");
  if (mount("tmpfs", (dir_ / "mnt").c_str(), "tmpfs", MS_NOEXEC, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // The file has its execute bit, so a check of the mode alone would accept it; only the mount
  // forbids running it.
  WriteFile(dir_ / "mnt" / "prog.sh", "#!/bin/sh\ntouch ran\n", kExecutable);
  EXPECT_EQ(Start("mnt/prog.sh"), 5u);
  // Unmounted here because TearDown can't delete a folder that is a mount point.
  umount((dir_ / "mnt").c_str());
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

TEST_F(ProcessTest, UsageFollowsTheChildAndReapsIt) {
  plat::UINT h = Start("args.sh");
  ASSERT_GE(h, 32u);
  plat::ProcessEntry* entry = plat::FindProcess(static_cast<plat::HINSTANCE>(h));
  ASSERT_NE(entry, nullptr);
  // Taken while the script still waits for "release", for the look into /proc after the end. A
  // zombie keeps its /proc entry until its parent waits for it.
  pid_t pid = entry->pid;
  RecordedArgs();  // started and running; this also lets it end
  WaitEnded(h);
  // Reaped: no zombie is left under our pid.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  EXPECT_EQ(plat::GetModuleUsage(static_cast<plat::HINSTANCE>(h)), 0);
  EXPECT_EQ(plat::GetModuleUsage(0), 0);
  EXPECT_EQ(plat::GetModuleUsage(31), 0);
  EXPECT_EQ(plat::GetModuleUsage(0xFFFF), 0);
}

TEST_F(ProcessTest, UsageWhileRunningIsPositive) {
  plat::UINT h = Start("args.sh");
  ASSERT_GE(h, 32u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_GT(plat::GetModuleUsage(static_cast<plat::HINSTANCE>(h)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Release();
  WaitEnded(h);
}

// A child that has ended before it is taken into the table (a setup program
// that ends at once, the parent held up by the load) is a zombie there: its
// start still counts, or every program of the user would seem started after
// it and be taken for its helper.
TEST(ProcessTableTest, AChildTakenAsAZombieKeepsItsStart) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(0);
  std::string state;
  for (int i = 0; i < 3000 && state != "Z"; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = line.rfind(')');
    state = close == std::string::npos ? "" : line.substr(close + 2, 1);
    if (state != "Z") std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(state, "Z");
  EXPECT_EQ(plat::ProcessStartTime(pid), 0u) << "a zombie does not run";
  plat::HINSTANCE h = plat::AddProcess(pid, true);
  plat::ProcessEntry* entry = plat::FindProcess(h);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->start_time, 0u);
  EXPECT_EQ(plat::GetModuleUsage(h), 0);  // reaped
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

// A wait for the setup program ends with the program, not at its timeout; and
// with no child running there is nothing to wait on.
TEST_F(ProcessTest, AWaitEndsWhenTheChildDoes) {
  EXPECT_FALSE(plat::WaitForChildEnd(1000));
  plat::UINT h = Start("args.sh");
  ASSERT_GE(h, 32u);
  RecordedArgs();  // started; this also lets it end
  auto begin = std::chrono::steady_clock::now();
  // The script may end before or during this call, and both must give true. The 30-second bound
  // below tells a real wake-up from the 60-second timeout.
  EXPECT_TRUE(plat::WaitForChildEnd(60000));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
  // It woke because the child ended: the child is there to be reaped.
  EXPECT_EQ(plat::GetModuleUsage(static_cast<plat::HINSTANCE>(h)), 0);
  EXPECT_FALSE(plat::WaitForChildEnd(1000));
}

// Case is ignored. A name without an extension also matches a file with one extension, so
// "_setup2" finds "_setup2.sh" but not "_setup2.tar.gz"; a name with an extension needs that same
// extension.
TEST(ModuleNameTest, MatchingRule) {
  struct Case {
    const char* name;
    const char* file;
    bool match;
  } cases[] = {
      {"_setup2", "_setup2", true},
      {"_setup2", "_setup2.sh", true},
      {"_SETUP2", "_setup2.sh", true},
      {"_setup2", "_SETUP2.EXE", true},
      {"_setup2.sh", "_setup2.sh", true},
      {"_setup2.EXE", "_setup2.exe", true},
      {"_setup2.exe", "_setup2.sh", false},
      {"_setup2.exe", "_setup2", false},
      {"_setup", "_setup2.sh", false},
      {"_setup2", "_setup22", false},
      {"_setup2", "x_setup2.sh", false},
      {"_setup2", "_setup2.tar.gz", false},
      {"", "anything", false},
      {"setup", ".setup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.file);
    EXPECT_EQ(plat::ModuleNameMatches(c.name, c.file), c.match);
  }
}

TEST_F(ProcessTest, FindsAScriptByItsNameWithOrWithoutExtension) {
  // A name of this run's own: the search covers all of the user's programs,
  // and other runs of the tests may be under way.
  const std::string name = "_s" + std::to_string(getpid() % 1000000);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  WriteFile(dir_ / (name + ".sh"),
            "#!/bin/sh\nwhile [ ! -e release ] && [ -e \"$0\" ]; do sleep 0.01; done\n",
            kExecutable);
  EXPECT_EQ(plat::GetModuleHandle(name.c_str()), 0);
  plat::UINT h = Start((name + ".sh").c_str());
  ASSERT_GE(h, 32u);
  plat::HMODULE m = 0;
  ASSERT_TRUE(WaitFor([&] { return (m = plat::GetModuleHandle(name.c_str())) != 0; }));
  EXPECT_NE(plat::GetModuleHandle((upper + ".SH").c_str()), 0);
  EXPECT_EQ(plat::GetModuleHandle((name + ".exe").c_str()), 0);
  EXPECT_EQ(plat::GetModuleHandle(name.substr(0, name.size() - 1).c_str()), 0);
  EXPECT_GT(plat::GetModuleUsage(m), 0);
  Release();
  ASSERT_TRUE(WaitFor([&] { return plat::GetModuleUsage(m) == 0; }));
  WaitEnded(h);
  EXPECT_EQ(plat::GetModuleHandle(name.c_str()), 0);
}

TEST_F(ProcessTest, FindsAScriptRunAsShScriptAndADetachedProgram) {
  // The helper is started by someone else (a grandchild that outlives its
  // parent), which is how a setup program leaves one behind.
  WriteFile(dir_ / "helperx", "while [ ! -e release ] && [ -e \"$0\" ]; do sleep 0.01; done\n",
            kPlain);
  fs::copy_file("/bin/sleep", dir_ / "HelperBin");
  WriteFile(dir_ / "launch.sh",
            "#!/bin/sh\nsh helperx >/dev/null 2>&1 &\n./HelperBin 30 >/dev/null 2>&1 &\n",
            kExecutable);
  plat::UINT h = Start("launch.sh");
  ASSERT_GE(h, 32u);
  WaitEnded(h);
  plat::HMODULE script = 0, program = 0;
  ASSERT_TRUE(WaitFor([&] { return (script = plat::GetModuleHandle("HELPERX")) != 0; }));
  ASSERT_TRUE(WaitFor([&] { return (program = plat::GetModuleHandle("helperbin")) != 0; }));
  EXPECT_GT(plat::GetModuleUsage(script), 0);
  EXPECT_GT(plat::GetModuleUsage(program), 0);
  Release();
  EXPECT_TRUE(WaitFor([&] { return plat::GetModuleUsage(script) == 0; }));
  plat::ProcessEntry* entry = plat::FindProcess(program);
  ASSERT_NE(entry, nullptr);
  kill(entry->pid, SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return plat::GetModuleUsage(program) == 0; }));
}

TEST_F(ProcessTest, AnEditorOpeningAFileIsNotThatFile) {
  // Only a shell, or the interpreter the script's "#!" line names, runs a script.
  WriteFile(dir_ / "notes.sh", "#!/bin/sh\n", kPlain);
  fs::copy_file("/usr/bin/tail", dir_ / "viewer");
  WriteFile(dir_ / "launch.sh", "#!/bin/sh\n./viewer -f notes.sh &\necho $! > viewer.pid\n",
            kExecutable);
  plat::UINT h = Start("launch.sh");
  ASSERT_GE(h, 32u);
  WaitEnded(h);
  // The viewer must be seen running first; otherwise finding no "notes" would prove nothing.
  ASSERT_TRUE(WaitFor([] { return plat::GetModuleHandle("viewer") != 0; }));
  EXPECT_EQ(plat::GetModuleHandle("notes"), 0);
  kill(std::stoi(ReadFile(dir_ / "viewer.pid")), SIGTERM);
}

uint32_t fake_now = 0;
plat::DWORD FakeClock() {
  return fake_now;
}

TEST(TickCountTest, MonotonicMillisecondsAndTheTestClock) {
  plat::DWORD a = plat::GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  plat::DWORD b = plat::GetTickCount();
  // The unsigned difference stays right if the counter wraps between the readings: 0x10 less
  // 0xFFFFFFF0 is 0x20, or 32 ms.
  EXPECT_GE(static_cast<plat::DWORD>(b - a), 25u);
  EXPECT_LT(static_cast<plat::DWORD>(b - a), 5000u);
  fake_now = 0xFFFFFFF0u;
  plat::SetTickCountForTest(FakeClock);
  EXPECT_EQ(plat::GetTickCount(), 0xFFFFFFF0u);
  // Brings the real clock back; c close to b shows that it went on from where it was.
  plat::SetTickCountForTest(nullptr);
  plat::DWORD c = plat::GetTickCount();
  EXPECT_LT(static_cast<plat::DWORD>(c - b), 5000u);
}

}  // namespace
