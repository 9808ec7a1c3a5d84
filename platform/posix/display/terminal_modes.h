// The terminal's modes and the signals that concern them: the settings the
// program found, kept for every way out; the mode for choices; the stop and
// continue of the program as a job of the user's shell; a change of the
// terminal's size.  The handlers only note what happened and wake the program
// (WakeFd), which acts on it where it can.
#pragma once

#include <string>

namespace plat::terminal {

// Keeps the settings of the terminal on standard input; false when it is none.
bool SaveModes();
// Read again once the program has the foreground, when the settings kept may
// not be the shell's: they were read in the background, or the program was
// stopped and the shell may have changed them meanwhile.  The shell hands a
// job the terminal in its own modes, and those are what every way out and
// every started program gets.
void RefreshModes();
// The terminal's interrupt and suspend characters by its settings (0: none).
unsigned char InterruptChar();
unsigned char SuspendChar();
// The mode for choices: no echo, no line editing, no signals from keys; then
// `enter` is written.  `leave` is written whenever the mode is left.
void EnterRawMode(const std::string& enter, const std::string& leave);
// Async-signal-safe: the settings the program found, and the leave text.
void LeaveRawMode();
bool InRawMode();
// True while this program's group is the terminal's foreground.
bool Foreground();
// As a shell does: in the background of its terminal the program stops
// itself (SIGTTIN) until it is continued; true when it is in the foreground
// then, false when not (still in the background, the signal ignored, the
// terminal gone).
bool WaitForForeground();
// Installs the handlers once: the signals that end the program leave the mode
// first; SIGTSTP leaves it, stops the program and notes the continue;
// SIGCONT and SIGWINCH are noted.
void GuardSignals();
// Readable after a signal was noted; DrainWake empties it.
int WakeFd();
void DrainWake();
// True once after each change of size, and after each continue.
bool TakeResized();
bool TakeContinued();
// True while a change of size or a continue waits to be taken.
bool SignalNoted();
// The suspend key: the terminal handed back and the program stopped, as the
// shell stops a job; returns once it is continued.
void Suspend();

}  // namespace plat::terminal
