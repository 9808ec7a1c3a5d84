// The help text: how the package is run, its options and the statuses it ends
// with (the table the README gives too).
#include <cstdio>
#include <string>

#include "platform/display.h"
#include "platform/printable_text.h"
#include "startup/command_line.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "unzip/extract.h"

namespace {

// A printf format, so its conversions must match ShowHelp's arguments in number, type and order:
// two %s, then eight %3d. The compiler can't be relied on to catch two statuses that have been
// swapped. A literal percent sign added here must be written %%. The 128+n row is plain text and
// takes no argument, so a change to SFX_EXIT_SIGNAL_BASE has to be made here by hand.
constexpr const char kUsage[] =
    "Usage: %s [option...] [/AUTO | /WAIT] [-- argument...]\n"
    "\n"
    "Without options the package shows its dialog; Setup unzips it into a new\n"
    "private temporary folder, runs its setup command there and removes the\n"
    "folder again.\n"
    "\n"
    "  --help, -h, /?   show this text\n"
    "  --list           list the entries as they would be extracted; nothing is written\n"
    "  --check          verify the whole package (every entry decoded, CRCs compared);\n"
    "                   nothing is written\n"
    "  --extract DIR    extract into DIR (made when missing) and keep the files;\n"
    "                   the setup command is not run\n"
    "  --quiet          no dialog and no progress, only errors; questions take\n"
    "                   their default answers\n"
    "  /AUTO, -AUTO     start at once, without waiting for Setup\n"
    "  /WAIT            after the setup command, wait for Done\n"
    "  -- argument...   the words after -- are added to the setup command, each as\n"
    "                   one argument\n"
    "\n"
    "%s\n"
    "\n"
    "Exit status:\n"
    "  %3d  the run completed (the setup command ended with 0)\n"
    "  %3d  the user cancelled or aborted\n"
    "  %3d  a usage error (an unknown option or SFX_UI value)\n"
    "  %3d  the package is damaged\n"
    "  %3d  a folder or file could not be made\n"
    "  %3d  a read or write failed\n"
    "  %3d  the setup command could not be started, or none is defined\n"
    "  128+n  signal n ended the setup command or the program\n"
    "  other  the setup command's own nonzero status\n"
    "  %3d  the program could not be started\n";

}  // namespace

int ShowHelp() {
  // The file's name is whatever it was saved as.
  const std::string name = plat::PrintableText(FileNamePart(sfx.module_path));
  std::printf(kUsage, name.c_str(), plat::DisplayChoicesHelp(), SFX_EXIT_COMPLETED,
              SFX_EXIT_CANCELLED, SFX_EXIT_USAGE, SFX_EXIT_DAMAGED, SFX_EXIT_CANT_CREATE,
              SFX_EXIT_IO_ERROR, SFX_EXIT_NOT_STARTED, SFX_EXIT_NO_TASK);
  std::fflush(stdout);
  return SFX_EXIT_COMPLETED;
}
