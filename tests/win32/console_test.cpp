// The console on Windows, with the system's console calls stood in for: Wine
// hands a program with windows its own standard handles, so the parent's
// console is never taken there.  Started from cmd.exe or PowerShell the
// package takes the parent's console for each standard stream that leads
// nowhere and prints UTF-8 there, giving the console its code page back at
// the end; double-clicked it has no console and makes none; a setup program
// started unattended without a console gets none of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/kernel/display_choice.h"
#include "platform/kernel/host_console.h"
#include "platform/process.h"
#include "platform/test_control/test_control.h"
#include "platform/win32/kernel/console_calls.h"
#include "platform/win32/kernel/process_start.h"

namespace {

// Handles the doubles hand out for the standard streams.
::HANDLE const kRedirected = reinterpret_cast<::HANDLE>(0x100);
::HANDLE const kConsoleHandle = reinterpret_cast<::HANDLE>(0x200);
constexpr ::UINT kOemCodePage = 437;

// What the console looks like to the package, and what it did.
struct World {
  bool own_console = false;     // the package has a console already
  bool parent_console = false;  // its parent has one to attach to
  bool redirected[3] = {};      // stdin, stdout, stderr lead to a file or pipe
  ::UINT code_page = kOemCodePage;
  int attaches = 0;
  std::vector<std::string> reopened;  // "CONOUT$ w stdout", ...
  std::vector<::UINT> code_pages_set;
  ::DWORD creation_flags = 0xFFFFFFFF;
} world;

int StreamIndex(::DWORD which) {
  return which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : 2;
}

::HWND WINAPI ConsoleWindow() {
  return world.own_console || world.attaches > 0 ? reinterpret_cast<::HWND>(0x300) : nullptr;
}

::BOOL WINAPI Attach(::DWORD process) {
  EXPECT_EQ(process, ATTACH_PARENT_PROCESS);
  if (!world.parent_console) return FALSE;
  ++world.attaches;
  return TRUE;
}

::HANDLE WINAPI StdHandle(::DWORD which) {
  return world.redirected[StreamIndex(which)] ? kRedirected : nullptr;
}

::DWORD WINAPI FileType(::HANDLE handle) {
  return handle == kRedirected ? FILE_TYPE_DISK : FILE_TYPE_UNKNOWN;
}

bool Reopen(const char* device, const char* mode, std::FILE* stream) {
  const char* name = stream == stdin ? "stdin" : stream == stdout ? "stdout" : "stderr";
  world.reopened.push_back(std::string(device) + " " + mode + " " + name);
  return true;
}

::UINT WINAPI OutputCodePage() {
  return world.code_page;
}

::BOOL WINAPI SetOutputCodePage(::UINT code_page) {
  world.code_pages_set.push_back(code_page);
  world.code_page = code_page;
  return TRUE;
}

::BOOL WINAPI CreateRecordingFlags(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                                   BOOL, ::DWORD flags, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                   LPPROCESS_INFORMATION) {
  world.creation_flags = flags;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

constexpr plat::win32::ConsoleCalls kDoubles = {
    ConsoleWindow, Attach, StdHandle, FileType, Reopen, OutputCodePage, SetOutputCodePage,
};
constexpr plat::win32::ProcessStartCalls kStartDouble = {CreateRecordingFlags, nullptr};
constexpr char kCommand[] = "C:\\windows\\system32\\cmd.exe /c exit";

class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    world = World{};
    plat::PlatformTestArgs args;
    args.calls = &kDoubles;
    plat::PlatformTestControl(plat::PlatformTest::kConsoleCalls, args);
    args.calls = &kStartDouble;
    plat::PlatformTestControl(plat::PlatformTest::kProcessStartCalls, args);
  }
  void TearDown() override {
    plat::win32::GiveBackConsoleCodePage();
    plat::PlatformTestControl(plat::PlatformTest::kConsoleCalls, {});
    plat::PlatformTestControl(plat::PlatformTest::kProcessStartCalls, {});
    plat::ForgetDisplayChoice();
  }
};

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : ", ") + word;
  return joined;
}

TEST_F(ConsoleTest, EachStreamThatLeadsNowhereIsOpenedOnTheParentsConsole) {
  struct Case {
    const char* label;
    bool own_console, parent_console;
    std::string redirected;  // of "in", "out", "err"
    const char* reopened;
    int attaches;
  } cases[] = {
      {"double-clicked", false, false, "", "", 0},
      {"typed at cmd.exe", false, true, "", "CONOUT$ w stdout, CONOUT$ w stderr, CONIN$ r stdin",
       1},
      {"output to a file", false, true, "out", "CONOUT$ w stderr, CONIN$ r stdin", 1},
      {"everything redirected", false, true, "in out err", "", 1},
      {"a console of its own", true, false, "in err", "CONOUT$ w stdout", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    world = World{};
    world.own_console = c.own_console;
    world.parent_console = c.parent_console;
    world.redirected[0] = c.redirected.find("in") != std::string::npos;
    world.redirected[1] = c.redirected.find("out") != std::string::npos;
    world.redirected[2] = c.redirected.find("err") != std::string::npos;
    plat::ConnectHostConsole();
    EXPECT_EQ(Joined(world.reopened), c.reopened);
    EXPECT_EQ(world.attaches, c.attaches);
    plat::win32::GiveBackConsoleCodePage();
  }
}

TEST_F(ConsoleTest, TheConsolePrintsUtf8WhileThePackageRunsAndGetsItsCodePageBack) {
  world.parent_console = true;
  plat::ConnectHostConsole();
  EXPECT_EQ(world.code_page, static_cast<::UINT>(CP_UTF8));
  plat::win32::GiveBackConsoleCodePage();
  EXPECT_EQ(world.code_page, kOemCodePage);
  EXPECT_EQ(world.code_pages_set, (std::vector<::UINT>{CP_UTF8, kOemCodePage}));

  // A console already in UTF-8 is left alone; without a console nothing is set.
  for (bool parent : {true, false}) {
    world = World{};
    world.parent_console = parent;
    world.code_page = CP_UTF8;
    plat::ConnectHostConsole();
    plat::win32::GiveBackConsoleCodePage();
    EXPECT_TRUE(world.code_pages_set.empty()) << parent;
  }
}

TEST_F(ConsoleTest, AnUnattendedSetupProgramGetsNoConsoleWhereThePackageHasNone) {
  struct Case {
    const char* label;
    bool batch, console;
    ::DWORD flags;
  } cases[] = {
      {"batch, double-clicked", true, false, static_cast<::DWORD>(CREATE_NO_WINDOW)},
      {"batch, from a console", true, true, 0},
      {"the dialog", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    world = World{};
    world.own_console = c.console;
    if (c.batch) {
      plat::ChooseBatchMode(false);
    } else {
      plat::ChooseDisplay("headless");  // a display of the test's: not batch mode
    }
    ASSERT_EQ(plat::BatchMode(), c.batch);
    EXPECT_EQ(plat::WinExec(kCommand, 1), 2u);  // the double's "not found"
    EXPECT_EQ(world.creation_flags, c.flags);
  }
}

}  // namespace
