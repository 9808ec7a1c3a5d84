// Message pumping during long work, and the user's chance to abort.
#pragma once

void PumpMessages();
// 1 when the user has just confirmed that the extraction is to be aborted.
int PollAbort();
// The abort question, "Abort unzip operation?", with No as the default.
bool AbortConfirmed();
void UseSystemCursor(int cursor_id);
// One pass of a waiting loop: blocks until the display has something or 10 ms
// pass, then pumps.  The host runs other programs meanwhile, so waits never spin.
void PauseAndPump();
