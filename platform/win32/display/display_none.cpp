// The displays of other hosts that Windows does not have: no X server, and no
// terminal of the kind the text display drives (a console is no such
// terminal).  Without them the program runs unattended in batch mode here.
#include "platform/display.h"

namespace plat {

std::unique_ptr<Display> OpenX11Display() {
  return nullptr;
}

std::unique_ptr<Display> OpenTerminalDisplay() {
  return nullptr;
}

}  // namespace plat
