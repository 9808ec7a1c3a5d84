// Builds self-extracting files for start-up's tests: a stand-in executable
// image holding the SfxRecord, an optional ConfigBlock (raw DEFLATE made by
// zlib) and a ZIP archive made by the zip tool.  The record's fields go both
// into the file and into the running program's record, as the packaging tool
// and the loader would have it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Raw DEFLATE (no zlib or gzip framing) of `data`, at zlib's best level.
Bytes RawDeflate(const Bytes& data);
// The 8 signature bytes, assembled at run time.
Bytes SignatureBytes();
// A side x side (by default 32x32: 766 bytes), 16-colour icon file of one
// image; pixel (x, y) from the top has the colour index (x / 8 + y / 8 * 4) % 16.
Bytes MakeIconFile(int side = 32);
// The bytes of a ZIP archive with one small stored file, made by `zip` in `dir`.
Bytes MakeZip(const std::string& dir);
// The ConfigBlock's inflated content: the strings, each with its NUL, then
// `tail` (e.g. the icon marker and an icon file).
Bytes ConfigContent(const std::vector<std::string>& strings, const Bytes& tail = {});

struct Package {
  size_t image_size = 6000;  // bytes of the stand-in executable image
  size_t record_at = 4000;   // where the record lies in the image
  Bytes image_tail;          // the image's last bytes (what lies before the ConfigBlock)
  Bytes config;              // compressed ConfigBlock; empty: none
  Bytes zip;
  uint16_t options = 0;
  uint32_t total_size = 0;
  bool stub_crc = true;   // compute stub_crc (else 0: no check)
  bool end_check = true;  // set eocd_offset (else 0: no check)

  // Filled by Build():
  Bytes file;
  uint32_t stub_length = 0;
  uint32_t config_offset = 0;
  uint32_t eocd_offset = 0;

  // Lays out the file, fills the record in it and in sfx_record, and
  // computes stub_crc last.  Any change to `file` afterwards is a damage.
  void Build();
  // Recomputes stub_crc over the file as it is now, zeroing the four bytes at
  // `crc_field`, and stores it in the running record and, unless told
  // otherwise, in the file's record.
  void Reseal(size_t crc_field, bool into_file = true);
};

// zlib's CRC-32, the reference the stub's check is compared with.
uint32_t ReferenceCrc(const uint8_t* data, size_t size);
