// The terminal display: every window of the window system shown as text on the
// terminal, read from its own controls: the caption, the static texts, the push
// buttons as choices with their letters ("[S]etup  [C]ancel  [A]bout", Enter
// for the button it presses), and a control of the program's own (the Meter)
// as one live line with its bar, percentage and text.  Keys become the window
// system's input, one key at a time and each only once the one before has
// been taken, so that a burst of keys acts as slow typing does: Enter, Esc
// (and Ctrl-C), Tab and Shift+Tab, Space, a choice's letter as a click on its
// button.
//
// The drawing is the front window's lines below what the terminal showed
// before, drawn again from the first line that changed, within the terminal's
// width and height.  While a program that the process started runs, the
// terminal is that program's (process_terminal.h): given back in its normal
// mode before the program starts, nothing written to it and nothing read from
// it until the program has ended.
#include "platform/posix/display/display_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/own_windows/gdi/fonts_decode.h"
#include "platform/own_windows/gdi/gdi_objects.h"
#include "platform/own_windows/user/user_internal.h"
#include "platform/posix/display/terminal_caps.h"
#include "platform/posix/display/terminal_keys.h"
#include "platform/posix/display/terminal_modes.h"
#include "platform/posix/display/terminal_text.h"
#include "platform/posix/kernel/process_table.h"
#include "platform/posix/kernel/process_terminal.h"
#include "platform/printable_text.h"
#include "platform/process.h"
#include "platform/user.h"

namespace plat {
namespace {

using terminal::Cells;
using terminal::KeyKind;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kLogPixels = 96;
constexpr int kMaxBarWidth = 30;
constexpr int kMinBarWidth = 5;
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;
constexpr int kMinColumns = 12;
constexpr int kIndent = 2;
// The live line is drawn at most this often while the program works...
constexpr long kDrawIntervalMs = 40;
// ...and the keyboard looked at at most this often: fast enough for any key,
// without a system call for each piece the extraction writes.
constexpr long kInputIntervalMs = 10;
// An Esc with nothing after it for this long is the Esc key, not the start of
// a function key's sequence.
constexpr int kEscapeWaitMs = 30;
// A paste comes as one stream of bytes: a pause this long inside one ends it,
// so that a paste cut off before its end marker does not swallow every key.
constexpr long kPastePauseMs = 1000;

// The coarse clock is enough for intervals of 10 ms and more, and cheaper to
// read at each piece the extraction writes.
long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Every text of a window enters the terminal's drawing here: the texts come
// from the package (its description, an entry's name in the progress line),
// so what would steer a terminal is made visible first (\x1b, \u202e), the
// bidirectional overrides too, which are no control characters.
Cells Text(const std::string& text) {
  const std::string shown = PrintableText(gdi::TextAsUtf8(text));
  return terminal::ToCells(gdi::DecodeText(shown.data(), shown.size()));
}

Cells Ascii(const std::string& text) {
  return terminal::ToCells(text);
}

Cells Join(Cells a, const Cells& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The text without its '&' marks ("&&" is one '&'); `letter` gets the marked one.
std::string WithoutMarks(const std::string& text, char* letter) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && letter != nullptr && *letter == 0) *letter = text[i];
    }
    out += text[i];
  }
  return out;
}

