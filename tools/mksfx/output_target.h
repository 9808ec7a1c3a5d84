// What -o names, judged before anything is written: a file to make or to
// replace, or a character device or FIFO that takes the package as a stream.
// Whatever is there is never replaced by something of another kind.
#pragma once

#include <string>

namespace mksfx {

struct OutputTarget {
  // The file that will hold the package: -o itself, or, where -o is a
  // symbolic link to a file, the file it leads to, so that the link stays.
  std::string path;
  // A character device or a FIFO: written in place from the start, never
  // renamed over.
  bool stream = false;
};

// Refuses a folder, a link to one, a link that leads nowhere, a block device
// and a socket, each with what to give instead.
OutputTarget ResolveOutput(const std::string& out);

}  // namespace mksfx
