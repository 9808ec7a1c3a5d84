// Text in the order it is shown: right-to-left runs (Hebrew, Arabic) turned
// round and Arabic letters in their joined forms, through FriBidi, loaded at
// run time where a display draws text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/windows_namespace.h"

namespace PLAT_WINDOWS_NS::gdi {

// One line's codepoints in logical order to the order they are drawn in, left
// to right.  Text without right-to-left characters, and any text when FriBidi
// cannot be had (batch mode, a machine without it), comes back as it was.
std::vector<uint32_t> VisualOrder(const std::vector<uint32_t>& logical);

// Characters of one direction: logical[start, start + count).
struct BidiRun {
  size_t start = 0;
  size_t count = 0;
  bool rtl = false;
};

// One line's runs in the order they are drawn, left to right, each to be
// shaped in its own direction.  A line without right-to-left characters is one
// left-to-right run; nullopt when it has some and FriBidi cannot be had.
std::optional<std::vector<BidiRun>> VisualRuns(const std::vector<uint32_t>& logical);

}  // namespace PLAT_WINDOWS_NS::gdi