bool IsAsciiAlnum(char c) {
  auto b = static_cast<unsigned char>(c);
  return b < 0x80 && std::isalnum(b);
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsClass(const user::Window* w, const char* name) {
  return strcasecmp(w->class_name.c_str(), name) == 0;
}

bool IsPushButton(const user::Window* w) {
  DWORD kind = w->style & 0x0F;
  return IsClass(w, "BUTTON") && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
}

// One choice of the window: its letter, its label as shown and where to click.
struct Choice {
  char letter = 0;
  std::string label;  // with the letter in brackets: "[S]etup"
  std::string name;   // as the button says it: "Setup"
  int id = 0;
  int x = 0, y = 0;
  bool enabled = true;
  bool is_default = false;
  bool focused = false;
};

bool LetterTaken(const std::vector<Choice>& choices, char ch) {
  char lower = Lower(ch);
  return std::any_of(choices.begin(), choices.end(),
                     [lower](const Choice& c) { return c.letter == lower; });
}

Choice ChoiceOf(HWND button, const user::Window* c, const std::vector<Choice>& before) {
  Choice choice;
  choice.name = WithoutMarks(c->text, &choice.letter);
  if (!IsAsciiAlnum(choice.letter)) choice.letter = 0;
  // A button without a marked letter is chosen by its first free one.
  if (choice.letter == 0) {
    for (char ch : choice.name) {
      if (!IsAsciiAlnum(ch) || LetterTaken(before, ch)) continue;
      choice.letter = ch;
      break;
    }
  }
  choice.letter = Lower(choice.letter);
  size_t at = std::string::npos;
  for (size_t i = 0; i < choice.name.size() && choice.letter != 0; ++i) {
    if (Lower(choice.name[i]) == choice.letter) {
      at = i;
      break;
    }
  }
  choice.label = at == std::string::npos
                     ? choice.name
                     : choice.name.substr(0, at) + "[" + choice.name.substr(at, 1) + "]" +
                           choice.name.substr(at + 1);
  RECT r = user::SurfaceRect(button);
  choice.x = (r.left + r.right) / 2;
  choice.y = (r.top + r.bottom) / 2;
  choice.id = c->id;
  choice.enabled = c->enabled;
  choice.is_default = (c->style & 0x0F) == BS_DEFPUSHBUTTON;
  choice.focused = GetFocus() == button;
  return choice;
}

// The push buttons of the window, in their order.
std::vector<Choice> ChoicesOf(HWND front) {
  std::vector<Choice> choices;
  user::Window* top = user::Find(front);
  if (top == nullptr) return choices;
  for (HWND child : top->children) {
    user::Window* c = user::Find(child);
    if (c != nullptr && c->visible && IsPushButton(c))
      choices.push_back(ChoiceOf(child, c, choices));
  }
  return choices;
}

// The share of a custom control's first row in the highlight colour: how far
// a bar of the program's own has come.
int PercentDone(const Surface& surface, const RECT& r) {
  if (surface.pixels == nullptr || r.top < 0 || r.top >= surface.height) return 0;
  uint32_t done_pixel = gdi::PixelOf(GetSysColor(COLOR_HIGHLIGHT));
  int left = std::max<int>(0, r.left), right = std::min<int>(surface.width, r.right);
  if (right <= left) return 0;
  int done = 0;
  for (int x = left; x < right; ++x)
    if ((surface.pixels[r.top * surface.width + x] & 0xFFFFFF) == done_pixel) ++done;
  return (done * 100 + (right - left) / 2) / (right - left);
}

// The bar, the percentage and the text in one line of at most `width`
// columns; the text is shortened, never the bar.
Cells BarLine(int percent, const Cells& text, int width) {
  int bar_width = std::clamp((width - 16) / 2, kMinBarWidth, kMaxBarWidth);
  percent = std::clamp(percent, 0, 100);
  int filled = percent * bar_width / 100;
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", percent);
  Cells line =
      Ascii(std::string(kIndent, ' ') + "[" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(bar_width - filled), '.') + "] " + number);
  if (text.empty()) return line;
  line = Join(line, Ascii("  "));
  int used = terminal::WidthOf(line);
  for (const terminal::Cell& cell : text) {
    if (used + cell.width > width) break;
    line.push_back(cell);
    used += cell.width;
  }
  return line;
}

enum class LineKind { kTitle, kText, kMeter, kChoices, kCut };

struct Line {
  LineKind kind = LineKind::kText;
  Cells cells;
  bool operator==(const Line&) const = default;
};

void AddWrapped(std::vector<Line>* lines, LineKind kind, const Cells& text, int width, int indent) {
  Cells margin = Ascii(std::string(static_cast<size_t>(indent), ' '));
  for (Cells& part : terminal::Wrap(text, std::max(1, width - indent)))
    lines->push_back(Line{kind, Join(margin, part)});
}

