// Internal to the POSIX host: what the terminal display needs of its terminal.
#pragma once

namespace plat {

// Which of standard input and standard error is not a terminal, in words for
// a message; nullptr when both are one.
const char* TerminalMissing();

}  // namespace plat
