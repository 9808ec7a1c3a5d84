// Symbolic links in an archive (entries of a Unix host whose mode is S_IFLNK,
// as `zip -y` stores them).  The stub writes every entry as a file, so a link
// would become a small file holding its target's name: refused, or with -L
// replaced by the file it leads to, when that file is in the archive.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "file_io.h"
#include "zip_reader.h"

namespace mksfx {

bool IsLinkEntry(const ZipEntry& e);

// The index of the record each link leads to, through any chain of links,
// by the index of the link's record.  Without `follow`, any link is refused;
// with it, a link that leads out of the archive, to a folder, to nothing in
// it or round in a loop.  Every link refused is named in the one message, and
// `fix` tells what to do instead.
std::map<size_t, size_t> ResolveArchiveLinks(const InputFile& in,
                                             const std::vector<CentralRecord>& records, bool follow,
                                             const std::string& fix);

}  // namespace mksfx
