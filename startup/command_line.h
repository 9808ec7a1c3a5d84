// The package's own command line: its options, the help text, and the extra
// words for the setup command.
#pragma once

// Reads the command line's words into sfx (run_mode, quiet_mode,
// extract_folder, command_arguments) and leaves in `arguments` the words that
// are none of the options, for ParseSwitch.  0, or SFX_EXIT_USAGE after the
// error was shown (nothing else is to be done then).
int ParseCommandLine(char* arguments);
// The words after "--" appended to the package's command; 0, or
// SFX_EXIT_USAGE when the command line would not fit.
int AppendCommandArguments();
// The usage and the exit statuses on standard output; returns 0.
int ShowHelp();
