// Internal to the platform: the choice of the process's display, which the
// first use of the display makes from SFX_UI (display_select.cpp).
#pragma once

namespace plat {

// Drops the display chosen so far and chooses by `wanted` as SFX_UI names it
// ("batch": none; else what the host services open; nullptr: not named).
void ChooseDisplay(const char* wanted);
// Drops the display chosen so far; the next use chooses again from SFX_UI.
void ForgetDisplayChoice();
// Which of standard input and standard error is not a terminal, as words for
// a message; nullptr when both are one.
const char* TerminalMissing();

// What the user is told when the display SFX_UI names cannot be had, in each
// host's own words (its display folder).
const char* HostDisplayNotHad(const char* wanted);

}  // namespace plat
