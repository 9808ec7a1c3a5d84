// A file of the program that reaches the test-control entry by name.
#include "high/high.h"

void LowTestControl(int op);
