// The lower layer's test-control entry.
#pragma once

void LowTestControl(int op);
