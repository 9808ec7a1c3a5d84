// The terminal's modes and signals; see terminal_modes.h.  Everything a
// handler touches is a plain value of fixed size, written before the handler
// can run, so that the handlers stay async-signal-safe.
#include "platform/posix/display/terminal_modes.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace plat::terminal {
namespace {

constexpr size_t kLeaveTextSize = 64;

struct Modes {
  termios settings{};
  bool saved = false;
  // The settings may not be the shell's own: they were read while another
  // group had the terminal, or the program has been stopped since.
  volatile sig_atomic_t stale = 0;
  volatile sig_atomic_t raw = 0;
  char leave[kLeaveTextSize] = {};
  size_t leave_size = 0;
  int wake[2] = {-1, -1};
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;
  bool stop_ignored = false;
};
Modes g_modes;

// Every signal whose default ends the program (the stop requests among them,
// until the run catches those itself).
constexpr int kFatalSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGSYS,  SIGTRAP,
                                 SIGILL,    SIGABRT, SIGSEGV, SIGBUS,  SIGFPE};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void Wake() {
  if (g_modes.wake[1] < 0) return;
  char byte = 0;
  ssize_t ignored = write(g_modes.wake[1], &byte, 1);
  (void)ignored;
}

// A signal that ends the program leaves the mode first, then goes where it
// went before.
void OnFatalSignal(int sig) {
  LeaveRawMode();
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

void OnStop(int);

void Handle(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// The terminal as it was, then the stop itself (the default action, which
// the handler holds blocked until it lets it through); on the continue the
// handler is put back and the program told.
void OnStop(int) {
  int saved_errno = errno;
  LeaveRawMode();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  Handle(SIGTSTP, OnStop);
  g_modes.stale = 1;
  g_modes.continued = 1;
  Wake();
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  g_modes.stale = 1;
  g_modes.continued = 1;
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  g_modes.resized = 1;
  Wake();
  errno = saved_errno;
}

void LeaveAtExit() {
  LeaveRawMode();
}

bool Ignored(int sig) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

}  // namespace

bool SaveModes() {
  g_modes.saved = tcgetattr(STDIN_FILENO, &g_modes.settings) == 0;
  // In the background the terminal is in whatever mode the foreground left
  // it (a shell's line editor has its own raw mode while it waits).
  g_modes.stale = g_modes.saved && !Foreground();
  return g_modes.saved;
}

void RefreshModes() {
  if (!g_modes.stale || g_modes.raw || !Foreground()) return;
  termios now{};
  if (tcgetattr(STDIN_FILENO, &now) != 0) return;
  g_modes.settings = now;
  g_modes.stale = 0;
}

unsigned char InterruptChar() {
  return g_modes.saved ? g_modes.settings.c_cc[VINTR] : 0x03;
}

unsigned char SuspendChar() {
  return g_modes.saved ? g_modes.settings.c_cc[VSUSP] : 0x1A;
}

void EnterRawMode(const std::string& enter, const std::string& leave) {
  if (!g_modes.saved) return;
  size_t size = std::min(leave.size(), kLeaveTextSize);
  std::memcpy(g_modes.leave, leave.data(), size);
  g_modes.leave_size = size;
  termios raw = g_modes.settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  g_modes.raw = 1;
  size_t done = 0;
  while (done < enter.size()) {
    ssize_t n = write(STDERR_FILENO, enter.data() + done, enter.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void LeaveRawMode() {
  if (!g_modes.saved || !g_modes.raw) return;
  g_modes.raw = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_modes.settings);
  ssize_t ignored = write(STDERR_FILENO, g_modes.leave, g_modes.leave_size);
  (void)ignored;
}

bool InRawMode() {
  return g_modes.raw != 0;
}

bool Foreground() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

bool WaitForForeground() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground == -1) return false;
  if (foreground == getpgrp()) return true;
  // One stop at a time: in a group the shell has left (orphaned) the signal
  // stops nothing, and the caller asks again on its next pass.
  if (Ignored(SIGTTIN)) return false;
  kill(getpid(), SIGTTIN);
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

void GuardSignals() {
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  if (pipe2(g_modes.wake, O_NONBLOCK | O_CLOEXEC) != 0) g_modes.wake[0] = g_modes.wake[1] = -1;
  std::atexit(LeaveAtExit);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], &action, &g_previous[i]);
  }
  // A program started where stops are ignored (no job control) keeps them so.
  g_modes.stop_ignored = Ignored(SIGTSTP);
  if (!g_modes.stop_ignored) Handle(SIGTSTP, OnStop);
  Handle(SIGCONT, OnContinue);
  Handle(SIGWINCH, OnResize);
}

int WakeFd() {
  return g_modes.wake[0];
}

void DrainWake() {
  char bytes[64];
  while (g_modes.wake[0] >= 0 && read(g_modes.wake[0], bytes, sizeof bytes) > 0) {
  }
}

bool TakeResized() {
  if (!g_modes.resized) return false;
  g_modes.resized = 0;
  return true;
}

bool TakeContinued() {
  if (!g_modes.continued) return false;
  g_modes.continued = 0;
  return true;
}

bool SignalNoted() {
  return g_modes.resized || g_modes.continued;
}

void Suspend() {
  if (g_modes.stop_ignored) return;
  kill(getpid(), SIGTSTP);
}

}  // namespace plat::terminal
