// Set3dControls: which library is loaded, which entries are called, and when
// nothing happens at all.
#include <string>

#include "platform/module.h"
#include "platform/testing/test_host.h"
#include "platform/user.h"
#include "startup/startup.h"
#include "startup_fixture.h"
#include "state/sfx_state.h"
#include "state/test_control.h"

namespace {

// Switches the 3D controls on and off through Set3dControls and compares the recorded library
// calls with the expected text. A first argument of 1 loads the library and registers, 0
// unregisters. The handle and the registered flag stay in sfx between the two calls, while the
// platform layer keeps the call log and the list of available libraries and entries. A test that
// starts over must therefore reset both sides.
constexpr plat::HINSTANCE kInstance = 1;
constexpr char kRegistered[] = "Ctl3dRegister(1);Ctl3dAutoSubclass(1);";

class Ctl3dTest : public StartupTest {
 protected:
  // Some tests end while still registered, so the controls are switched off here before the base
  // class cleans up.
  void TearDown() override {
    plat::SetControls3d(kInstance, false);
    StartupTest::TearDown();
  }
};

TEST_F(Ctl3dTest, RegistersThenUnregisters) {
  Set3dControls(1, kInstance);
  // Under 16-bit Windows, LoadLibrary reports failure with values below 32.
  EXPECT_GE(sfx.ctl3d_library, 32);
  EXPECT_EQ(sfx.ctl3d_registered, 1);
  EXPECT_STREQ(plat::Ctl3dCallsForTest(), kRegistered);
  EXPECT_TRUE(plat::Controls3d());
  Set3dControls(0, kInstance);
  EXPECT_EQ(std::string(plat::Ctl3dCallsForTest()),
            std::string(kRegistered) + "Ctl3dUnregister(1);");
  EXPECT_FALSE(plat::Controls3d());
  EXPECT_GE(sfx.ctl3d_library, 32) << "the library stays loaded";
}

TEST_F(Ctl3dTest, FallsBackToOlderLibrary) {
  Set3dControls(1, kInstance);
  plat::HINSTANCE newer = sfx.ctl3d_library;
  // Both resets are needed: one clears the handle and flag in sfx, the other the platform's
  // libraries and call log.
  StateTestControl(StateTest::kResetState);
  plat::ResetModuleForTest();
  plat::SetLibraryAvailableForTest("CTL3DV2.DLL", false);
  plat::SetLibraryAvailableForTest("CTL3D.DLL", true);
  Set3dControls(1, kInstance);
  EXPECT_GE(sfx.ctl3d_library, 32);
  EXPECT_NE(sfx.ctl3d_library, newer);
  // Loading the same name again gives the same handle, which proves which library was chosen.
  EXPECT_EQ(sfx.ctl3d_library, plat::LoadLibrary("CTL3D.DLL"));
  EXPECT_STREQ(plat::Ctl3dCallsForTest(), kRegistered);
}

TEST_F(Ctl3dTest, NoLibraryMeansPlainControls) {
  // Relies on CTL3D.DLL being absent unless a test makes it available.
  plat::SetLibraryAvailableForTest("CTL3DV2.DLL", false);
  Set3dControls(1, kInstance);
  EXPECT_LT(sfx.ctl3d_library, 32);
  EXPECT_EQ(sfx.ctl3d_registered, 0);
  Set3dControls(0, kInstance);
  EXPECT_STREQ(plat::Ctl3dCallsForTest(), "");
  EXPECT_FALSE(plat::Controls3d());
}

// All three entries are required, even Ctl3dUnregister, which is not needed until later. With one
// missing the handle must go back to 0 and nothing may be called, not even by the later
// switch-off.
TEST_F(Ctl3dTest, MissingEntryPointDropsLibrary) {
  for (const char* entry : {"Ctl3dAutoSubclass", "Ctl3dRegister", "Ctl3dUnregister"}) {
    SCOPED_TRACE(entry);
    StateTestControl(StateTest::kResetState);
    plat::ResetModuleForTest();
    plat::SetProcAvailableForTest(entry, false);
    Set3dControls(1, kInstance);
    EXPECT_EQ(sfx.ctl3d_library, 0);
    EXPECT_EQ(sfx.ctl3d_registered, 0);
    Set3dControls(0, kInstance);
    EXPECT_STREQ(plat::Ctl3dCallsForTest(), "");
  }
}

TEST_F(Ctl3dTest, SkippedUnderWindows95) {
  // Must be set before the first call, since that call decides whether to load.
  sfx.skip_ctl3d = 1;
  Set3dControls(1, kInstance);
  Set3dControls(0, kInstance);
  EXPECT_EQ(sfx.ctl3d_library, 0);
  EXPECT_EQ(sfx.ctl3d_registered, 0);
  EXPECT_STREQ(plat::Ctl3dCallsForTest(), "");
}

TEST_F(Ctl3dTest, UnregisterWithoutRegistrationDoesNothing) {
  Set3dControls(0, kInstance);
  EXPECT_STREQ(plat::Ctl3dCallsForTest(), "");
  EXPECT_EQ(sfx.ctl3d_library, 0);
}

}  // namespace
