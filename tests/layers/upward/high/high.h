// A higher file.
#pragma once

#include "low/low.h"
