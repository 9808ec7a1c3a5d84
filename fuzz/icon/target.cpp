// Fuzz target: the icon-file reader, which parses icons from the package.
#include <cstddef>
#include <cstdint>

#include "platform/gdi.h"
#include "platform/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::HICON icon = plat::ExtractIconFromMemory(data, size, 0);
  if (icon > 1) {
    int w = 0, h = 0;
    // A decoded icon must be a size the directory can state.
    if (!plat::IconSize(icon, &w, &h) || w < 1 || h < 1 || w > 256 || h > 256) __builtin_trap();
    plat::DestroyIconImage(icon);
  }
  return 0;
}
