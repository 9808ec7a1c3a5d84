// mksfx --info: what a self-extracting file's SfxRecord and configuration block
// hold, one "field: value" line each; texts are quoted with C-style escapes.
#pragma once

#include <ostream>
#include <string>

namespace mksfx {

void PrintPackageInfo(const std::string& file, std::ostream& os);

}  // namespace mksfx
