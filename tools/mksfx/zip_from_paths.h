// Packs files and folders into the package's ZIP archive.
//
// Archive names are relative to each given path's parent: "pkg" stores
// "pkg/" and "pkg/setup.sh", "pkg/*" stores "setup.sh".  Folders are walked
// recursively in name order and stored as folder entries too.  Symbolic links
// and special files are refused (the stub writes only plain files and folders).
#pragma once

#include <string>
#include <vector>

#include "file_io.h"
#include "zip_sink.h"

namespace mksfx {

void WriteZipFromPaths(const std::vector<std::string>& paths, OutputFile& out, ZipSink& sink);

}  // namespace mksfx
