// The table of host services: a table installed whole answers for every
// service that goes through it, and the host's own comes back with nullptr.
#include "platform/host_services.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/own_windows/gdi/gdi_host_library.h"
#include "platform/process.h"
#include "platform/testing/headless.h"
#include "platform/testing/test_host.h"
#include "platform/user.h"

namespace {

using namespace plat;

// Checks that platform calls take their answers from the installed HostServices table. Refusing()
// lays refusals and odd constants over the defaults, so an answer can be traced to the fake. The
// first test calls the public functions against that table, and the second installs it, takes it
// out and looks for the host's own behaviour. The installed table and the chosen display outlast a
// test body, so the fixture restores both.
constexpr WORD kFakeDosAnswer = 0x4321;
constexpr DWORD kFakeTicks = 4242;
constexpr DWORD kFakeVersion = 0x5F03;
constexpr WORD kFakeStack = 0x1234;

HostServices Refusing() {
  // An entry not replaced below keeps the host's own function. The lambdas need no capture because
  // the constants have namespace scope.
  HostServices t = DefaultHostServices();
  t.dos_call = [](DosRegs& regs) {
    regs.carry = false;
    regs.ax = kFakeDosAnswer;
  };
  t.tick_count = [] { return kFakeTicks; };
  t.allocation_allowed = [] { return false; };
  t.timer_allowed = [] { return false; };
  t.open_library = [](const char*) -> void* { return nullptr; };
  t.open_display = [](const char*) { return std::unique_ptr<Display>(); };
  t.version = [] { return kFakeVersion; };
  t.module_file_name = [] { return std::string("/fake/own.exe"); };
  t.export_found = [](const char*) { return false; };
  t.task_start_allowed = [](bool) { return false; };
  t.stack_size = [] { return kFakeStack; };
  return t;
}

class HostServicesTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a table that refuses memory and timers does not reach the
  // next test.
  void TearDown() override {
    InstallTestHost();
    SelectDisplayForTest("batch");
  }
};

TEST_F(HostServicesTest, AnInstalledTableAnswersForEveryService) {
  const HostServices fake = Refusing();
  SetHostServices(&fake);
  DosRegs regs{};
  regs.ax = 0x1900;
  DOS3Call(regs);
  EXPECT_EQ(regs.ax, kFakeDosAnswer);
  EXPECT_EQ(GetTickCount(), kFakeTicks);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 16), 0);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 16), nullptr);
  EXPECT_EQ(SetTimer(0, 1, 10, nullptr), 0u);
  EXPECT_EQ(OpenHostLibrary("libc.so.6"), nullptr);
  // open_display hands back an empty pointer, so asking for x11 has to end in batch mode.
  SelectDisplayForTest("x11");
  EXPECT_TRUE(BatchMode());
  EXPECT_EQ(GetVersion(), kFakeVersion);
  char path[64];
  // 13 is the length of /fake/own.exe without its terminating null.
  EXPECT_EQ(GetModuleFileName(0, path, sizeof path), 13);
  EXPECT_STREQ(path, "/fake/own.exe");
  HINSTANCE library = LoadLibrary("CTL3DV2.DLL");
  // Handles below 32 are error codes in 16-bit Windows. This library loads although open_library
  // refuses; only its export is denied.
  ASSERT_GE(library, 32);
  EXPECT_EQ(GetProcAddress(library, "Ctl3dRegister"), nullptr);
  TaskInfo info{};
  char name[] = "package.exe";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(InitTask(1, argv, &info), 0);
  EXPECT_EQ(InitApp(1), 0);
}

TEST_F(HostServicesTest, TheTableIsCopiedAndNullptrPutsTheHostsOwnBack) {
  HostServices fake = Refusing();
  SetHostServices(&fake);
  fake.tick_count = [] { return DWORD{1}; };
  EXPECT_EQ(GetTickCount(), kFakeTicks) << "a change after installing is not seen";
  SetHostServices(nullptr);
  EXPECT_EQ(Host().tick_count, DefaultHostServices().tick_count);
  EXPECT_NE(GetTickCount(), kFakeTicks);
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 16);
  EXPECT_NE(block, 0);
  GlobalFree(block);
  EXPECT_EQ(OpenHostLibrary("sfx-no-such-library.so"), nullptr);
  EXPECT_NE(OpenHostLibrary("libc.so.6"), nullptr);
  TaskInfo info{};
  char name[] = "package.exe";
  char* argv[] = {name, nullptr};
  // The stack size is read from info only once InitTask has succeeded, hence the ASSERT.
  ASSERT_EQ(InitTask(1, argv, &info), 1);
  EXPECT_EQ(info.stack_size, DefaultHostServices().stack_size());
  EXPECT_NE(info.stack_size, kFakeStack);
  EXPECT_NE(GetVersion(), kFakeVersion);
}

}  // namespace
