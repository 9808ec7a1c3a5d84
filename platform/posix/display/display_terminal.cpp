// The terminal display: every window of the window system shown as text on the
// terminal, read from its own controls: the caption, the static texts, the push
// buttons as choices with their letters ("[S]etup  [C]ancel  [A]bout", Enter
// for the default), and a control of the program's own (the Meter) as one live
// line with its bar, percentage and text.  Keys become the window system's
// input: Enter, Esc (and Ctrl-C), Tab and Space as keys, a choice's letter as
// a click on its button.  While a program that the process started runs, the
// terminal is that program's: it is given back in its normal mode.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include "platform/posix/kernel/process_table.h"
#include "platform/printable_text.h"
#include "platform/user.h"

namespace plat {
namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kLogPixels = 96;
constexpr int kBarWidth = 30;
constexpr int kDefaultColumns = 80;
constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;

// The terminal's own settings, kept for every way out of the program.
struct SavedTerminal {
  termios settings{};
  bool saved = false;
  volatile sig_atomic_t raw = 0;
};
SavedTerminal g_terminal;

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,
                                 SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

// Async-signal-safe: only tcsetattr and write.
void RestoreTerminal() {
  if (!g_terminal.saved || !g_terminal.raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal.settings);
  static const char kShowCursor[] = "\x1b[?25h";
  ssize_t ignored = write(STDERR_FILENO, kShowCursor, sizeof kShowCursor - 1);
  (void)ignored;
  g_terminal.raw = 0;
}

// A signal that ends the program puts the terminal back first, then goes where
// it went before.
void OnFatalSignal(int sig) {
  RestoreTerminal();
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    if (kFatalSignals[i] != sig) continue;
    if (g_previous[i].sa_handler != SIG_DFL && g_previous[i].sa_handler != SIG_IGN &&
        !(g_previous[i].sa_flags & SA_SIGINFO)) {
      g_previous[i].sa_handler(sig);
      return;
    }
    signal(sig, g_previous[i].sa_handler == SIG_IGN ? SIG_IGN : SIG_DFL);
    raise(sig);
  }
}

void GuardTerminal() {
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  std::atexit(RestoreTerminal);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], &action, &g_previous[i]);
  }
}

void Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Every text enters the terminal's drawing here, one line at a time: the
// window's own texts come from the package (its description, an entry's name
// in the progress line), and a control character in them would be the
// terminal's command.
std::string Utf8(const std::string& text) {
  return PrintableText(gdi::TextAsUtf8(text));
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
  std::string label;
  int x = 0, y = 0;
  bool enabled = true;
  bool is_default = false;
};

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

std::string BarLine(int percent, const std::string& text) {
  int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]";
  char number[8];
  std::snprintf(number, sizeof number, "%3d%%", std::clamp(percent, 0, 100));
  return bar + " " + number + (text.empty() ? "" : "  " + text);
}

class TerminalDisplay : public Display {
 public:
  TerminalDisplay() {
    g_terminal.saved = tcgetattr(STDIN_FILENO, &g_terminal.settings) == 0;
    GuardTerminal();
  }
  ~TerminalDisplay() override { RestoreTerminal(); }

