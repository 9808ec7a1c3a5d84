// Puts an existing archive into the package: rewritten for the stub's
// sequential walk (--zip), or copied byte for byte with only its offsets
// shifted (--zip-as-is).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_io.h"
#include "zip_sink.h"

namespace mksfx {

// Writes the archive's entries, as its central directory lists them, through
// the sink: true CRC-32 and sizes in every local header, no data descriptors,
// no needless Zip64 fields, folder entries without data.  Each entry's data is
// checked against its CRC-32.  What it changed is told on standard error.
// Returns the archive comment, to be kept.  Symbolic links are refused, or
// with `follow_links` stored as the files they lead to (archive_links.h).
Bytes RewriteArchive(const std::string& archive, OutputFile& out, ZipSink& sink, bool follow_links);

struct CopiedArchive {
  uint64_t end_offset = 0;        // the end record's offset in the output
  uint64_t total_size = 0;        // sum of the entries' sizes
  std::vector<ZipEntry> entries;  // as the central directory lists them
};

// Appends the archive unchanged but for the offsets that locate its records.
CopiedArchive CopyArchiveAsIs(const std::string& archive, OutputFile& out);

}  // namespace mksfx
