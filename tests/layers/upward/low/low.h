// A lower file.
#pragma once
