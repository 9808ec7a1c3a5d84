// The names of a package for the Windows stub, held to the rules of that
// host: what Windows would read as a device, another name, a stream or a
// drive, names that differ only by case, and paths longer than Windows takes
// under the stub's temporary folder.  The Linux stub takes all of these.
#pragma once

#include <string>
#include <vector>

#include "zip_sink.h"

namespace mksfx {

// Refuses, every name at fault in one message naming `file`, what the
// Windows stub would refuse with "Can't create output file" (status 73) or
// write where another entry went.
void CheckWindowsNames(const std::string& file, const std::vector<ZipEntry>& entries);

}  // namespace mksfx
