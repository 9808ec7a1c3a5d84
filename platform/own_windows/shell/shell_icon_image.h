// Decoders of the two kinds of image an icon file holds, into the GDI's
// IconImage.  Every size and offset comes from the file and is checked
// against the bytes actually given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/own_windows/gdi/gdi_objects.h"

namespace PLAT_WINDOWS_NS::shell {

// The largest icon side the directory can state (0 there means 256).
inline constexpr int kMaxIconSide = 256;

// A BMP-based image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask.
bool DecodeBmpIconImage(const uint8_t* data, size_t size, gdi::IconImage* out);

// A PNG-compressed image, through libpng loaded at run time; false when
// libpng is missing or the image is damaged or too large.
bool DecodePngIconImage(const uint8_t* data, size_t size, gdi::IconImage* out);

bool IsPngImage(const uint8_t* data, size_t size);

}  // namespace PLAT_WINDOWS_NS::shell
