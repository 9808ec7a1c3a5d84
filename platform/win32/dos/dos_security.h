// Folders and files only the user may open: a protected access list that
// grants the user alone full access, passed to CreateDirectoryW/CreateFileW.
#pragma once

#include "platform/win32/win32_api.h"

namespace plat::dos {

// Security attributes for a new private entry; nullptr when the user's
// identity cannot be had (the entry then takes its folder's list).  The
// attributes live until the process ends.
SECURITY_ATTRIBUTES* PrivateSecurity();

}  // namespace plat::dos
