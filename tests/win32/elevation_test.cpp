// A setup program that asks for administrator rights, under Wine, where no
// program ever does: the system's two calls stood in for, as Windows answers
// them.  CreateProcess refuses with 740; the elevation prompt then starts
// the program (its exit code passed on), or is refused (WinExec says so), or
// fails otherwise (a failure code as for any program that cannot start).
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "platform/test_control/test_control.h"
#include "platform/win32/kernel/process_start.h"

namespace {

constexpr char kCommand[] = "C:\\windows\\system32\\cmd.exe /c \"exit 7\" plain";
// SW_SHOWNORMAL and HINSTANCE_ERROR, which <windows.h> spells as macros.
constexpr plat::UINT kShowNormal = 1;
constexpr plat::UINT kFirstInstance = 32;

struct Seen {
  int creates = 0;
  int shell_executes = 0;
  std::wstring verb, file, parameters;
  ::DWORD shell_error = 0;  // 0: the prompt is accepted
} seen;

BOOL WINAPI CreateNeedsElevation(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                                 BOOL, ::DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                 LPPROCESS_INFORMATION) {
  ++seen.creates;
  SetLastError(740);
  return FALSE;
}

BOOL WINAPI CreateNotFound(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                           ::DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  ++seen.creates;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

// The prompt: accepted, the program runs (started here as the system would);
// refused or failing, the error the shell gives.
BOOL WINAPI ShellExecutePrompt(SHELLEXECUTEINFOW* info) {
  ++seen.shell_executes;
  seen.verb = info->lpVerb != nullptr ? info->lpVerb : L"";
  seen.file = info->lpFile != nullptr ? info->lpFile : L"";
  seen.parameters = info->lpParameters != nullptr ? info->lpParameters : L"";
  if (seen.shell_error != 0) {
    SetLastError(seen.shell_error);
    return FALSE;
  }
  std::wstring line = L"\"" + seen.file + L"\" " + seen.parameters;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!::CreateProcessW(info->lpFile, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    return FALSE;
  }
  CloseHandle(started.hThread);
  info->hProcess = started.hProcess;
  return TRUE;
}

class ElevationTest : public testing::Test {
 protected:
  void SetUp() override { seen = Seen{}; }
  void TearDown() override {
    plat::PlatformTestControl(plat::PlatformTest::kProcessStartCalls, {});
  }
  void Use(decltype(&::CreateProcessW) create) {
    const plat::win32::ProcessStartCalls calls = {create, ShellExecutePrompt};
    plat::PlatformTestArgs args;
    args.calls = &calls;
    plat::PlatformTestControl(plat::PlatformTest::kProcessStartCalls, args);
  }
};

TEST_F(ElevationTest, AnAcceptedPromptRunsTheProgramAndPassesOnItsExitCode) {
  Use(CreateNeedsElevation);
  const plat::UINT instance = plat::WinExec(kCommand, kShowNormal);
  ASSERT_GE(instance, kFirstInstance);
  EXPECT_EQ(seen.verb, L"runas");
  EXPECT_EQ(seen.file, L"C:\\windows\\system32\\cmd.exe");
  EXPECT_EQ(seen.parameters, L"/c \"exit 7\" plain");
  const ::DWORD start = GetTickCount();
  while (plat::GetModuleUsage(static_cast<plat::HINSTANCE>(instance)) > 0) {
    ASSERT_LT(GetTickCount() - start, 60000u) << "the program never ended";
    Sleep(20);
  }
  int status = 0;
  ASSERT_TRUE(plat::TaskExitStatus(static_cast<plat::HINSTANCE>(instance), &status));
  EXPECT_EQ(status, 7);
}

TEST_F(ElevationTest, ARefusedPromptIsToldApartFromAProgramThatCannotStart) {
  Use(CreateNeedsElevation);
  seen.shell_error = ERROR_CANCELLED;
  EXPECT_EQ(plat::WinExec(kCommand, kShowNormal), plat::EXEC_ELEVATION_REFUSED);
  seen.shell_error = ERROR_FILE_NOT_FOUND;
  EXPECT_EQ(plat::WinExec(kCommand, kShowNormal), 2u);
  EXPECT_EQ(seen.shell_executes, 2);
}

TEST_F(ElevationTest, OtherFailuresNeverReachThePrompt) {
  Use(CreateNotFound);
  EXPECT_EQ(plat::WinExec(kCommand, kShowNormal), 2u);
  EXPECT_EQ(seen.creates, 1);
  EXPECT_EQ(seen.shell_executes, 0);
}

}  // namespace
