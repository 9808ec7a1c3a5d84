// The POSIX names that the shared headers of the POSIX folder mention in
// inline code the Windows host never runs (descriptor-relative opens); given
// to the platform's sources of the Windows build ahead of their own includes.
#pragma once

#include <fcntl.h>

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif
