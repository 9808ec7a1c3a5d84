// Packs files and folders into the package's ZIP archive.
//
// Archive names are relative to each given path's parent: "pkg" stores
// "pkg/" and "pkg/setup.sh", "pkg/*" stores "setup.sh".  Folders are walked
// recursively in name order and stored as folder entries too.  Symbolic links
// are refused, all named in one message, or with -L followed within the tree
// being packed; special files are refused (the stub writes only plain files
// and folders).
//
// Files are compressed in parallel and written in that order, so the archive
// is the same whatever the number of jobs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deflate_codec.h"
#include "file_io.h"
#include "zip_sink.h"

namespace mksfx {

struct PackSettings {
  CompressLevel compress;
  unsigned jobs = 1;
  // SOURCE_DATE_EPOCH: no stored time is later, and times are taken in UTC.
  std::optional<int64_t> latest_time;
  // -L: links are followed as cp -L does, within the tree given.
  bool dereference = false;
};

void WriteZipFromPaths(const std::vector<std::string>& paths, OutputFile& out, ZipSink& sink,
                       const PackSettings& settings);

}  // namespace mksfx
