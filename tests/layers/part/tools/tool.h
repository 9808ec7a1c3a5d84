// The part's own header, which may use the layer below its own.
#pragma once

#include "low/low.h"
