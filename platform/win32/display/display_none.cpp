// Windows has no X server to open: without a window system of its own the
// program runs unattended in batch mode here.
#include "platform/display.h"

namespace plat {

std::unique_ptr<Display> OpenX11Display() {
  return nullptr;
}

}  // namespace plat
