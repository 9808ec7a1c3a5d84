// The part of libpng's simplified reading interface the icon reader uses,
// declared here from its documented layout so that building needs no libpng
// headers.  tests/platform_gdi checks the layout against the real header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows_namespace.h"

namespace PLAT_WINDOWS_NS::png {

struct png_image {
  void* opaque;
  uint32_t version;
  uint32_t width;
  uint32_t height;
  uint32_t format;
  uint32_t flags;
  uint32_t colormap_entries;
  uint32_t warning_or_error;
  char message[64];
};

inline constexpr uint32_t PNG_IMAGE_VERSION = 1;
inline constexpr uint32_t PNG_FORMAT_BGRA = 0x13;  // colour, alpha, BGR order

struct PngApi {
  int (*png_image_begin_read_from_memory)(png_image*, const void*, size_t);
  int (*png_image_finish_read)(png_image*, const void*, void*, int32_t, void*);
  void (*png_image_free)(png_image*);
};

}  // namespace PLAT_WINDOWS_NS::png
