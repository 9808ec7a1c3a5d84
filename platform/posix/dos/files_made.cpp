// The files the run made in its own folder with a new file's bits, which no
// service of ours has changed since.  The central directory gives most
// entries those very bits; a file known here needs no look to settle that.
// Every service that may change a file's bits or name forgets it, and a
// started program, which may change anything, forgets them all.
#include <sys/stat.h>

#include <string>
#include <unordered_set>

#include "platform/posix/dos/dos_posix.h"

namespace plat::dos {

namespace {

std::unordered_set<std::string>& Made() {
  static std::unordered_set<std::string> made;
  return made;
}

// The bits a new file of 0666 gets: the umask, read once (reading it means
// setting it, so it is put back at once, before any file is made).
mode_t NewFileBits() {
  static const mode_t bits = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return bits;
}

}  // namespace

void NoteFileMade(const std::string& host) {
  NewFileBits();
  Made().insert(host);
}

void ForgetFileMade(const std::string& host) {
  if (!Made().empty()) Made().erase(host);
}

void ForgetFilesMade() {
  Made().clear();
}

bool MadeWithBits(const std::string& host, mode_t bits) {
  return (bits & 0777) == NewFileBits() && Made().count(host) != 0;
}

}  // namespace plat::dos
