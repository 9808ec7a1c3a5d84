// Stored entry names on POSIX: names are bytes here, taken as they stand.
#include "platform/strings.h"

namespace plat {

bool StoredNameToHost(char*, size_t, bool) {
  return true;
}

}  // namespace plat
