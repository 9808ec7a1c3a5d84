// The headless display: windows in memory, injected input, presented pixels
// kept for reading back and for PNG snapshots, and the step script that lets a
// test outside the process drive the program (see headless.h).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/kernel/display_choice.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/test_control/test_control.h"
#include "platform/testing/headless.h"
#include "platform/testing/png_write.h"
#include "platform/user.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

// Screen size, pixel density and time-out used when the environment gives no usable value.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kLogPixelsY = 96;
constexpr int kDefaultTimeoutSeconds = 30;
// How long a waiting script step sleeps before it looks again.
constexpr int kScriptPollMs = 10;
// HeadlessPixel's answer when the window is unknown or the point lies outside it.
constexpr uint32_t kNoPixel = 0xFF000000u;

// One top-level window as the display sees it. The frame holds width * height pixels, row after
// row from the top, and Place is what keeps its size in step with width and height.
struct HeadlessWindow {
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
  int owner = 0;
  bool visible = false;
  bool wait_cursor = false;
  // Goes up with each accepted Present, even one whose rectangle is clipped away to nothing.
  int presents = 0;
  std::vector<uint32_t> frame;
};

class HeadlessDisplay;
// The display made last, not owned. The Headless functions below reach the display through it,
// after HeadlessActive has vouched for it.
HeadlessDisplay* g_headless = nullptr;

// Cuts a script at ';' and line ends, trims blanks and drops empty steps: "click 1; ;key TAB"
// gives "click 1" and "key TAB".
std::vector<std::string> SplitSteps(const std::string& script) {
  std::vector<std::string> steps;
  std::string step;
  // The added ';' flushes the last step, which would otherwise stay in `step`.
  for (char c : script + ";") {
    if (c == ';' || c == '\n') {
      size_t a = step.find_first_not_of(" \t\r"), b = step.find_last_not_of(" \t\r");
      if (a != std::string::npos) steps.push_back(step.substr(a, b - a + 1));
      step.clear();
    } else {
      step += c;
    }
  }
  return steps;
}

// The first word of a step, and the rest after one blank.
void SplitWord(const std::string& s, std::string* word, std::string* rest) {
  // Expects text without trailing blanks, as SplitSteps leaves it, so a blank is followed by a
  // word. "wait-text 5 Done" gives "wait-text" and "5 Done", and a second split gives "5" and
  // "Done".
  size_t sp = s.find(' ');
  *word = s.substr(0, sp);
  *rest = sp == std::string::npos ? "" : s.substr(s.find_first_not_of(' ', sp));
}

// Reads a key name with its "alt+" and "shift+" prefixes, in any letter case and order. "alt+F4"
// gives VK_F4 with no character. "a" gives key 'A' with character 'a', and "shift+a" gives the
// same key with 'A'. An unknown name returns false.
bool ParseKey(std::string name, WORD* vk, char* ch, bool* alt, bool* shift) {
  *alt = *shift = false;
  for (;;) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    if (lower.rfind("alt+", 0) == 0) {
      *alt = true;
      name = name.substr(4);
    } else if (lower.rfind("shift+", 0) == 0) {
      *shift = true;
      name = name.substr(6);
    } else {
      break;
    }
  }
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::pair<WORD, char>> kNamed = {{"RETURN", {VK_RETURN, '\r'}},
                                                                      {"ENTER", {VK_RETURN, '\r'}},
                                                                      {"ESCAPE", {VK_ESCAPE, 27}},
                                                                      {"ESC", {VK_ESCAPE, 27}},
                                                                      {"TAB", {VK_TAB, '\t'}},
                                                                      {"SPACE", {VK_SPACE, ' '}},
                                                                      {"F4", {VK_F4, 0}}};
  if (auto it = kNamed.find(upper); it != kNamed.end()) {
    *vk = it->second.first;
    *ch = it->second.second;
    return true;
  }
  // The virtual-key code of a letter or digit is its upper-case ASCII code, so the character
  // serves as the key.
  if (upper.size() == 1 && std::isalnum(static_cast<unsigned char>(upper[0]))) {
    *vk = static_cast<unsigned char>(upper[0]);
    *ch = *shift ? upper[0] : static_cast<char>(std::tolower(static_cast<unsigned char>(upper[0])));
    return true;
  }
  return false;
}

