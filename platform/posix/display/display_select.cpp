// Chooses the one display of this process: SFX_UI names it (x11, terminal,
// headless or batch); without it an X11 display is used when one can be
// opened, else the terminal when standard input and standard error are one,
// else the program runs unattended in batch mode.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/display.h"
#include "platform/posix/user/user_internal.h"
#include "platform/testing/headless.h"

namespace plat {
namespace {

enum class Mode { kUnchosen, kBatch, kHeadless, kX11, kNoX11, kTerminal, kNoTerminal };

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
  Choice& c = TheChoice();
  if (c.mode != Mode::kUnchosen) return;
  const char* wanted = Wanted();
  if (Is(wanted, "batch")) {
    c.mode = Mode::kBatch;
    return;
  }
  if (Is(wanted, "headless")) {
    c.display = OpenHeadlessDisplay();
    c.mode = c.display ? Mode::kHeadless : Mode::kBatch;
    return;
  }
  // Asked for by name, an interface that cannot be had is an error the
  // program reports; unasked, the program takes what there is: a window, the
  // terminal it was started from, or else runs unattended.
  if (!Is(wanted, "terminal")) {
    c.display = OpenX11Display();
    if (c.display) {
      c.mode = Mode::kX11;
      return;
    }
    if (Is(wanted, "x11")) {
      c.mode = Mode::kNoX11;
      return;
    }
  }
  c.display = OpenTerminalDisplay();
  if (c.display) {
    c.mode = Mode::kTerminal;
  } else {
    c.mode = Is(wanted, "terminal") ? Mode::kNoTerminal : Mode::kBatch;
  }
}

}  // namespace

const char* DisplaySettingError() {
  const char* wanted = Wanted();
  if (wanted == nullptr || Is(wanted, "batch") || Is(wanted, "headless") || Is(wanted, "x11") ||
      Is(wanted, "terminal"))
    return nullptr;
  return "SFX_UI must be batch, terminal or x11";
}

const char* DisplayChoiceError() {
  Choose();
  if (TheChoice().mode == Mode::kNoX11) return "SFX_UI=x11, but no X display can be opened";
  if (TheChoice().mode == Mode::kNoTerminal)
    return "SFX_UI=terminal, but standard input and standard error are not a terminal";
  return nullptr;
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
  Choose();
  switch (TheChoice().mode) {
    case Mode::kHeadless:
      return "headless";
    case Mode::kX11:
      return "x11";
    case Mode::kTerminal:
      return "terminal";
    default:
      return "batch";
  }
}

void SelectDisplayForTest(const char* mode) {
  user::ResetWindowsForTest();
  user::ResetQueueForTest();
  user::ResetInputForTest();
  Choice& c = TheChoice();
  c.display.reset();
  c.mode = Mode::kUnchosen;
  c.quiet = false;
  if (mode == nullptr) return;
  if (std::strcmp(mode, "batch") == 0) {
    c.mode = Mode::kBatch;
  } else if (std::strcmp(mode, "headless") == 0) {
    c.display = OpenHeadlessDisplay();
    c.mode = Mode::kHeadless;
  } else {
    c.display = OpenX11Display();
    c.mode = c.display ? Mode::kX11 : Mode::kBatch;
  }
}

bool BatchMode() {
  Choose();
  Mode mode = TheChoice().mode;
  return mode == Mode::kBatch || mode == Mode::kNoX11 || mode == Mode::kNoTerminal;
}

}  // namespace plat
