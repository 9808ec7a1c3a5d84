// A higher file that reaches into the middle layer's part.
#include "mid/mid.h"
#include "tools/tool.h"
