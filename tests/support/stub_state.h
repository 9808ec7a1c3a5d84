// Start-up's state as the stub's WinMain leaves it before the dialog: the CRC
// table, the decoder's buffers, the four text blocks and the inflated message
// table; made once per test process.
#pragma once

namespace uitest {

void StartLikeTheStub();

}  // namespace uitest