// Keeps windows in a map and input in a queue. NextEvent is the engine: it hands out queued events
// first, then lets the script make new ones, and ends an idle program by queueing a disconnect.
class HeadlessDisplay : public Display {
 public:
  HeadlessDisplay() {
    g_headless = this;
    if (const char* screen = std::getenv("SFX_HEADLESS_SCREEN")) {
      int w = 0, h = 0;
      // Takes "800x600"; malformed text or a side outside 1 to 32767 leaves the default size.
      if (std::sscanf(screen, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w < 32768 && h < 32768) {
        width_ = w;
        height_ = h;
      }
    }
    if (const char* script = std::getenv("SFX_HEADLESS_SCRIPT")) {
      steps_ = SplitSteps(script);
    }
    if (const char* t = std::getenv("SFX_HEADLESS_TIMEOUT")) {
      int seconds = std::atoi(t);
      // atoi gives 0 for text that is no number, which keeps the default time-out.
      if (seconds > 0) timeout_ = std::chrono::seconds(seconds);
    }
    step_started_ = last_input_ = Clock::now();
  }
  ~HeadlessDisplay() override {
    // A newer display may have registered itself already; its pointer must survive the end of this
    // one.
    if (g_headless == this) g_headless = nullptr;
  }

  const char* Name() const override { return "headless"; }
  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  int LogPixelsY() const override { return kLogPixelsY; }

  int CreateWindow(int x, int y, int width, int height, const std::string& title,
                   int owner_id) override {
    // Ids start at 1 and are not reused, so 0 can mean "no display window" and a stale id finds
    // nothing.
    int id = next_id_++;
    HeadlessWindow& w = windows_[id];
    w.title = title;
    w.owner = owner_id;
    Place(w, x, y, width, height);
    return id;
  }
  void DestroyWindow(int id) override { windows_.erase(id); }
  void MoveWindow(int id, int x, int y, int width, int height) override {
    if (auto* w = Get(id)) Place(*w, x, y, width, height);
  }
  void ShowWindow(int id, bool visible) override {
    if (auto* w = Get(id)) w->visible = visible;
  }
  void SetTitle(int id, const std::string& title) override {
    if (auto* w = Get(id)) w->title = title;
  }
  // Copies a rectangle of the surface to the same coordinates in the window's frame, clipped to
  // both. In a window 100 wide, x = 90 and w = 20 copy columns 90 to 99.
  void Present(int id, const Surface& s, int x, int y, int w, int h) override {
    HeadlessWindow* win = Get(id);
    if (win == nullptr || s.pixels == nullptr) return;
    int x1 = std::min({x + w, s.width, win->width}), y1 = std::min({y + h, s.height, win->height});
    for (int row = std::max(0, y); row < y1; ++row)
      for (int col = std::max(0, x); col < x1; ++col)
        win->frame[static_cast<size_t>(row) * win->width + col] =
            s.pixels[static_cast<size_t>(row) * s.width + col];
    ++win->presents;
  }
  void SetCursor(int id, bool wait) override {
    if (auto* w = Get(id)) w->wait_cursor = wait;
  }

  // Returns one event, or false when there is none yet. False can come before timeout_ms has
  // passed, so the caller has to ask again.
  bool NextEvent(DisplayEvent* event, int timeout_ms) override {
    // Queued input goes first, so the program takes what one step produced before another step
    // runs.
    if (TakeEvent(event)) return true;
    // After the disconnect no step runs any more; events queued before it have still been handed
    // out above.
    if (disconnected_) {
      Sleep(timeout_ms);
      return false;
    }
    // A step runs only when the window system's own queue is idle too, so that it sees the result
    // of the input before it.
    if (!ScriptDone() && user::QueueIdle()) {
      RunScript();
      if (TakeEvent(event)) return true;
      // Sleeps at most kScriptPollMs even if the caller allows more, so that a waiting step is
      // soon tried again.
      if (timeout_ms > 0) Sleep(std::min(timeout_ms, kScriptPollMs));
      return false;
    }
    // A call with no time to wait is a mere poll and does not count as a program waiting for
    // input.
    if (ScriptDone() && timeout_ms > 0 && user::QueueIdle() && AbandonedTooLong()) {
      Disconnect();
      return TakeEvent(event);
    }
    Sleep(timeout_ms);
    return false;
  }

  // Input from a test also restarts the clock that AbandonedTooLong reads.
  void Push(const DisplayEvent& e) {
    events_.push_back(e);
    last_input_ = Clock::now();
  }
  // Replaces the script and starts it afresh; nullptr means no steps. A half-done "sleep" is
  // forgotten, or its old deadline would serve for a "sleep" in the new script.
  void SetScript(const char* steps) {
    steps_ = SplitSteps(steps ? steps : "");
    next_step_ = 0;
    sleeping_ = false;
    step_started_ = last_input_ = Clock::now();
  }
  bool ScriptDone() const { return next_step_ >= steps_.size(); }
  // Queues the disconnect event once, however often it is called. Events already in the queue come
  // out before it.
  void Disconnect() {
    if (disconnected_) return;
    disconnected_ = true;
    DisplayEvent e;
    e.kind = DisplayEventKind::kDisconnect;
    events_.push_back(e);
  }
  // The pointer stays good until DestroyWindow erases that id, since other entries of a map do not
  // move it.
  HeadlessWindow* Get(int id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
  }

 private:
  static void Place(HeadlessWindow& w, int x, int y, int width, int height) {
    w.x = x;
    w.y = y;
    // A plain move keeps the pixels. A new size clears the frame to 0, so the program has to
    // present again; a negative size counts as 0.
    if (width != w.width || height != w.height) {
      w.width = std::max(0, width);
      w.height = std::max(0, height);
      w.frame.assign(static_cast<size_t>(w.width) * w.height, 0);
    }
  }
  static void Sleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  bool TakeEvent(DisplayEvent* event) {
    if (events_.empty()) return false;
    *event = events_.front();
    events_.pop_front();
    // The marker file is made when the program takes the disconnect, not when the "quit" step
    // queues it.
    if (event->kind == DisplayEventKind::kDisconnect && !gone_marker_.empty()) {
      // The program has the news now: tell the test that waits for it.
      if (std::FILE* f = std::fopen(gone_marker_.c_str(), "w")) std::fclose(f);
      gone_marker_.clear();
    }
    return true;
  }

  // One step at a time, each when the program has nothing left to do.
  void RunScript() {
    while (next_step_ < steps_.size()) {
      // Each step has the whole time-out to itself, since step_started_ is set again after each
      // finished step.
      if (Clock::now() - step_started_ > timeout_) {
        Fail("timed out");
        return;
      }
      StepResult r = RunStep(steps_[next_step_]);
      // next_step_ stays put, so the same step is tried again at a later NextEvent.
      if (r == StepResult::kWaiting) return;
      if (r == StepResult::kFailed) {
        Fail("cannot be done");
        return;
      }
      ++next_step_;
      step_started_ = last_input_ = Clock::now();
      // Stops as soon as a step has queued input: in "click 1; snapshot a.png" the program handles
      // the click before the picture is taken. A step that queues nothing is followed by the next
      // at once.
      if (!events_.empty()) return;
    }
  }

  // With every step done (or none given), a program that waits for input for
  // the whole time-out is waiting for nobody: the display goes away, and the
  // program ends unattended.
  bool AbandonedTooLong() const { return Clock::now() - last_input_ > timeout_; }

  void Fail(const char* why) {
    // Printed before next_step_ moves past the end, as the message still needs the step's text.
    // Steps are counted from 1.
    std::fprintf(stderr, "headless script: step %zu \"%s\" %s\n", next_step_ + 1,
                 steps_[next_step_].c_str(), why);
    // The steps left are dropped, and the disconnect makes the program end instead of waiting on.
    next_step_ = steps_.size();
    Disconnect();
  }

  // kWaiting means try again until the time-out; kFailed ends the script at once.
  enum class StepResult { kDone, kWaiting, kFailed };
  StepResult RunStep(const std::string& step);

  int width_ = kDefaultWidth;
  int height_ = kDefaultHeight;
  int next_id_ = 1;
  std::map<int, HeadlessWindow> windows_;
  std::deque<DisplayEvent> events_;
  bool disconnected_ = false;
  std::vector<std::string> steps_;
  size_t next_step_ = 0;
  // When the current step became current; measures its time-out.
  Clock::time_point step_started_;
  // The last input or finished step; measures how long the program has been left alone.
  Clock::time_point last_input_;
  std::chrono::steady_clock::duration timeout_ = std::chrono::seconds(kDefaultTimeoutSeconds);
  // The deadline of a running "sleep" step; it counts only while sleeping_ is true.
  Clock::time_point sleep_until_{};
  bool sleeping_ = false;
  std::string gone_marker_;  // made when the program takes the display's end
};

// The topmost visible top-level window.
HWND TopWindow() {
  HWND top = GetTopWindow(0);
  return IsWindowVisible(top) ? top : 0;
}

// Finds a control of the topmost window by its decimal id, 0 to 65535. Returns 0 when there is no
// visible window, no number or no such control.
HWND ControlOfTop(const std::string& id_text) {
  HWND top = TopWindow();
  if (top == 0) return 0;
  char* end = nullptr;
  long id = std::strtol(id_text.c_str(), &end, 10);
  if (end == id_text.c_str() || id < 0 || id > 0xFFFF) return 0;
  return GetDlgItem(top, static_cast<int>(id));
}

// Carries out one step. The "wait-" steps report kWaiting while their window or text is absent,
// whereas "click", "move", "close" and "snapshot" fail at once, so a script waits for a dialog
// before it acts on it. An unknown word fails.
HeadlessDisplay::StepResult HeadlessDisplay::RunStep(const std::string& step) {
  std::string word, rest;
  SplitWord(step, &word, &rest);
  if (word == "wait-dialog") {
    HWND top = TopWindow();
    if (top == 0) return StepResult::kWaiting;
    char caption[256];
    GetWindowText(top, caption, sizeof caption);
    // Part of the caption is enough; without a text any visible top window will do.
    return rest.empty() || std::strstr(caption, rest.c_str()) ? StepResult::kDone
                                                              : StepResult::kWaiting;
  }
  if (word == "wait-text") {
    std::string id, text;
    SplitWord(rest, &id, &text);
    HWND control = ControlOfTop(id);
    char buffer[512];
    GetWindowText(control, buffer, sizeof buffer);
    // The whole text must match here. The control is tested first, so the buffer is not looked at
    // without one.
    return control != 0 && text == buffer ? StepResult::kDone : StepResult::kWaiting;
  }
  if (word == "click" || word == "move") {
    HWND control = ControlOfTop(rest);
    if (control == 0) return StepResult::kFailed;
    return (word == "click" ? HeadlessClick(control) : HeadlessMove(control)) ? StepResult::kDone
                                                                              : StepResult::kFailed;
  }
  if (word == "key") {
    WORD vk;
    char ch;
    bool alt, shift;
    if (!ParseKey(rest, &vk, &ch, &alt, &shift)) return StepResult::kFailed;
    HeadlessKey(vk, ch, alt, shift);
    return StepResult::kDone;
  }
  if (word == "close") {
    HWND top = TopWindow();
    if (top == 0) return StepResult::kFailed;
    HeadlessClose(top);
    return StepResult::kDone;
  }
  if (word == "snapshot") {
    HWND top = TopWindow();
    return top != 0 && !rest.empty() && HeadlessSavePng(top, rest.c_str()) ? StepResult::kDone
                                                                           : StepResult::kFailed;
  }
  if (word == "sleep") {
    // The first try sets the deadline and later tries compare with it. The step's time-out still
    // applies: with the default 30 seconds, "sleep 40000" ends as timed out.
    if (!sleeping_) {
      sleeping_ = true;
      sleep_until_ = Clock::now() + std::chrono::milliseconds(std::atoi(rest.c_str()));
    }
    if (Clock::now() < sleep_until_) return StepResult::kWaiting;
    sleeping_ = false;
    return StepResult::kDone;
  }
  if (word == "quit") {
    // An optional file name, kept until TakeEvent hands out the disconnect.
    gone_marker_ = rest;
    Disconnect();
    return StepResult::kDone;
  }
  return StepResult::kFailed;
}

// The display id and the surface point of a window's centre.
bool CentreOf(HWND window, int* display_id, int* x, int* y) {
  // The display knows only top-level windows, so a control is reached through its top-level
  // window, at a point on that window's surface. A control from 10 to 60 across gives x = 35.
  user::Window* top = user::Find(user::TopLevelOf(window));
  if (top == nullptr || top->display_id == 0) return false;
  RECT r = user::SurfaceRect(window);
  *display_id = top->display_id;
  *x = (r.left + r.right) / 2;
  *y = (r.top + r.bottom) / 2;
  return true;
}

}  // namespace

