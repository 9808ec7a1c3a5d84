// Permission bits from the central directory's Unix entries.
#pragma once

#include <cstdint>

// `header` holds the central record at the format's offsets (its signature
// bytes are not looked at) and entry_name the whole stored name (`name_length`
// bytes).  When the entry was made on Unix and names a regular file, that file
// under target_folder gets the entry's permission bits; every failure is
// ignored.
void ApplyCentralMode(const uint8_t* header, uint16_t name_length);
