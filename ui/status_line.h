// The status line of the extraction: the text naming the entry being
// extracted, shown in the dialog's status line or painted by the Meter.
#pragma once

#include <cstddef>

inline constexpr size_t STATUS_TEXT_SIZE = 290;

// Fills `destination` (STATUS_TEXT_SIZE bytes) with MSG_UNZIPPING for the current entry.
void FormatStatus(char* destination);
void ShowStatus();