std::unique_ptr<Display> OpenHeadlessDisplay() {
  return std::make_unique<HeadlessDisplay>();
}

void SelectDisplayForTest(const char* mode) {
  // The old windows go first, while the display they were made on is still the chosen one.
  PlatformTestControl(PlatformTest::kResetWindowSystem);
  if (mode == nullptr) {
    ForgetDisplayChoice();
  } else {
    ChooseDisplay(mode);
  }
}

bool HeadlessActive() {
  // A headless display may exist while another one is current; input must not go to it then.
  return g_headless != nullptr && CurrentDisplay() == g_headless;
}

void HeadlessPushEvent(const DisplayEvent& event) {
  if (HeadlessActive()) g_headless->Push(event);
}

int HeadlessWindowId(HWND top) {
  // Goes up to the top-level window first, so a control's handle gives the id of its dialog.
  user::Window* w = user::Find(user::TopLevelOf(top));
  return w == nullptr ? 0 : w->display_id;
}

bool HeadlessClick(HWND window) {
  int id, x, y;
  // HeadlessActive comes first: it guarantees that g_headless may be used below.
  if (!HeadlessActive() || !CentreOf(window, &id, &x, &y)) return false;
  // The pointer moves there before the press, as with a real mouse. The three events are only
  // queued; the program handles them when it next asks for input.
  for (DisplayEventKind kind :
       {DisplayEventKind::kMouseMove, DisplayEventKind::kButtonDown, DisplayEventKind::kButtonUp}) {
    DisplayEvent e;
    e.kind = kind;
    e.window = id;
    e.x = x;
    e.y = y;
    e.button = kind == DisplayEventKind::kMouseMove ? 0 : 1;
    g_headless->Push(e);
  }
  return true;
}

