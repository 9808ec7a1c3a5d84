// The platform services through which start-up and the error trap show
// things to the user, in one table that tests can swap to see every box and
// to answer it, or to stand in for the modal dialog.
#pragma once

#include "platform/types.h"

struct StartupServices {
  int (*message_box)(plat::HWND owner, const char* text, const char* caption, plat::UINT flags);
  int (*dialog_box_indirect)(plat::HINSTANCE instance, plat::HGLOBAL template_block,
                             plat::HWND owner, plat::DLGPROC proc);
};

// The table in use: the platform's own services unless a test replaced them
// (trap/test_control.h).
const StartupServices& Services();
