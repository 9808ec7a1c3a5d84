// -o judged by what is there: nothing or a regular file (made beside and
// renamed over), a link (followed, so that the link itself stays), a node that
// takes a stream, or something the package must not replace.
#include "output_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host_compat.h"
#include "tool_error.h"

namespace mksfx {

namespace {

OutputTarget ByKind(const std::string& out, const std::string& path, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {path, false};
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return {path, true};
  if (S_ISDIR(st.st_mode)) {
    Fail(out, std::string(path == out ? "is a folder" : "is a link to a folder") +
                  "; give the package's file name, such as " + out + "/package.sfx");
  }
  if (S_ISBLK(st.st_mode)) {
    Fail(out,
         "is a block device; a package is written to a file (or a character device or "
         "FIFO, as a stream), never over a disk");
  }
  if (S_ISSOCK(st.st_mode)) Fail(out, "is a socket, which cannot be written; choose another -o");
  Fail(out, "is not a regular file; choose another -o");
}

}  // namespace

OutputTarget ResolveOutput(const std::string& out) {
  struct stat st {};
  if (lstat(out.c_str(), &st) != 0) {
    if (errno == ENOENT) return {out, false};
    Fail(out, std::string("cannot look at it: ") + std::strerror(errno));
  }
  if (!S_ISLNK(st.st_mode)) return ByKind(out, out, st);
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(out, ec);
  if (ec || ::stat(target.string().c_str(), &st) != 0) {
    Fail(out, "is a symbolic link that leads to no file; remove it, or give the file itself");
  }
  return ByKind(out, target.string(), st);
}

}  // namespace mksfx
