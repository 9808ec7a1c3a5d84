// Whether a file is in use by something running: the host's stand-in for the
// module table that the extraction asks before it overwrites a file.
#pragma once

namespace plat {

// True when the file at `dos_path` is the program of a running process of this
// user or is mapped into this process (the program itself, its libraries).
// Paths are compared without regard to case.  A path that does not exist costs
// one failed look-up and is never in use.
bool FileInUse(const char* dos_path);

}  // namespace plat
