// The Windows package's own face in Explorer: the PE image's icon resource
// from --icon and its version resource from the version options.  The
// stub's resources are read, those two kinds replaced, and the whole tree
// written into a new section at the image's end, the resource directory
// pointing at it (the old section stays, unused); the manifest and every
// other resource are kept as they were.
#pragma once

#include <string>

#include "bytes.h"

namespace mksfx {

struct VersionTexts {
  std::string product_name;     // --product-name; default: the title, else the file's name
  std::string product_version;  // --product-version, up to four numbers; default 1.0.0.0
  std::string company;          // --company; none by default
  std::string description;      // --file-description; default: "<product name> setup"
  bool given() const {
    return !product_name.empty() || !product_version.empty() || !company.empty() ||
           !description.empty();
  }
};

// Rewrites the Windows image `stub` (named `file` in errors) with the icon
// file `icon` (ICO or PNG bytes; empty: the stub's icon kept) and a version
// resource of `version`, defaults filled from `title` and `out_name` (the
// package's file name).
void SetPackageResources(Bytes& stub, const std::string& file, const Bytes& icon,
                         const std::string& icon_file, VersionTexts version,
                         const std::string& title, const std::string& out_name);

}  // namespace mksfx
