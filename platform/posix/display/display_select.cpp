// Chooses the one display of this process: SFX_UI names it (x11, headless or
// batch); without it an X11 display is used when one can be opened, else the
// program runs unattended in batch mode.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/display.h"
#include "platform/posix/user/user_internal.h"
#include "platform/testing/headless.h"

namespace plat {
namespace {

enum class Mode { kUnchosen, kBatch, kHeadless, kX11 };

struct Choice {
  Mode mode = Mode::kUnchosen;
  std::unique_ptr<Display> display;
};

Choice& TheChoice() {
  static Choice choice;
  return choice;
}

void Choose() {
  Choice& c = TheChoice();
  if (c.mode != Mode::kUnchosen) return;
  const char* wanted = std::getenv("SFX_UI");
  if (wanted != nullptr && std::strcmp(wanted, "batch") == 0) {
    c.mode = Mode::kBatch;
    return;
  }
  if (wanted != nullptr && std::strcmp(wanted, "headless") == 0) {
    c.display = OpenHeadlessDisplay();
    c.mode = c.display ? Mode::kHeadless : Mode::kBatch;
    return;
  }
  // "x11" or nothing: a display when one can be had; an unknown name is
  // treated the same, so a typing error never leaves the program waiting.
  c.display = OpenX11Display();
  c.mode = c.display ? Mode::kX11 : Mode::kBatch;
}

}  // namespace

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
  return TheChoice().mode == Mode::kBatch;
}

}  // namespace plat
