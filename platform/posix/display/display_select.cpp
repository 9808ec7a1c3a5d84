// Chooses the one display of this process: SFX_UI=batch runs the program
// unattended; otherwise the host services open the display SFX_UI names (an X11
// display on this host) and without one the program runs unattended in batch
// mode, unless an X display was asked for by name.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/display.h"
#include "platform/host_services.h"
#include "platform/posix/display/display_choice.h"
#include "platform/posix/host_defaults.h"

namespace plat {
namespace {

enum class Mode { kUnchosen, kBatch, kDisplay, kNoX11 };

struct Choice {
  Mode mode = Mode::kUnchosen;
  bool quiet = false;
  std::unique_ptr<Display> display;
};

Choice& TheChoice() {
  static Choice choice;
  return choice;
}

const char* Wanted() {
  const char* wanted = std::getenv("SFX_UI");
  return wanted != nullptr && wanted[0] != '\0' ? wanted : nullptr;
}

bool Is(const char* wanted, const char* name) {
  return wanted != nullptr && std::strcmp(wanted, name) == 0;
}

void Choose() {
  if (TheChoice().mode == Mode::kUnchosen) ChooseDisplay(Wanted());
}

}  // namespace

namespace posix {

std::unique_ptr<Display> OpenAnyDisplay(const char*) {
  return OpenX11Display();
}

bool X11Named(const char* wanted) {
  return Is(wanted, "x11");
}

}  // namespace posix

void ChooseDisplay(const char* wanted) {
  Choice& c = TheChoice();
  c.display.reset();
  c.quiet = false;
  if (Is(wanted, "batch")) {
    c.mode = Mode::kBatch;
    return;
  }
  c.display = Host().open_display(wanted);
  // Asked for by name, an X display that cannot be had is an error the
  // program reports; unasked, the program runs unattended.
  if (c.display) {
    c.mode = Mode::kDisplay;
  } else {
    c.mode = Is(wanted, "x11") ? Mode::kNoX11 : Mode::kBatch;
  }
}

void ForgetDisplayChoice() {
  Choice& c = TheChoice();
  c.display.reset();
  c.mode = Mode::kUnchosen;
  c.quiet = false;
}

const char* DisplaySettingError() {
  const char* wanted = Wanted();
  if (wanted == nullptr || Is(wanted, "batch") || Host().display_known(wanted)) return nullptr;
  return "SFX_UI must be batch or x11";
}

const char* DisplayChoiceError() {
  Choose();
  if (TheChoice().mode != Mode::kNoX11) return nullptr;
  return "SFX_UI=x11, but no X display can be opened";
}

void ChooseBatchMode(bool quiet) {
  Choice& c = TheChoice();
  c.display.reset();
  c.mode = Mode::kBatch;
  c.quiet = quiet;
}

bool BatchQuiet() {
  return TheChoice().quiet;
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
