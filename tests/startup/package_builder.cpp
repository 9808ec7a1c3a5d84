// Test packages: see package_builder.h.
#include "package_builder.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/types.h"
#include "state/sfx_record.h"
#include "state/sfx_state.h"
#include "state/test_control.h"
#include "tools/rawdeflate/raw_deflate.h"

// Makes the parts of a test package and joins them into one file image. Package::Build lays out
// filler, the optional block and the archive, and writes the same record to the file and to
// sfx_record. Reseal then computes the checksum over image and block, which has to come last
// because it covers the record. The results stay in the Package, so a test can damage the bytes or
// patch the record afterwards.
Bytes RawDeflate(const Bytes& data) {
  return rawdeflate::Compress(data);
}

uint32_t ReferenceCrc(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
}

Bytes SignatureBytes() {
  Bytes signature(SFX_SIGNATURE_SIZE);
  // Being volatile, the count is read at run time, which keeps the compiler from turning the loop
  // into one stored constant.
  volatile size_t count = SFX_SIGNATURE_SIZE;
  for (size_t i = 0; i < count; ++i) signature[i] = SfxSignatureByte(i);
  return signature;
}

Bytes MakeIconFile(int side) {
  const int kSide = side;
  constexpr uint32_t kHeader = 40, kPalette = 16 * 4;
  // Rows are padded to whole 4-byte units. For side 32 a colour row is 16 bytes and a mask row 4,
  // giving 512 + 128 bytes of bits; with 40 + 64 + 22 for the headers and palette that makes 766.
  const uint32_t kColourRow = (kSide * 4 + 31) / 32 * 4, kMaskRow = (kSide + 31) / 32 * 4;
  const uint32_t kColourBits = kColourRow * kSide, kMaskBits = kMaskRow * kSide;
  const uint32_t kImage = kHeader + kPalette + kColourBits + kMaskBits;
  Bytes ico(6 + 16 + kImage, 0);
  uint8_t* p = ico.data();
  plat::PutLe16(p + 2, 1);  // type: icon
  plat::PutLe16(p + 4, 1);  // one image
  p[6] = kSide;             // directory entry: width, height, colours
  p[7] = kSide;
  p[8] = 16;
  plat::PutLe16(p + 10, 1);  // planes
  plat::PutLe16(p + 12, 4);  // bits per pixel
  plat::PutLe32(p + 14, kImage);
  // The image starts right behind the 6-byte header and the 16-byte directory entry.
  plat::PutLe32(p + 18, 22);
  uint8_t* bmp = p + 22;
  plat::PutLe32(bmp, kHeader);
  plat::PutLe32(bmp + 4, kSide);
  plat::PutLe32(bmp + 8, kSide * 2);  // colour bits and mask
  plat::PutLe16(bmp + 12, 1);
  plat::PutLe16(bmp + 14, 4);
  plat::PutLe32(bmp + 20, kColourBits + kMaskBits);
  uint8_t* palette = bmp + kHeader;
  for (int i = 0; i < 16; ++i) {
    palette[i * 4 + 0] = static_cast<uint8_t>(i * 16);        // blue
    palette[i * 4 + 1] = static_cast<uint8_t>(255 - i * 16);  // green
    palette[i * 4 + 2] = static_cast<uint8_t>(i & 1 ? 255 : 0);
  }
  uint8_t* bits = palette + kPalette;  // bottom row first, two pixels a byte
  for (int row = 0; row < kSide; ++row) {
    // Row 0 in the file is the bottom line of the picture, so y runs the other way.
    int y = kSide - 1 - row;
    for (int x = 0; x < kSide; x += 2) {
      // Gives blocks of 8x8 pixels in one colour: x = 8, y = 8 gives 1 + 4 = 5 for both pixels,
      // stored as 0x55. The left pixel is in the high half.
      int left = (x / 8 + y / 8 * 4) % 16, right = ((x + 1) / 8 + y / 8 * 4) % 16;
      bits[row * kColourRow + x / 2] = static_cast<uint8_t>(left << 4 | right);
    }
  }
  // The mask stays all zero: every pixel opaque.
  return ico;
}

