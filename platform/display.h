// Displays: where top-level windows appear and where user input comes from.
// The window system (user_*.cpp) talks to exactly one Display; each backend
// (x11 here, a test build's headless one) lives in its own file.  Batch mode
// has no Display at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/types.h"

namespace plat {

// A top-level window's pixels, 0x00RRGGBB, row after row.  The window system
// owns one per top-level window; the backend only shows it.
struct Surface {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// One size of a window's icon: 0xAARRGGBB pixels, row after row.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

enum class DisplayEventKind {
  kNone,
  kMouseMove,   // x, y in the window's surface
  kButtonDown,  // button 1 = left; x, y
  kButtonUp,
  kKeyDown,  // vkey: the platform's virtual-key code (keys.h); ch: the character or 0; alt
  kKeyUp,
  kExpose,      // x, y, w, h: area to repaint
  kClose,       // the window manager's close button
  kFocus,       // the window got the input focus
  kMove,        // the window manager (or the user) moved the window: x, y on the screen
  kDisconnect,  // the display connection is gone
};

struct DisplayEvent {
  DisplayEventKind kind = DisplayEventKind::kNone;
  int window = 0;  // the backend's id for the top-level window (from CreateWindow)
  int x = 0, y = 0, w = 0, h = 0;
  int button = 0;
  uint16_t vkey = 0;
  uint8_t ch = 0;
  bool alt = false;
  bool shift = false;
};

class Display {
 public:
  virtual ~Display() = default;
  virtual const char* Name() const = 0;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  virtual int LogPixelsY() const = 0;
  // Creates a top-level window at (x, y) of the given size; returns its id (> 0) or 0.
  virtual int CreateWindow(int x, int y, int width, int height, const std::string& title,
                           int owner_id) = 0;
  virtual void DestroyWindow(int id) = 0;
  virtual void MoveWindow(int id, int x, int y, int width, int height) = 0;
  virtual void ShowWindow(int id, bool visible) = 0;
  virtual void SetTitle(int id, const std::string& title) = 0;
  // Shows the given part of the surface on screen.
  virtual void Present(int id, const Surface& surface, int x, int y, int w, int h) = 0;
  virtual void SetCursor(int id, bool wait) = 0;
  // The icon the window manager shows for the window, in one or more sizes
  // for it to choose from.  Displays without one ignore it.
  virtual void SetIcon(int /*id*/, const std::vector<IconPixels>& /*sizes*/) {}
  // False for a display that shows the windows' texts and controls but not
  // their pixels (the terminal): the window system then draws with its
  // built-in font and loads no font library.
  virtual bool ShowsPixels() const { return true; }
  // Waits at most timeout_ms for an event; false when none came.
  virtual bool NextEvent(DisplayEvent* event, int timeout_ms) = 0;
};

// The display chosen for this process: none for SFX_UI=batch, else the one the
// host services open for the name: on this host x11 when a display can be
// opened, else the terminal when standard input and standard error are one;
// else none.  nullptr in batch mode.
Display* CurrentDisplay();
// The display's name ("x11", "terminal", a test build's "headless"), or "batch".
const char* DisplayModeName();
bool BatchMode();
// Nullptr when SFX_UI is unset or names a known interface, else what is wrong.
const char* DisplaySettingError();
// Nullptr, or what is wrong when the interface SFX_UI names cannot be had (an
// X display asked for by name that cannot be opened).  Makes the choice.
const char* DisplayChoiceError();
// Batch mode whatever SFX_UI says, chosen before any display is opened; quiet
// batch mode prints only the messages that report an error (stop boxes).
void ChooseBatchMode(bool quiet);
bool BatchQuiet();
// The line of the help text that tells which SFX_UI values this host takes.
const char* DisplayChoicesHelp();

// Opens an X11 display through libraries loaded at run time; nullptr when the
// libraries or the server cannot be had.  Implemented in display_x11.cpp.
std::unique_ptr<Display> OpenX11Display();
// The terminal of standard input and standard error, showing the windows as
// text; nullptr when either is not a terminal.  display_terminal.cpp.
std::unique_ptr<Display> OpenTerminalDisplay();

}  // namespace plat
