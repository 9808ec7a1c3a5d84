// The program's 16-bit dialog template in the real system's in-memory form:
// a DLGTEMPLATE with wide-character texts and the DS_SETFONT font, and one
// DWORD-aligned DLGITEMTEMPLATE per control.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/own_windows/user/dialog_template.h"

namespace plat::win {

// The template as 16-bit words, the first one DWORD-aligned in the vector's
// storage.  Texts are converted from the program's code page.
std::vector<uint32_t> RealDialogTemplate(const DialogTemplate& t);

}  // namespace plat::win
