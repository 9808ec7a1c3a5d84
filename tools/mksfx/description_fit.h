// Whether the description fits the place the dialog gives it, told as a
// warning: the stub shows what fits and cuts the rest without a word.
#pragma once

#include <string>

namespace mksfx {

// Notes a warning when `description` (lines ending in CR LF or LF) takes
// more lines than the dialog's description control shows, counting each
// line's wrapping at about the control's width in average characters.
void CheckDescriptionFits(const std::string& description);

}  // namespace mksfx
