// Symbolic links in an archive (entries of a Unix host whose mode is S_IFLNK,
// as `zip -y` stores them).  The stub writes every entry as a file, so a link
// would become a small file holding its target's name: refused, or with -L
// replaced by what it leads to, when that is in the archive.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file_io.h"
#include "zip_reader.h"

namespace mksfx {

bool IsLinkEntry(const ZipEntry& e);

// What a link followed becomes: the entries written in its place, each a
// name and the index of the record whose data and attributes it takes.  A
// link to a file is that file under the link's name; a link to a folder is
// the folder and all it holds under the link's name, as cp -L copies it.
using LinkExpansion = std::vector<std::pair<std::string, size_t>>;

// Each link's expansion, by the index of its record.  Without `follow`, any
// link is refused; with it, a link that leads out of the archive, to nothing
// in it or round in a loop.  Every link refused is named in the one message,
// and `fix` tells what to do instead.
std::map<size_t, LinkExpansion> ResolveArchiveLinks(const InputFile& in,
                                                    const std::vector<CentralRecord>& records,
                                                    bool follow, const std::string& fix);

}  // namespace mksfx
