// The platform's test-control entry (test_control.h).  On Windows it is built
// with our own window system (PLAT_OWN_WINDOWS), whose records it resets.
#include "platform/test_control/test_control.h"

#include "platform/dos_model/dos_services.h"
#include "platform/kernel/process_start_calls.h"
#include "platform/own_windows/user/user_internal.h"

namespace plat {

int PlatformTestControl(PlatformTest op, const PlatformTestArgs& args) {
  switch (op) {
    case PlatformTest::kResetWindowSystem:
      user::ResetWindows();
      user::ResetQueue();
      user::ResetInput();
      return 0;
    case PlatformTest::kResetSearches:
      dos::ResetSearches();
      return 0;
    case PlatformTest::kTempFolderBases:
      dos::SetTempFolderBases(args.bases, args.count);
      return 0;
    case PlatformTest::kFileInUseSearches:
      return dos::FileInUseSearches();
    case PlatformTest::kProcessStartCalls:
      SetProcessStartCalls(args.calls);
      return 0;
    case PlatformTest::kConsoleCalls:
      SetConsoleCalls(args.calls);
      return 0;
  }
  return 0;
}

}  // namespace plat
