// Installs the test table of host services before a test program's main, so
// that every test, and every setting a test makes in the environment (such as
// SFX_UI=headless), runs against it.  Linked as an object into test programs
// and fuzz targets, never into a library, so that it is always there.
#include "platform/testing/test_host.h"

namespace {

[[maybe_unused]] const bool kInstalled = (plat::InstallTestHost(), true);

}  // namespace
