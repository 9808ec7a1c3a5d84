// Chooses the one display of this process: SFX_UI=batch runs the program
// unattended; otherwise the host services open the display SFX_UI names (an X11
// display on this host, whatever the name) and without one the program runs
// unattended in batch mode.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/display.h"
#include "platform/host_services.h"
#include "platform/posix/display/display_choice.h"
#include "platform/posix/host_defaults.h"

namespace plat {
namespace {

struct Choice {
  bool chosen = false;
  std::unique_ptr<Display> display;
};

Choice& TheChoice() {
  static Choice choice;
  return choice;
}

void Choose() {
  if (TheChoice().chosen) return;
  ChooseDisplay(std::getenv("SFX_UI"));
}

}  // namespace

namespace posix {

// "x11" or nothing: a display when one can be had; an unknown name is treated
// the same, so a typing error never leaves the program waiting.
std::unique_ptr<Display> OpenAnyDisplay(const char*) {
  return OpenX11Display();
}

}  // namespace posix

void ChooseDisplay(const char* wanted) {
  Choice& c = TheChoice();
  c.display.reset();
  c.chosen = true;
  if (wanted != nullptr && std::strcmp(wanted, "batch") == 0) return;
  c.display = Host().open_display(wanted);
}

void ForgetDisplayChoice() {
  TheChoice().display.reset();
  TheChoice().chosen = false;
}

Display* CurrentDisplay() {
  Choose();
  return TheChoice().display.get();
}

const char* DisplayModeName() {
  Display* display = CurrentDisplay();
  return display != nullptr ? display->Name() : "batch";
}

bool BatchMode() {
  return CurrentDisplay() == nullptr;
}

}  // namespace plat
