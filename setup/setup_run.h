// The Setup run behind "&Setup" (or AUTO).
#pragma once

#include "platform/types.h"

void SetupRun(plat::HWND dialog);
// The run starts and ends by itself: the AUTO switch, or batch mode, where no
// one is there to press a button.
bool RunsUnattended();
// A request to end the program that was taken decides its status, unless a
// failure came first.
void NoteStopRequest();
// When the run left its folder for the user, says where (batch and terminal).
void TellKeptFolder();
