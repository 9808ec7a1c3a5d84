// A middle file, which the higher layer may include.
#pragma once

#include "low/low.h"
