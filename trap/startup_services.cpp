// The table of start-up's user-facing services, the platform's by default.
#include "trap/startup_services.h"

#include "platform/user.h"

namespace {

constexpr StartupServices kPlatformServices = {plat::MessageBox, plat::DialogBoxIndirect};
StartupServices current = kPlatformServices;

}  // namespace

const StartupServices& Services() {
  return current;
}

void SetStartupServicesForTest(const StartupServices* services) {
  current = services != nullptr ? *services : kPlatformServices;
}
