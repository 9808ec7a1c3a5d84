// Screenshots: part of a Surface written as an 8-bit RGB PNG file.  The
// image data goes into stored DEFLATE blocks, so no compressor is needed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace plat {

// Writes the w x h pixels at (x, y) of `s` to `path`; false when the area does
// not lie within the surface or the file cannot be written.
bool WritePng(const char* path, const Surface& s, int x, int y, int w, int h);

// The same PNG file's bytes; empty when the area does not lie within the surface.
std::vector<uint8_t> EncodePng(const Surface& s, int x, int y, int w, int h);

}  // namespace plat