bool HeadlessMove(HWND window) {
  int id, x, y;
  if (!HeadlessActive() || !CentreOf(window, &id, &x, &y)) return false;
  DisplayEvent e;
  e.kind = DisplayEventKind::kMouseMove;
  e.window = id;
  e.x = x;
  e.y = y;
  g_headless->Push(e);
  return true;
}

void HeadlessKey(WORD vkey, char ch, bool alt, bool shift) {
  if (!HeadlessActive()) return;
  // Alt and Shift travel as flags on both events; no separate key events are made for them.
  for (DisplayEventKind kind : {DisplayEventKind::kKeyDown, DisplayEventKind::kKeyUp}) {
    DisplayEvent e;
    e.kind = kind;
    e.window = 0;  // the topmost window when the key arrives
    e.vkey = vkey;
    // The cast keeps a character above 127 from turning negative.
    e.ch = static_cast<uint8_t>(ch);
    e.alt = alt;
    e.shift = shift;
    g_headless->Push(e);
  }
}

void HeadlessClose(HWND top) {
  user::Window* w = user::Find(top);
  if (!HeadlessActive() || w == nullptr || w->display_id == 0) return;
  DisplayEvent e;
  e.kind = DisplayEventKind::kClose;
  e.window = w->display_id;
  g_headless->Push(e);
}

