// Permission bits for extracted files, from the archive's Unix entries.
#pragma once

namespace plat {

// Sets the permission bits (mode & 0777) of the regular file at `dos_path`.  A
// symbolic link, a folder or any other kind of entry is left alone; a link is
// never followed.  True when the bits were set.
bool SetRegularFileMode(const char* dos_path, unsigned mode);

}  // namespace plat
