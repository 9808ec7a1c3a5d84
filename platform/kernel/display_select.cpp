// Chooses the one display of this process: SFX_UI=batch runs the program
// unattended; otherwise the host services open the display SFX_UI names (the
// host's own choice when none is named), and without one the program runs
// unattended in batch mode; a display asked for by name that cannot be had is
// an error the program reports.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/host_services.h"
#include "platform/kernel/display_choice.h"

namespace plat {
namespace {

enum class Mode { kUnchosen, kBatch, kDisplay, kNotHad };

struct Choice {
  Mode mode = Mode::kUnchosen;
  bool quiet = false;
  std::string wanted;  // the name of a display that could not be had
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

void ChooseDisplay(const char* wanted) {
  Choice& c = TheChoice();
  c.display.reset();
  c.quiet = false;
  c.wanted.clear();
  if (Is(wanted, "batch")) {
    c.mode = Mode::kBatch;
    return;
  }
  c.display = Host().open_display(wanted);
  if (c.display) {
    c.mode = Mode::kDisplay;
  } else if (wanted != nullptr && Host().display_known(wanted)) {
    c.mode = Mode::kNotHad;
    c.wanted = wanted;
  } else {
    c.mode = Mode::kBatch;
  }
}

void ForgetDisplayChoice() {
  Choice& c = TheChoice();
  c.display.reset();
  c.mode = Mode::kUnchosen;
  c.quiet = false;
  c.wanted.clear();
}

const char* DisplaySettingError() {
  const char* wanted = Wanted();
  if (wanted == nullptr || Is(wanted, "batch") || Host().display_known(wanted)) return nullptr;
  return "SFX_UI must be batch, terminal or x11";
}

const char* DisplayChoiceError() {
  Choose();
  const Choice& c = TheChoice();
  if (c.mode != Mode::kNotHad) return nullptr;
  return HostDisplayNotHad(c.wanted.c_str());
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
