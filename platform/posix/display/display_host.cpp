// The displays this host offers: unasked, the program takes what there is, a
// window on the X server, else the terminal it was started from, else none.
#include <cstring>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/kernel/display_choice.h"
#include "platform/posix/display/display_terminal.h"
#include "platform/posix/host_defaults.h"

namespace plat::posix {
namespace {

bool Is(const char* wanted, const char* name) {
  return wanted != nullptr && std::strcmp(wanted, name) == 0;
}

}  // namespace

std::unique_ptr<Display> OpenHostDisplay(const char* wanted) {
  if (!Is(wanted, "terminal")) {
    std::unique_ptr<Display> x11 = OpenX11Display();
    if (x11 || Is(wanted, "x11")) return x11;
  }
  return OpenTerminalDisplay();
}

bool HostDisplayNamed(const char* wanted) {
  return Is(wanted, "x11") || Is(wanted, "terminal");
}

}  // namespace plat::posix

namespace plat {

const char* HostDisplayNotHad(const char* wanted) {
  if (posix::Is(wanted, "terminal")) {
    static std::string message;
    const char* missing = TerminalMissing();
    message = std::string("SFX_UI=terminal, but ") +
              (missing != nullptr ? missing : "the terminal cannot be used");
    return message.c_str();
  }
  return "SFX_UI=x11, but no X display can be opened";
}

const char* DisplayChoicesHelp() {
  return "SFX_UI=batch|terminal|x11 chooses the user interface.";
}

}  // namespace plat