void HeadlessSetScript(const char* steps) {
  if (HeadlessActive()) g_headless->SetScript(steps);
}

bool HeadlessScriptDone() {
  // Also false when the headless display is not the current one, so false does not prove that
  // steps are left.
  return HeadlessActive() && g_headless->ScriptDone();
}

void HeadlessDisconnect() {
  if (HeadlessActive()) g_headless->Disconnect();
}

namespace {
HeadlessWindow* HeadlessOf(HWND top) {
  user::Window* w = user::Find(top);
  if (!HeadlessActive() || w == nullptr) return nullptr;
  // A window without a display id has 0, which Get does not find, so the callers need to test only
  // for nullptr.
  return g_headless->Get(w->display_id);
}
}  // namespace

uint32_t HeadlessPixel(HWND top, int x, int y) {
  HeadlessWindow* w = HeadlessOf(top);
  if (w == nullptr || x < 0 || y < 0 || x >= w->width || y >= w->height) return kNoPixel;
  return w->frame[static_cast<size_t>(y) * w->width + x];
}

int HeadlessPresentCount(HWND top) {
  HeadlessWindow* w = HeadlessOf(top);
  return w == nullptr ? 0 : w->presents;
}

bool HeadlessWaitCursor(HWND top) {
  HeadlessWindow* w = HeadlessOf(top);
  return w != nullptr && w->wait_cursor;
}

bool HeadlessWindowShown(HWND top) {
  HeadlessWindow* w = HeadlessOf(top);
  return w != nullptr && w->visible;
}

bool HeadlessSavePng(HWND top, const char* path) {
  HeadlessWindow* w = HeadlessOf(top);
  if (w == nullptr || path == nullptr || w->width <= 0 || w->height <= 0) return false;
  // The surface points into the window's own frame; nothing is copied before the file is written.
  Surface frame{w->frame.data(), w->width, w->height};
  return WritePng(path, frame, 0, 0, w->width, w->height);
}

}  // namespace plat
