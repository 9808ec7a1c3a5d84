// The tool's byte buffer, with the file formats' little-endian helpers.
#pragma once

#include <cstdint>
#include <vector>

#include "format/le_bytes.h"

namespace mksfx {

using Bytes = std::vector<uint8_t>;

}  // namespace mksfx
