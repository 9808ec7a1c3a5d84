// Reads the MessageTable's texts from their readable source form.
#pragma once

#include <string>
#include <vector>

namespace msgtable {

// The texts of entries 0 to count-1, escapes resolved.  Throws
// std::runtime_error naming the line on any fault of the source.
std::vector<std::string> ReadMessageTexts(const std::string& path, size_t count);

}  // namespace msgtable
