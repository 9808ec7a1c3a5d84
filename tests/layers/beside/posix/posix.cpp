// The other host's file, which reaches across.
#include "shared/shared.h"
#include "win32/win32.h"