// The choices' line: "[S]etup  [C]ancel  [A]bout   Enter = Setup", a greyed
// button in parentheses; Enter presses the button with the focus, else the
// default one.
Cells ChoiceLine(const std::vector<Choice>& choices) {
  std::string line;
  const Choice* enter = nullptr;
  for (const Choice& c : choices) {
    if (!line.empty()) line += "  ";
    line += c.enabled ? c.label : "(" + c.label + ")";
    if (c.enabled && c.focused) enter = &c;
  }
  if (enter == nullptr) {
    for (const Choice& c : choices)
      if (c.enabled && c.is_default) enter = &c;
  }
  if (enter != nullptr) line += "   Enter = " + enter->name;
  return Text(line);
}

// The window in front: the last one made among those shown.
class TerminalDisplay;
TerminalDisplay* g_current = nullptr;

class TerminalDisplay : public Display {
 public:
  TerminalDisplay()
      : caps_(terminal::LoadCapabilities(STDERR_FILENO)),
        keys_(terminal::InterruptChar(), terminal::SuspendChar()) {
    terminal::GuardSignals();
    ReadSize();
    g_current = this;
    SetTerminalRelease(&ReleaseForProgram);
  }
  ~TerminalDisplay() override {
    SetTerminalRelease(nullptr);
    g_current = nullptr;
    if (terminal::InRawMode() && live_shown_) Write("\r\n");
    terminal::LeaveRawMode();
  }

  const char* Name() const override { return "terminal"; }
  bool ShowsPixels() const override { return false; }
  int ScreenWidth() const override { return kScreenWidth; }
  int ScreenHeight() const override { return kScreenHeight; }
  int LogPixelsY() const override { return kLogPixels; }

  int CreateWindow(int, int, int, int, const std::string& title, int) override {
    int id = next_id_++;
    windows_[id] = Shown{title, false, nullptr};
    return id;
  }
  void DestroyWindow(int id) override {
    windows_.erase(id);
    Changed(true);
  }
  void MoveWindow(int, int, int, int, int) override {}
  void ShowWindow(int id, bool visible) override {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.visible = visible;
    Changed(true);
  }
  void SetTitle(int id, const std::string& title) override {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.title = title;
    Changed(false);
  }
  void Present(int id, const Surface& surface, int, int, int, int) override {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.surface = &surface;
    Changed(false);
  }
  void SetCursor(int, bool) override {}

  bool NextEvent(DisplayEvent* event, int timeout_ms) override {
    if (events_.empty()) Gather(timeout_ms);
    if (events_.empty()) return false;
    *event = events_.front();
    events_.pop_front();
    return true;
  }

 private:
  struct Shown {
    std::string title;
    bool visible = false;
    const Surface* surface = nullptr;
  };

  static void ReleaseForProgram() {
    if (g_current != nullptr) g_current->Release();
  }

  // --- The terminal's modes ---

  // The terminal in the mode for choices, and everything drawn anew: what
  // was on the screen may have been scrolled or overwritten meanwhile.
  bool Take() {
    if (terminal::InRawMode()) return true;
    if (hung_up_ || !terminal::WaitForForeground()) return false;
    // A continue noted so far is answered by this very drawing.
    terminal::TakeContinued();
    terminal::RefreshModes();
    std::string enter = caps_.hide_cursor + caps_.paste_on;
    std::string leave = (caps_.hide_cursor.empty() ? "" : caps_.show_cursor) + caps_.paste_off;
    terminal::EnterRawMode(enter, leave);
    if (!terminal::InRawMode()) return false;
    drawn_.clear();
    drawn_rows_ = 0;
    live_shown_ = false;
    plain_block_.clear();
    live_drawn_.clear();
    Changed(true);
    return true;
  }

  // Given to a started program, with the screen as it is now; its output
  // follows what is on it.
  void Release() {
    if (!terminal::InRawMode()) return;
    if (dirty_ && !after_program_) Draw();
    if (live_shown_) Write("\r\n");
    live_shown_ = false;
    before_program_ = shown_lines_;
    program_front_ = front_id_;
    after_program_ = true;
    terminal::LeaveRawMode();
  }

  void ReadSize() {
    winsize size{};
    columns_ = caps_.columns > 0 ? caps_.columns : kDefaultColumns;
    rows_ = caps_.lines > 0 ? caps_.lines : kDefaultRows;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
      columns_ = size.ws_col;
      if (size.ws_row > 0) rows_ = size.ws_row;
    }
    columns_ = std::max(columns_, kMinColumns);
  }

  // The signals noted since the last look.  At a new size the lines drawn
  // are counted as the terminal now shows them (a narrower one wraps them),
  // and the whole window is drawn again over them.
  void TakeSignals() {
    if (terminal::TakeResized()) {
      ReadSize();
      int rows = 0;
      for (const Line& line : drawn_)
        rows += std::max(1, (terminal::WidthOf(line.cells) + columns_ - 1) / columns_);
      drawn_rows_ = rows;
      redraw_all_ = true;
      Changed(true);
    }
    // Continued after a stop the program did not see coming (SIGSTOP): the
    // shell has put its own modes back meanwhile.
    if (terminal::TakeContinued() && terminal::InRawMode() && !TerminalHanded())
      terminal::LeaveRawMode();
  }

  // The terminal has gone: the program ends as when it hangs up.  Where that
  // signal is ignored, nobody can answer the windows any more.
  void HangUp() {
    if (hung_up_) return;
    hung_up_ = true;
    kill(getpid(), SIGHUP);
    if (StopRequest() == 0) {
      DisplayEvent e;
      e.kind = DisplayEventKind::kDisconnect;
      events_.push_back(e);
    }
  }

  void Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0 && errno == EIO) HangUp();
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

  // --- Input ---

  void Gather(int timeout_ms) {
    // Asked while the program works (at each piece the extraction writes):
    // nothing is looked at more often than every kInputIntervalMs.
    if (timeout_ms == 0 && !terminal::SignalNoted()) {
      long now = NowMs();
      if (now - last_look_ms_ < kInputIntervalMs) return;
      last_look_ms_ = now;
    }
    TakeSignals();
    // A program that has ended but is not reaped yet still holds the terminal.
    if (TerminalHanded() || ChildRunning()) {
      WaitForProgram(timeout_ms);
      return;
    }
    if (!Take()) {
      Pause(timeout_ms);
      return;
    }
    DrawIfDue(timeout_ms > 0);
    // The next key waits until the last one has been taken, so that it acts
    // on the state the last one left.
    if (user::InputPending()) return;
    if (TakeKey()) return;
    if (Read(timeout_ms)) TakeKey();
  }

  // While a started program runs the terminal is only watched for its
  // hang-up; its keys are the program's.
  void WaitForProgram(int timeout_ms) {
    bool hung = false;
    if (!WaitForChildEndOrHangUp(timeout_ms, hung_up_ ? -1 : STDIN_FILENO, &hung))
      Pause(timeout_ms);
    if (hung) HangUp();
  }

  void Pause(int timeout_ms) {
    if (timeout_ms <= 0) return;
    pollfd wake{terminal::WakeFd(), POLLIN, 0};
    if (poll(&wake, wake.fd >= 0 ? 1 : 0, timeout_ms) > 0) terminal::DrainWake();
  }

  // Bytes from the terminal within `timeout_ms`; true when bytes came.
  bool Read(int timeout_ms) {
    if (hung_up_) return false;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal::WakeFd(), POLLIN, 0}};
    if (poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms) <= 0) return false;
    if (fds[1].revents & POLLIN) {
      terminal::DrainWake();
      TakeSignals();
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
    unsigned char bytes[256];
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
      long now = NowMs();
      if (keys_.InPaste() && now - last_byte_ms_ >= kPastePauseMs) keys_.EndPaste();
      last_byte_ms_ = now;
      keys_.Feed(bytes, static_cast<size_t>(got));
      return true;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) HangUp();
    return false;
  }

  // One key from the bytes in hand made into events; false when none.
  bool TakeKey() {
    for (;;) {
      terminal::Key key = keys_.Next(false);
      if (key.kind == KeyKind::kNone && keys_.Incomplete()) {
        if (Read(kEscapeWaitMs)) continue;
        key = keys_.Next(true);
      }
      if (key.kind == KeyKind::kNone) return false;
      if (MakeEvents(key)) return true;
    }
  }

  bool MakeEvents(const terminal::Key& key) {
    switch (key.kind) {
      case KeyKind::kEnter:
        KeyEvent(VK_RETURN, '\r', false);
        break;
      case KeyKind::kTab:
        KeyEvent(VK_TAB, '\t', false);
        break;
      case KeyKind::kBackTab:
        KeyEvent(VK_TAB, '\t', true);
        break;
      case KeyKind::kSpace:
        KeyEvent(VK_SPACE, ' ', false);
        break;
      case KeyKind::kEscape:
        Escape();
        break;
      case KeyKind::kLetter:
        for (const Choice& c : ChoicesOf(FrontWindow(&front_id_))) {
          if (c.letter != key.letter) continue;
          Click(c);
          break;
        }
        break;
      case KeyKind::kSuspend:
        Suspend();
        break;
      case KeyKind::kNone:
        break;
    }
    return !events_.empty();
  }

  // Esc is Cancel; a box that has no Cancel but a No (a question) takes it
  // as No.
  void Escape() {
    std::vector<Choice> choices = ChoicesOf(FrontWindow(&front_id_));
    bool cancel = std::any_of(choices.begin(), choices.end(),
                              [](const Choice& c) { return c.id == IDCANCEL; });
    for (const Choice& c : choices) {
      if (!cancel && c.id == IDNO) {
        Click(c);
        return;
      }
    }
    KeyEvent(VK_ESCAPE, 0x1B, false);
  }

  void Suspend() {
    if (live_shown_) Write("\r\n");
    live_shown_ = false;
    terminal::Suspend();
  }

  void KeyEvent(WORD vkey, uint8_t ch, bool shift) {
    DisplayEvent e;
    e.kind = DisplayEventKind::kKeyDown;
    e.vkey = vkey;
    e.ch = ch;
    e.shift = shift;
    events_.push_back(e);
    e.kind = DisplayEventKind::kKeyUp;
    events_.push_back(e);
  }

  void Click(const Choice& c) {
    DisplayEvent e;
    e.window = front_id_;
    e.x = c.x;
    e.y = c.y;
    e.button = 1;
    e.kind = DisplayEventKind::kButtonDown;
    events_.push_back(e);
    e.kind = DisplayEventKind::kButtonUp;
    events_.push_back(e);
  }

  // --- Drawing ---

  HWND FrontWindow(int* id) const {
    *id = 0;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      if (!it->second.visible) continue;
      for (HWND top : user::TopLevelWindows()) {
        user::Window* w = user::Find(top);
        if (w != nullptr && w->display_id == it->first) {
          *id = it->first;
          return top;
        }
      }
    }
    return 0;
  }

  int Width() const { return columns_ - 1; }

  std::vector<Line> Layout(HWND front, const Shown& shown) const {
    std::vector<Line> lines;
    user::Window* top = user::Find(front);
    AddWrapped(&lines, LineKind::kTitle, Text("== " + shown.title + " =="), Width(), 0);
    for (HWND child : top->children) {
      user::Window* c = user::Find(child);
      if (c == nullptr || !c->visible || IsPushButton(c)) continue;
      if (IsClass(c, "STATIC")) {
        if ((c->style & SS_TYPEMASK) == SS_ICON || c->text.empty()) continue;
        // Its '&' marks taken out, unless it has none (SS_NOPREFIX).
        std::string text = (c->style & SS_NOPREFIX) ? c->text : WithoutMarks(c->text, nullptr);
        // "\r\n" is one line break; a lone "\r" is shown, as everywhere.
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
          text.erase(at, 1);
        size_t start = 0;
        while (start <= text.size()) {
          size_t end = std::min(text.find('\n', start), text.size());
          AddWrapped(&lines, LineKind::kText, Text(text.substr(start, end - start)), Width(),
                     kIndent);
          start = end + 1;
        }
      } else if (!IsClass(c, "BUTTON") && shown.surface != nullptr) {
        RECT r = user::ClientSurfaceRect(child);
        lines.push_back(
            Line{LineKind::kMeter, BarLine(PercentDone(*shown.surface, r),
                                           Text(gdi::DrawnTextIn(shown.surface, r)), Width())});
      }
    }
    std::vector<Choice> choices = ChoicesOf(front);
    if (!choices.empty())
      AddWrapped(&lines, LineKind::kChoices, ChoiceLine(choices), Width(), kIndent);
    return lines;
  }

  // Within the terminal's height, the cursor's line below them: the texts
  // give way first, from their end, with a mark where they were cut; the
  // title, the bar and the choices stay.
  std::vector<Line> Fit(std::vector<Line> lines) const {
    size_t room = static_cast<size_t>(std::max(1, rows_ - 1));
    if (lines.size() <= room) return lines;
    size_t texts = 0, last_text = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind != LineKind::kText) continue;
      ++texts;
      last_text = i;
    }
    size_t over = lines.size() - room;
    if (texts > over) {
      size_t first_cut = last_text - over;
      lines.erase(lines.begin() + static_cast<long>(first_cut),
                  lines.begin() + static_cast<long>(last_text) + 1);
      Cells mark = Ascii(std::string(kIndent, ' '));
      mark = Join(mark, terminal::LocaleIsUtf8() ? Text("\xE2\x80\xA6") : Ascii("..."));
      lines.insert(lines.begin() + static_cast<long>(first_cut), Line{LineKind::kCut, mark});
    } else {
      std::erase_if(lines, [](const Line& l) { return l.kind == LineKind::kText; });
    }
    if (lines.size() > room) lines.erase(lines.begin(), lines.end() - static_cast<long>(room));
    return lines;
  }

  // After a started program's output, the window it left is drawn below it
  // with its title, texts and choices (what the user answers needs them), but
  // not the bar as it was before the program.
  std::vector<Line> WithoutLinesShownBefore(std::vector<Line> lines) const {
    std::erase_if(lines, [this](const Line& l) {
      if (l.kind == LineKind::kTitle || l.kind == LineKind::kText || l.kind == LineKind::kChoices)
        return false;
      return std::find(before_program_.begin(), before_program_.end(), l) != before_program_.end();
    });
    return lines;
  }

  // Something to draw: at once when windows came or went, else at most every
  // kDrawIntervalMs; after a started program, only once the program waits
  // for the user (WAIT mode's "&Done", a question).
  void Changed(bool windows) {
    dirty_ = true;
    if (windows) windows_changed_ = true;
    DrawIfDue(false);
  }

  void DrawIfDue(bool waiting) {
    if (!dirty_ || !terminal::InRawMode() || hung_up_) return;
    if (after_program_ && !waiting) return;
    if (!waiting && !windows_changed_ && NowMs() - last_draw_ms_ < kDrawIntervalMs) return;
    Draw();
  }

  void Draw() {
    dirty_ = false;
    windows_changed_ = false;
    last_draw_ms_ = NowMs();
    int id = 0;
    HWND front = FrontWindow(&id);
    front_id_ = id;
    if (front == 0) {
      // The last window gone: its last drawing stays, as the run's record.
      LeaveDrawing();
      return;
    }
    std::vector<Line> lines = Layout(front, windows_[id]);
    if (after_program_ && id == program_front_) lines = WithoutLinesShownBefore(lines);
    lines = Fit(lines);
    shown_lines_ = lines;
    if (caps_.plain) {
      DrawPlain(lines);
    } else {
      DrawOver(lines);
    }
  }

  // What is drawn stays on the screen; anything drawn later comes below it.
  void LeaveDrawing() {
    if (live_shown_) Write("\r\n");
    live_shown_ = false;
    live_drawn_.clear();
    plain_block_.clear();
    drawn_.clear();
    drawn_rows_ = 0;
  }

  // Over the last drawing: up to its first line that changed, then down.
  void DrawOver(const std::vector<Line>& lines) {
    size_t first = 0;
    if (!redraw_all_) {
      while (first < lines.size() && first < drawn_.size() && lines[first] == drawn_[first])
        ++first;
      if (first == lines.size() && first == drawn_.size()) return;
    }
    int up = drawn_rows_ - static_cast<int>(first);
    std::string out = "\r";
    if (up > 0) out += terminal::CursorUp(caps_, up);
    out += caps_.clear_below;
    for (size_t i = first; i < lines.size(); ++i) out += terminal::BytesOf(lines[i].cells) + "\r\n";
    Write(out);
    drawn_ = lines;
    drawn_rows_ = static_cast<int>(lines.size());
    redraw_all_ = false;
  }

  // A terminal that cannot move the cursor up gets the window's lines once
  // each time they change, and the bar as one line written over itself.
  void DrawPlain(const std::vector<Line>& lines) {
    std::vector<Line> block;
    const Line* live = nullptr;
    for (const Line& l : lines) {
      if (l.kind == LineKind::kMeter) {
        live = &l;
      } else {
        block.push_back(l);
      }
    }
    std::string out;
    if (block != plain_block_) {
      if (live_shown_) out += "\r\n";
      live_shown_ = false;
      live_drawn_.clear();
      for (const Line& l : block) out += terminal::BytesOf(l.cells) + "\r\n";
      plain_block_ = block;
    }
    if (live != nullptr && live->cells != live_drawn_) {
      int pad = terminal::WidthOf(live_drawn_) - terminal::WidthOf(live->cells);
      out += "\r" + terminal::BytesOf(live->cells) +
             std::string(static_cast<size_t>(std::max(0, pad)), ' ');
      live_drawn_ = live->cells;
      live_shown_ = true;
    }
    if (!out.empty()) Write(out);
  }

  terminal::Capabilities caps_;
  terminal::KeyReader keys_;
  std::map<int, Shown> windows_;
  int next_id_ = 1;
  int front_id_ = 0;
  int columns_ = kDefaultColumns;
  int rows_ = kDefaultRows;
  // What is on the screen: the lines above the cursor, the rows they take.
  std::vector<Line> drawn_;
  int drawn_rows_ = 0;
  bool redraw_all_ = false;
  std::vector<Line> shown_lines_;  // the last lines drawn, in either way
  // A plain terminal's: the lines printed last, and the live line.
  std::vector<Line> plain_block_;
  Cells live_drawn_;
  bool live_shown_ = false;
  bool dirty_ = false;
  bool windows_changed_ = false;
  long last_draw_ms_ = -kDrawIntervalMs;
  long last_look_ms_ = -kInputIntervalMs;
  long last_byte_ms_ = 0;
  // Set once a started program has had the terminal.
  bool after_program_ = false;
  int program_front_ = 0;
  std::vector<Line> before_program_;
  bool hung_up_ = false;
  std::deque<DisplayEvent> events_;
};

}  // namespace

const char* TerminalMissing() {
  bool in = isatty(STDIN_FILENO), err = isatty(STDERR_FILENO);
  if (in && err) return nullptr;
  if (!in && !err) return "standard input and standard error are not a terminal";
  return in ? "standard error is not a terminal" : "standard input is not a terminal";
}

std::unique_ptr<Display> OpenTerminalDisplay() {
  if (TerminalMissing() != nullptr || !terminal::SaveModes()) return nullptr;
  return std::make_unique<TerminalDisplay>();
}

}  // namespace plat