  const char* Name() const override { return "terminal"; }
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
    Draw();
  }
  void MoveWindow(int, int, int, int, int) override {}
  void ShowWindow(int id, bool visible) override {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.visible = visible;
    Draw();
  }
  void SetTitle(int id, const std::string& title) override {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.title = title;
    Draw();
  }
  void Present(int id, const Surface& surface, int, int, int, int) override {
    if (auto it = windows_.find(id); it != windows_.end()) it->second.surface = &surface;
    Draw();
  }
  void SetCursor(int, bool) override {}

  bool NextEvent(DisplayEvent* event, int timeout_ms) override {
    if (ChildRunning()) {
      Release();
      if (!WaitForChildEnd(timeout_ms)) poll(nullptr, 0, timeout_ms);
      return false;
    }
    Take();
    if (events_.empty()) ReadInput(timeout_ms);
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

  // The terminal in the mode for choices: no echo, no line editing, no
  // signals from keys (Ctrl-C is a key here), the cursor hidden.
  void Take() {
    if (g_terminal.raw || !g_terminal.saved) return;
    termios raw = g_terminal.settings;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    g_terminal.raw = 1;
    Write("\x1b[?25l");
    drawn_.clear();
    Draw();
  }

  // Given to a started program: its output follows what is on the screen.
  void Release() {
    if (!g_terminal.raw) return;
    RestoreTerminal();
    drawn_lines_ = 0;
  }

  int Columns() const {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10) return size.ws_col;
    return kDefaultColumns;
  }

  // The window in front: the last one made among those shown.
  HWND FrontWindow(int* id) const {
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

  // A static's text, its '&' marks taken out unless it has none (SS_NOPREFIX),
  // of several lines, each made printable on its own ("\r\n" is one break).
  void AddText(std::vector<std::string>* lines, const std::string& text, bool prefix) {
    std::string shown = prefix ? WithoutMarks(text, nullptr) : text;
    size_t start = 0;
    while (start <= shown.size()) {
      size_t end = shown.find('\n', start);
      if (end == std::string::npos) end = shown.size();
      size_t stop = end > start && shown[end - 1] == '\r' ? end - 1 : end;
      lines->push_back("  " + Utf8(shown.substr(start, stop - start)));
      start = end + 1;
    }
  }

  std::vector<std::string> Lines(HWND front, const Shown& shown) {
    std::vector<std::string> lines;
    choices_.clear();
    user::Window* top = user::Find(front);
    lines.push_back("== " + Utf8(shown.title) + " ==");
    for (HWND child : top->children) {
      user::Window* c = user::Find(child);
      if (c == nullptr || !c->visible) continue;
      if (IsPushButton(c)) {
        AddChoice(child, c);
      } else if (IsClass(c, "STATIC")) {
        if ((c->style & SS_TYPEMASK) != SS_ICON && !c->text.empty())
          AddText(&lines, c->text, !(c->style & SS_NOPREFIX));
      } else if (!IsClass(c, "BUTTON") && shown.surface != nullptr) {
        RECT r = user::ClientSurfaceRect(child);
        lines.push_back("  " + BarLine(PercentDone(*shown.surface, r),
                                       Utf8(gdi::DrawnTextIn(shown.surface, r))));
      }
    }
    if (!choices_.empty()) lines.push_back(ChoiceLine());
    return lines;
  }

  void AddChoice(HWND button, const user::Window* c) {
    Choice choice;
    std::string label = WithoutMarks(c->text, &choice.letter);
    // A button without a marked letter is chosen by its first free one.
    if (choice.letter == 0) {
      for (char ch : label) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) || LetterTaken(ch)) continue;
        choice.letter = ch;
        break;
      }
    }
    choice.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(choice.letter)));
    size_t at = std::string::npos;
    for (size_t i = 0; i < label.size() && choice.letter != 0; ++i)
      if (std::tolower(static_cast<unsigned char>(label[i])) == choice.letter) {
        at = i;
        break;
      }
    choice.label = at == std::string::npos ? label
                                           : label.substr(0, at) + "[" + label.substr(at, 1) + "]" +
                                                 label.substr(at + 1);
    RECT r = user::SurfaceRect(button);
    choice.x = (r.left + r.right) / 2;
    choice.y = (r.top + r.bottom) / 2;
    choice.enabled = c->enabled;
    choice.is_default = (c->style & 0x0F) == BS_DEFPUSHBUTTON;
    choices_.push_back(choice);
  }

  bool LetterTaken(char ch) const {
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return std::any_of(choices_.begin(), choices_.end(),
                       [lower](const Choice& c) { return c.letter == lower; });
  }

  std::string ChoiceLine() const {
    std::string line = " ";
    std::string enter;
    for (const Choice& c : choices_) {
      line += " " + (c.enabled ? Utf8(c.label) : "(" + Utf8(c.label) + ")") + " ";
      if (c.is_default && c.enabled) enter = WithoutBrackets(c.label);
    }
    if (!enter.empty()) line += "  Enter = " + Utf8(enter);
    return line;
  }

  static std::string WithoutBrackets(std::string label) {
    label.erase(
        std::remove_if(label.begin(), label.end(), [](char c) { return c == '[' || c == ']'; }),
        label.end());
    return label;
  }

  // The front window drawn again over the last drawing, when it changed.
  void Draw() {
    if (!g_terminal.raw) return;
    int id = 0;
    HWND front = FrontWindow(&id);
    std::vector<std::string> lines;
    if (front != 0) lines = Lines(front, windows_[id]);
    front_id_ = id;
    size_t columns = static_cast<size_t>(Columns() - 1);
    for (std::string& line : lines)
      if (line.size() > columns) line.resize(columns);
    if (lines == drawn_) return;
    std::string out;
    if (drawn_lines_ > 0) out += "\r\x1b[" + std::to_string(drawn_lines_) + "A";
    out += "\r\x1b[J";
    for (const std::string& line : lines) out += line + "\r\n";
    Write(out);
    drawn_ = lines;
    drawn_lines_ = static_cast<int>(lines.size());
  }

  void Key(WORD vkey, uint8_t ch) {
    DisplayEvent e;
    e.kind = DisplayEventKind::kKeyDown;
    e.vkey = vkey;
    e.ch = ch;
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

  void ReadInput(int timeout_ms) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, timeout_ms) <= 0) return;
    unsigned char bytes[64];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
      // The terminal has gone: nobody can answer any more.
      DisplayEvent e;
      e.kind = DisplayEventKind::kDisconnect;
      events_.push_back(e);
      return;
    }
    for (ssize_t i = 0; i < n; ++i) i = TakeByte(bytes, n, i);
  }

  // One key from bytes[i]; returns the index of the last byte it used.
  ssize_t TakeByte(const unsigned char* bytes, ssize_t n, ssize_t i) {
    unsigned char b = bytes[i];
    if (b == kEscape && i + 1 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      // A function key's sequence: passed over.
      ssize_t j = i + 2;
      while (j < n && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      return j;
    }
    if (b == '\r' || b == '\n') {
      Key(VK_RETURN, '\r');
    } else if (b == kEscape || b == kCtrlC) {
      Key(VK_ESCAPE, kEscape);
    } else if (b == '\t') {
      Key(VK_TAB, '\t');
    } else if (b == ' ') {
      Key(VK_SPACE, ' ');
    } else if (b != kDelete && std::isalnum(b)) {
      char lower = static_cast<char>(std::tolower(b));
      for (const Choice& c : choices_) {
        if (c.letter == lower) {
          Click(c);
          break;
        }
      }
    }
    return i;
  }

  std::map<int, Shown> windows_;
  int next_id_ = 1;
  int front_id_ = 0;
  std::vector<Choice> choices_;
  std::vector<std::string> drawn_;
  int drawn_lines_ = 0;
  std::deque<DisplayEvent> events_;
};

}  // namespace

bool TerminalAvailable() {
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

std::unique_ptr<Display> OpenTerminalDisplay() {
  if (!TerminalAvailable()) return nullptr;
  return std::make_unique<TerminalDisplay>();
}

}  // namespace plat