Bytes MakeZip(const std::string& dir) {
  // An old t.zip is removed first because zip would otherwise update it. The directory is put in
  // single quotes, so its name must not contain one.
  std::string command = "cd '" + dir +
                        "' && printf 'hello, world\\n' > hello.txt && rm -f t.zip && "
                        "zip -q -X -0 t.zip hello.txt";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("zip failed");
  std::ifstream in(dir + "/t.zip", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes ConfigContent(const std::vector<std::string>& strings, const Bytes& tail) {
  Bytes content;
  for (const std::string& s : strings) {
    content.insert(content.end(), s.begin(), s.end());
    content.push_back(0);
  }
  content.insert(content.end(), tail.begin(), tail.end());
  return content;
}

namespace {

// Filler that cannot hold the signature: no byte equals its first one.
Bytes Filler(size_t size) {
  Bytes bytes(size);
  uint32_t state = 12345;
  uint8_t first = SignatureBytes()[0];
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
    // Flipping the lowest bit always gives a different value, so the signature's first byte cannot
    // occur in the filler.
    if (b == first) b ^= 0x01;
  }
  return bytes;
}

size_t LastEndRecord(const Bytes& zip) {
  // Starts at the last place where a 22-byte record fits and goes backwards. The loop needs no
  // condition of its own, because it returns or throws at i = 0, before the unsigned index could
  // wrap.
  for (size_t i = zip.size() >= 22 ? zip.size() - 22 : 0;; --i) {
    if (std::memcmp(zip.data() + i, "PK\x05\x06", 4) == 0) return i;
    if (i == 0) throw std::runtime_error("no end record in the zip");
  }
}

}  // namespace

void Package::Build() {
  StateTestControl(StateTest::kResetRecord);
  file = Filler(image_size);
  std::copy(image_tail.begin(), image_tail.end(),
            file.end() - static_cast<long>(image_tail.size()));
  // The stub is the image plus the block: with a 300-byte config it is 6300 bytes long, the block
  // starts at 6000 and the archive at 6300.
  stub_length = static_cast<uint32_t>(image_size + config.size());
  config_offset = config.empty() ? 0 : static_cast<uint32_t>(image_size);
  eocd_offset = end_check ? static_cast<uint32_t>(stub_length + LastEndRecord(zip)) : 0;
  uint8_t* record = sfx_record;
  plat::PutLe32(record + SFXREC_STUB_LENGTH, stub_length);
  plat::PutLe32(record + SFXREC_CONFIG_OFFSET, config_offset);
  plat::PutLe32(record + SFXREC_EOCD_OFFSET, eocd_offset);
  plat::PutLe32(record + SFXREC_TOTAL_SIZE, total_size);
  plat::PutLe16(record + SFXREC_OPTIONS, options);
  // The record replaces filler inside the image, so record_at plus SFXREC_SIZE must not pass
  // image_size. The checksum is not known yet; Reseal adds it.
  std::memcpy(file.data() + record_at, record, SFXREC_SIZE);
  file.insert(file.end(), config.begin(), config.end());
  file.insert(file.end(), zip.begin(), zip.end());
  if (stub_crc) Reseal(record_at + SFXREC_STUB_CRC);
}

void Package::Reseal(size_t crc_field, bool into_file) {
  // Works on a copy, so that zeroing the field leaves the file alone. A checksum cannot cover its
  // own value, so these four bytes count as 0. The archive is outside the range.
  Bytes covered(file.begin(), file.begin() + stub_length);
  std::memset(covered.data() + crc_field, 0, 4);
  uint32_t crc = ReferenceCrc(covered.data(), covered.size());
  plat::PutLe32(sfx_record + SFXREC_STUB_CRC, crc);
  // With into_file false, the file keeps its old value and differs from the running record.
  if (into_file) plat::PutLe32(file.data() + record_at + SFXREC_STUB_CRC, crc);
}
