// The terminal's foreground handed to a started program and taken back, as an
// interactive shell does with its jobs: the program can read the keyboard and
// hear the terminal's keys; when the suspend key stops it, this program stops
// too, as the shell's job, and when the shell continues that job in the
// foreground the program gets the terminal again and goes on.
#pragma once

#include <sys/types.h>

namespace plat {

// Who hands the terminal's modes back before a program is started (the
// terminal display while it is in use); nullptr for none.
void SetTerminalRelease(void (*release)());
// Before the start: the modes given back while this program still owns the
// terminal, so that nothing touches it once the program has it.
void BeforeProgramTakesTerminal();
// True when the program about to be started is to have the terminal: it is
// ours (its foreground group is ours) and not handed already.
bool TerminalToHand();
// The foreground ours again after a start that failed.
void KeepTerminal();
// The terminal's foreground to the started program's group, once it was
// started while TerminalToHand.
void HandTerminalTo(pid_t group);
// Each pass of the wait for the program: `stopped` when it was seen stopped.
void FollowHandedTerminal(pid_t group, bool stopped);
// The program has ended: the foreground is ours again and the keys typed for
// it that it did not read are dropped.
void TakeTerminalBack();
// True from HandTerminalTo until TakeTerminalBack: the terminal is not ours.
bool TerminalHanded();

}  // namespace plat
