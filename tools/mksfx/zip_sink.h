// Writes a ZIP archive the stub's sequential walk can read: local entries one
// after the other with their true CRC-32 and sizes in the local header, no data
// descriptors, then the central directory and a plain end record.  Offsets count
// from the start of the output file, so the whole package reads as a ZIP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "file_io.h"

namespace mksfx {

// The longest name the stub's 262-byte name buffer takes.
inline constexpr size_t kMaxEntryName = 261;

struct ZipEntry {
  std::string name;
  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
  Bytes local_extra;
  Bytes central_extra;
  Bytes comment;
  uint16_t internal_attr = 0;
  uint32_t external_attr = 0;
  uint64_t local_offset = 0;  // filled in by the sink
  // The first bytes of the file's data, when read, for telling a program
  // from a file that cannot be started.
  bool head_known = false;
  Bytes head;
};

class ZipSink {
 public:
  explicit ZipSink(OutputFile& out) : out_(out) {}

  // Writes the entry's local header at the current position; its data follows
  // from the caller.  Returns the entry's index for UpdateEntry.
  size_t AddEntry(const ZipEntry& entry);
  // Sets the values known only once the data is written, in the local header
  // too.
  void UpdateEntry(size_t index, uint16_t method, uint32_t crc, uint64_t compressed,
                   uint64_t uncompressed);
  // Writes the central directory and the end record; returns the end record's
  // offset.
  uint64_t Finish(const Bytes& comment);

  uint64_t total_uncompressed() const;
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Records the first bytes of an entry's data.
  void SetHead(size_t index, const Bytes& head);
  size_t size() const { return entries_.size(); }

 private:
  Bytes LocalHeader(const ZipEntry& e) const;
  void CheckFits(const ZipEntry& e) const;

  OutputFile& out_;
  std::vector<ZipEntry> entries_;
};

// Refuses an entry the format cannot hold without Zip64.
void CheckNoZip64(const std::string& file, const std::string& entry, uint64_t value,
                  const char* what);

// DOS date and time (local time, or UTC) of a Unix time; before 1980 is
// 1980-01-01.
void DosDateTime(int64_t unix_time, uint16_t* date, uint16_t* time, bool utc = false);

}  // namespace mksfx
