// Fuzz target: the dialog template reader, on any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/own_windows/user/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::DialogTemplate t;
  if (!plat::ParseDialogTemplate(data, size, &t)) return 0;
  // A template that was read took no more bytes than it had, and reads the same
  // from exactly those bytes; one byte fewer is not enough.
  if (t.size > size || t.size < plat::kDlgFixedSize) __builtin_trap();
  std::vector<uint8_t> exact(data, data + t.size);
  plat::DialogTemplate again;
  if (!plat::ParseDialogTemplate(exact.data(), exact.size(), &again)) __builtin_trap();
  if (again.items.size() != t.items.size() || again.size != t.size) __builtin_trap();
  if (plat::ParseDialogTemplate(exact.data(), exact.size() - 1, &again)) __builtin_trap();
  return 0;
}
