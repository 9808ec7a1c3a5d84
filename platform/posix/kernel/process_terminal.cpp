// The terminal handed to a started program; see process_terminal.h.
#include "platform/posix/kernel/process_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace plat {
namespace {

struct Handed {
  void (*release)() = nullptr;
  pid_t group = 0;  // the group that was given the terminal, 0 none
  termios program_modes{};
  bool modes_kept = false;
};
Handed g_handed;

// tcsetpgrp from a background group raises SIGTTOU; blocked, the call just
// works.  Only ever called while the foreground is ours or the program's.
void SetForeground(pid_t group) {
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  ::tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool ForegroundIs(pid_t group) {
  return ::tcgetpgrp(STDIN_FILENO) == group;
}

}  // namespace

void SetTerminalRelease(void (*release)()) {
  g_handed.release = release;
}

void BeforeProgramTakesTerminal() {
  if (g_handed.release != nullptr) g_handed.release();
}

bool TerminalToHand() {
  return g_handed.group == 0 && ::isatty(STDIN_FILENO) && ForegroundIs(::getpgrp());
}

void KeepTerminal() {
  SetForeground(::getpgrp());
}

void HandTerminalTo(pid_t group) {
  // The program has taken the foreground itself already; set here as well,
  // the hand-over does not depend on which of us came first.
  SetForeground(group);
  g_handed.group = group;
  g_handed.modes_kept = false;
}

void FollowHandedTerminal(pid_t group, bool stopped) {
  if (g_handed.group == 0 || g_handed.group != group) return;
  if (stopped) {
    // The program's modes are kept for its continue; the shell puts its own
    // back when it sees this program stop.
    if (ForegroundIs(group)) {
      g_handed.modes_kept = ::tcgetattr(STDIN_FILENO, &g_handed.program_modes) == 0;
      SetForeground(::getpgrp());
    }
    raise(SIGTSTP);
    // Continued in the background (the shell's bg): the program goes on
    // there as well, as the rest of a job would; when it wants the terminal
    // it stops again, and so does this program, as the shell's job.
    if (!ForegroundIs(::getpgrp())) {
      ::kill(-group, SIGCONT);
      return;
    }
  }
  // Continued in the foreground (after our stop, or after one the program
  // took alone): the terminal goes to the program again, and it goes on.
  if (ForegroundIs(::getpgrp())) {
    if (g_handed.modes_kept) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_handed.program_modes);
    g_handed.modes_kept = false;
    SetForeground(group);
    ::kill(-group, SIGCONT);
  }
}

void TakeTerminalBack() {
  if (g_handed.group == 0) return;
  if (ForegroundIs(g_handed.group)) {
    SetForeground(::getpgrp());
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  g_handed.group = 0;
}

bool TerminalHanded() {
  return g_handed.group != 0;
}

}  // namespace plat
