// One host's file.
#pragma once

#include "shared/shared.h"
