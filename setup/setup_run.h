// The Setup run behind "&Setup" (or AUTO).
#pragma once

#include "platform/types.h"

void SetupRun(plat::HWND dialog);
