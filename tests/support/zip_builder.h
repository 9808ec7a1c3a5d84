// Hand-made ZIP archives for the C++ tests: every field that a damaged or
// hostile archive could get wrong can be set on its own.  Deflated data comes
// from zlib (raw DEFLATE), or ready-made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/zip_format.h"

namespace ziptest {

// "Version made by": the host system in the high byte, ZIP version 2.0.
inline constexpr uint16_t kMadeByUnix = (ZIP_HOST_UNIX << 8) | ZIP_VERSION_DEFLATED;
inline constexpr uint16_t kMadeByDos = ZIP_VERSION_DEFLATED;

enum class Descriptor { kNone, kWithSignature, kWithoutSignature };

struct Entry {
  std::string name;
  std::string data;     // the entry's bytes before compression
  uint16_t method = 8;  // 8 deflates; any other method stores `data` as is
  uint16_t flags = 0;
  uint16_t time = 0x7A2C;                   // 15:17:24
  uint16_t date = 0x5A94;                   // 2025-04-20
  std::optional<uint32_t> crc;              // what the headers claim, else the true CRC
  std::optional<uint32_t> compressed_size;  // what the local header claims
  std::string extra;                        // local extra field
  Descriptor descriptor = Descriptor::kNone;
  // Streaming writers leave CRC and sizes to the descriptor: zeros locally.
  bool sizes_in_descriptor_only = false;
  uint16_t made_by = kMadeByDos;
  uint32_t external_attributes = 0;
  std::optional<std::string> central_name;  // the central directory's name, if other
  // The compressed bytes, when given ready-made (`data` then only gives the
  // CRC unless `crc` is set), and the uncompressed size the headers claim.
  std::optional<std::string> payload;
  std::optional<uint32_t> size;
};

struct Options {
  std::string comment;
  bool central_directory = true;
  bool end_record = true;
  bool central_first = false;  // central entries before the local ones
  std::string trailer;         // bytes after the end record and its comment
};

// The true CRC-32 of `data` (zlib's).
uint32_t Crc32(const std::string& data);
// Raw DEFLATE of `data` at zlib's level 6.
std::string Deflate(const std::string& data);
std::string Build(const std::vector<Entry>& entries, const Options& options = {});

// A plain entry: deflated unless another method is given.
inline Entry File(const std::string& name, const std::string& data, uint16_t method = 8) {
  Entry entry;
  entry.name = name;
  entry.data = data;
  entry.method = method;
  return entry;
}

// A central entry for a Unix file of the given st_mode.
inline uint32_t UnixAttributes(uint32_t mode) {
  return mode << 16;
}

}  // namespace ziptest
