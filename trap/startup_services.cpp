// The table of start-up's user-facing services, the platform's by default.
#include "trap/startup_services.h"

#include "platform/user.h"
#include "trap/test_control.h"

namespace {

constexpr StartupServices kPlatformServices = {plat::MessageBox, plat::DialogBoxIndirect};
StartupServices current = kPlatformServices;

}  // namespace

const StartupServices& Services() {
  return current;
}

void TrapTestControl(TrapTest op, const StartupServices* services) {
  switch (op) {
    case TrapTest::kStartupServices:
      current = services != nullptr ? *services : kPlatformServices;
      break;
  }
}
