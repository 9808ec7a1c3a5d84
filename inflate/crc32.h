// CRC-32 of ZIP (reflected, polynomial 0xEDB88320) over sfx.running_crc.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills sfx.crc_table.
void BuildCrcTable();
// Runs sfx.running_crc over `count` bytes; neither presets nor complements.
void UpdateCrc(const uint8_t* buffer, size_t count);
// Whether long runs may be folded with carry-less multiplies where the
// processor has them (the tests switch it off to compare with the tables).
extern bool crc_folding_enabled;
