// The SfxRecord: 52 bytes in the stub's initialised data that locate the parts
// of a self-extracting file.  The packaging tool fills it in the file; the stub
// reads it in memory, as loaded.  Shared with the packaging tool, so this
// header depends on nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>

// Field offsets inside the record.
inline constexpr size_t SFXREC_SIGNATURE = 0;     // 8 bytes, below
inline constexpr size_t SFXREC_STUB_CRC = 8;      // CRC-32 of bytes 0..stub_length-1, this field 0
inline constexpr size_t SFXREC_STUB_LENGTH = 12;  // file offset of the ZIP archive
inline constexpr size_t SFXREC_CONFIG_OFFSET = 16;  // file offset of the ConfigBlock, 0 none
inline constexpr size_t SFXREC_EOCD_OFFSET = 20;    // file offset of the end record, 0 no check
inline constexpr size_t SFXREC_TOTAL_SIZE = 24;     // sum of uncompressed sizes, 0 no progress
inline constexpr size_t SFXREC_OPTIONS = 28;        // 16-bit SfxOptions; the low byte is read
inline constexpr size_t SFXREC_HELPER_MODULE = 32;  // 10 bytes, NUL-terminated
inline constexpr size_t SFXREC_RESERVED_42 = 42;    // 0xFFFF
inline constexpr size_t SFXREC_RESERVED_44 = 44;    // 0x0002
inline constexpr size_t SFXREC_ARCHIVE_CRC = 46;    // CRC-32 of the archive as the walk reads it
inline constexpr size_t SFXREC_ARCHIVE_CHECK = 50;  // 16-bit: ARCHIVE_CHECK_CRC32, or 0 none
inline constexpr size_t SFXREC_SIZE = 52;

inline constexpr size_t SFX_SIGNATURE_SIZE = 8;
inline constexpr size_t SFX_HELPER_MODULE_SIZE = 10;  // 9 characters and the NUL

// SfxOptions bits.
inline constexpr uint16_t SFXOPT_CTL3D = 0x01;
inline constexpr uint16_t SFXOPT_WAITHELPER = 0x04;
inline constexpr uint16_t SFXOPT_LFNWARN = 0x08;
inline constexpr uint16_t SFXOPT_TITLE = 0x10;
inline constexpr uint16_t SFXOPT_WAIT = 0x40;

// The whole-archive check: archive_crc holds the CRC-32 of every byte from
// stub_length to the end of the end record's comment, the bytes an extraction
// walks over, so that damage the entries' own CRCs cannot see (a name, a
// size, a central record) is caught before anything extracted is used.
// Packages made before the check have zeros here and are run without it.
inline constexpr uint16_t ARCHIVE_CHECK_CRC32 = 0x0001;

// The signature, spelled out byte by byte so that its eight bytes appear in the
// stub's image only inside the record itself.
inline constexpr uint8_t SfxSignatureByte(size_t i) {
  constexpr uint8_t kLow[8] = {'K' ^ 0x5A, 'D' ^ 0x5A, 'R' ^ 0x5A, 0x01 ^ 0x5A,
                               's' ^ 0x5A, 'f' ^ 0x5A, 'x' ^ 0x5A, 0x02 ^ 0x5A};
  return static_cast<uint8_t>(kLow[i] ^ 0x5A);
}

// The package's larger icon: an icon file holding the ConfigBlock icon's image
// and a larger one, for displays that draw icons larger.  It lies right before
// the ConfigBlock, inside the bytes the stub CRC covers, followed by its length
// (32-bit) and the eight bytes below; a stub that does not know it never reads
// it.  The ConfigBlock's own icon stays, and is what is shown without it.
inline constexpr size_t LARGE_ICON_TRAILER_SIZE = 12;
inline constexpr uint32_t LARGE_ICON_MAX = 1024 * 1024;
// Spelled out as the signature is, so that the stub's image does not hold them.
inline constexpr uint8_t LargeIconMagicByte(size_t i) {
  constexpr uint8_t kLow[8] = {'P' ^ 0x5A, 'L' ^ 0x5A, 'X' ^ 0x5A, 'R' ^ 0x5A,
                               'I' ^ 0x5A, 'C' ^ 0x5A, 'O' ^ 0x5A, 'N' ^ 0x5A};
  return static_cast<uint8_t>(kLow[i] ^ 0x5A);
}

// ConfigBlock limits and its icon marker.
inline constexpr size_t CONFIG_MAX_COMPRESSED = 1500;
inline constexpr size_t CONFIG_MAX_INFLATED = 3584;
inline constexpr uint16_t ICON_MARKER = 0x1F1F;

// Longest texts the stub's buffers take (without the NUL).
inline constexpr size_t CONFIG_ABOUT_MAX = 515;
inline constexpr size_t CONFIG_COMMAND_MAX = 199;
inline constexpr size_t CONFIG_DESCRIPTION_MAX = 255;
inline constexpr size_t CONFIG_TITLE_MAX = 64;
