// A file of the program that reaches a test control.
#include "low/test_control.h"
