// Checks made while packing, for mistakes that would otherwise show only when
// the package runs: a command the stub cannot start, names it would read
// differently, and an output file that would overwrite or swallow an input.
#pragma once

#include <string>
#include <vector>

#include "zip_sink.h"

namespace mksfx {

struct PackageOptions;

// Refuses an output that is one of the inputs, lies inside a folder being
// packed, or is the stub; and inputs that are not regular files (a FIFO would
// block the read).  Runs before anything is written.
void CheckFilesBeforeWriting(const PackageOptions& options);

// Refuses an archive name that the stub would read differently or not at
// all.  Names of files on disk must not hold a backslash either: the stub
// reads it as a folder separator.
void CheckEntryName(const std::string& file, const std::string& name, bool from_disk);

// Checks that the stub can start the command's program from the packed
// entries; warnings go to Note.  `windows_stub`: the package runs on Windows,
// where programs need no executable bit and may be named without ".exe".
// `from_paths`: the entries were packed from files here, which a hint may
// tell the user to change.
void CheckCommand(const std::string& command, const std::vector<ZipEntry>& entries,
                  bool windows_stub, bool from_paths);

}  // namespace mksfx
