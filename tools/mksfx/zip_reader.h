// Reads the layout of an existing ZIP archive from its end record and central
// directory, Zip64 records included, for the rewriter and the byte-for-byte
// copier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_io.h"
#include "zip_sink.h"

namespace mksfx {

struct CentralRecord {
  ZipEntry entry;           // sizes and offset resolved through any Zip64 field
  uint64_t header_pos = 0;  // where the central header lies in the input
  bool had_zip64 = false;   // its extra field carried a Zip64 block
  // Where the local header offset is stored, for shifting it: its position in
  // the input and its width (4 in the header, 8 in a Zip64 block).
  uint64_t offset_field_pos = 0;
  size_t offset_field_size = 4;
};

struct ArchiveLayout {
  uint64_t end_pos = 0;  // the end record
  uint64_t cd_pos = 0;   // where the central directory really starts
  uint64_t cd_size = 0;
  // What to add to a stored offset to get a position in the input (nonzero when
  // data was put in front of the archive without adjusting its offsets).
  int64_t delta = 0;
  bool zip64 = false;
  uint64_t zip64_end_pos = 0;
  uint64_t locator_pos = 0;
  Bytes comment;
  std::vector<CentralRecord> records;
};

ArchiveLayout ReadArchiveLayout(const InputFile& in);

// The extra field without its Zip64 blocks.
Bytes WithoutZip64(const Bytes& extra);

}  // namespace mksfx
