// CRC-32 of ZIP (reflected, polynomial 0xEDB88320) over sfx.running_crc.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills sfx.crc_table.
void BuildCrcTable();
// Runs sfx.running_crc over `count` bytes; neither presets nor complements.
void UpdateCrc(const uint8_t* buffer, size_t count);
// The same over sfx.archive_crc, the whole-archive check's register.
void UpdateArchiveCrc(const uint8_t* buffer, size_t count);
// The ways of running long pieces, narrowest first: the tables alone, folds of
// 128-bit lanes, folds of 512-bit registers (each where the processor has the
// instructions).  The update takes the widest the processor has, up to this
// limit, which the tests step down to compare each with the tables.
enum class CrcPath { kTables, kFold128, kFold512 };
extern CrcPath crc_widest_path;
