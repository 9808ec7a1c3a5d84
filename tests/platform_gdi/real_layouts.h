// The libraries' own layouts, for comparison with the program's declarations.
#pragma once

#include <cstddef>
#include <vector>

namespace gditest {

std::vector<size_t> RealFreeTypeLayout();
std::vector<size_t> RealXlibLayout();
std::vector<size_t> RealPngLayout();

}  // namespace gditest
