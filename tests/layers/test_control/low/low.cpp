// The entry's own file, which may include it.
#include "low/test_control.h"
