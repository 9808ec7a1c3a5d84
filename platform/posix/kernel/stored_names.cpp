// Stored entry names on POSIX: names are bytes here, taken as they stand.
#include "platform/strings.h"

namespace plat {

bool StoredNameToHost(char*, size_t, bool) {
  return true;
}

bool HostFoldedName(const char*, std::string&) {
  return false;
}

}  // namespace plat
