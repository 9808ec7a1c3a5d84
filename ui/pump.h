// Message pumping during long work, and the user's chance to abort.
#pragma once

void PumpMessages();
// 1 when the user has just confirmed that the extraction is to be aborted.
int PollAbort();
void UseSystemCursor(int cursor_id);
