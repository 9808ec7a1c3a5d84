// Builds a dialog template in the 16-bit in-memory format from its readable
// source form (a "dialog" line and one "control" line per control).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msgtable {

// Throws std::runtime_error naming the line on any fault of the source.
std::vector<uint8_t> BuildDialogTemplate(const std::string& path);

}  // namespace msgtable
