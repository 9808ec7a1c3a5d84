// The platform's task and module services and their test hooks.
#include "platform/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/testing/test_host.h"

namespace {

// Checks what a program learns about itself and its libraries: version, arguments, file name,
// exports and error mode. Some tests override an answer through a ForTest hook, and those
// overrides outlast the test body, so TearDown resets the module state and drops the faked file
// name.
class ModuleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plat::ResetModuleForTest();
    plat::SetModuleFileNameForTest(nullptr);
  }
};

TEST_F(ModuleTest, VersionIs310UnlessTold) {
  // The low byte is the major version and the high byte the minor: 0x0A03 is 3 and 10.
  EXPECT_EQ(plat::LOWORD(plat::GetVersion()), 0x0A03);
  plat::SetVersionForTest(0x5F03);
  EXPECT_EQ(plat::LOWORD(plat::GetVersion()), 0x5F03);
}

// The task's command line: the words after the program's name, joined.
TEST_F(ModuleTest, InitTaskJoinsTheArgumentsAfterTheProgramName) {
  std::string a = "prog", b = "-auto", c = "x";
  char* argv[] = {a.data(), b.data(), c.data(), nullptr};
  plat::TaskInfo info{};
  ASSERT_TRUE(plat::InitTask(3, argv, &info));
  EXPECT_STREQ(info.arguments, "-auto x");
  EXPECT_EQ(info.instance, 1);
  char* alone[] = {a.data(), nullptr};
  ASSERT_TRUE(plat::InitTask(1, alone, &info));
  EXPECT_STREQ(info.arguments, "");
}

TEST_F(ModuleTest, OwnFileName) {
  // readlink adds no NUL; the zeroed array and the size less one leave one in place.
  char real[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", real, sizeof real - 1), 0);
  char buffer[261];
  EXPECT_EQ(plat::GetModuleFileName(1, buffer, sizeof buffer), static_cast<int>(std::strlen(real)));
  EXPECT_STREQ(buffer, real);
  // Five bytes hold four characters and the NUL, so the name is cut and 4 returned.
  char small[5];
  EXPECT_EQ(plat::GetModuleFileName(1, small, sizeof small), 4);
  EXPECT_EQ(std::string(small), std::string(real, 4));
  plat::SetModuleFileNameForTest("/somewhere/else.exe");
  EXPECT_EQ(plat::GetModuleFileName(1, buffer, sizeof buffer), 19);
  EXPECT_STREQ(buffer, "/somewhere/else.exe");
}

TEST_F(ModuleTest, OnlyTheBuiltInLibraryLoads) {
  plat::HINSTANCE v2 = plat::LoadLibrary("ctl3dv2.dll");
  EXPECT_GE(v2, 32);
  // Results below 32 are error codes, not handles, so the 2 passed to GetProcAddress further down
  // finds nothing.
  EXPECT_EQ(plat::LoadLibrary("CTL3D.DLL"), 2) << "absent unless a test offers it";
  EXPECT_EQ(plat::LoadLibrary("USER.EXE"), 2);
  EXPECT_NE(plat::GetProcAddress(v2, "Ctl3dRegister"), nullptr);
  EXPECT_EQ(plat::GetProcAddress(v2, "Ctl3dColorChange"), nullptr);
  EXPECT_EQ(plat::GetProcAddress(2, "Ctl3dRegister"), nullptr);
  plat::SetProcAvailableForTest("Ctl3dRegister", false);
  EXPECT_EQ(plat::GetProcAddress(v2, "Ctl3dRegister"), nullptr);
}

TEST_F(ModuleTest, ErrorModeKeepsPrevious) {
  // Sets a known starting mode, as the next call returns whatever was there before.
  plat::SetErrorMode(0);
  EXPECT_EQ(plat::SetErrorMode(0x8001), 0);
  EXPECT_EQ(plat::SetErrorMode(0), 0x8001);
}

}  // namespace
