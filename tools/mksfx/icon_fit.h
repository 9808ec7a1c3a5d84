// --icon: from an icon file (.ico) or a PNG image to the icon file the
// configuration block carries.  The image chosen is the one the stub's icon
// reader would show (nearest 32x32, then the most colours); it is stored in
// whichever form the stub reads that leaves the smallest block within the
// block's limits: the image as it came, a 256-colour bitmap, or PNG.
#pragma once

#include <string>

#include "config_block.h"

namespace mksfx {

// Sets texts.icon from the file's bytes, or fails saying what would fit.
// `windows_stub`: the Windows stub reads no PNG images, so the image is
// stored as a bitmap, its colours reduced when nothing else fits.
void FitIcon(const Bytes& file_bytes, const std::string& file, ConfigTexts& texts,
             bool windows_stub);

// The larger icon the package carries before its configuration block: an
// icon file with the block's image (texts.icon, set by FitIcon) and the
// file's largest image, when that is larger; empty when there is none.  For
// the Windows stub a PNG image is stored as a 32-bit bitmap.
Bytes LargerIconFile(const Bytes& file_bytes, const std::string& file, const ConfigTexts& texts,
                     bool windows_stub);

}  // namespace mksfx
