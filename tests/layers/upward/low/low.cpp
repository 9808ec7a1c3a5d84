// A lower file that reaches up.
#include "low/low.h"

#include "high/high.h"
