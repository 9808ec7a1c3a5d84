// DLLs come from the system folder alone: set before anything else runs, so
// that no library the program or the system loads later is looked for beside
// the package (a Downloads folder holds whatever a site put there).
#include "platform/win32/win32_api.h"

namespace {

__attribute__((constructor(101))) void LoadLibrariesFromSystemFolderOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace
