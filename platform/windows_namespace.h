// The namespace of the window system's calls (user_calls.h, gdi_calls.h,
// shell_calls.h).  Everywhere it is plat.  On Windows the program's calls
// reach the host's adapter over the real USER and GDI, and our own window
// system, which the adapter hands batch mode and the test displays to, is
// built beside it in plat::own: its sources (and the tests that look into it)
// are compiled with PLAT_OWN_WINDOWS defined, and there plat's qualified
// names lead into plat::own.
#pragma once

#ifdef PLAT_OWN_WINDOWS
#define PLAT_WINDOWS_NS plat::own
namespace plat::own {}
namespace plat {
using namespace own;  // NOLINT(google-build-using-namespace)
}  // namespace plat
#else
#define PLAT_WINDOWS_NS plat
#endif
