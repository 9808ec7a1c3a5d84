// The DEFLATE decoder (RFC 1951) over the stages of stages.h.
#pragma once

// 0 success, 1 damaged data, 2 block type 3 or an over-subscribed code.
int InflateStream();
