// The ZIP records the walker reads, as named offsets into each record's bytes
// after its 4-byte signature.  All numbers are little-endian; read them with
// plat::GetLe16 / plat::GetLe32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "startup/sfx_state.h"

// Record signatures ("PK" and two type bytes), as little-endian 32-bit values.
inline constexpr uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50;
inline constexpr uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014B50;
inline constexpr uint32_t ZIP_END_SIGNATURE = 0x06054B50;
inline constexpr size_t ZIP_SIGNATURE_SIZE = 4;

// Local file header after its signature.
inline constexpr size_t LOCAL_VERSION_NEEDED = 0;
inline constexpr size_t LOCAL_FLAGS = 2;
inline constexpr size_t LOCAL_METHOD = 4;
inline constexpr size_t LOCAL_TIME = 6;
inline constexpr size_t LOCAL_DATE = 8;
inline constexpr size_t LOCAL_CRC32 = 10;
inline constexpr size_t LOCAL_COMPRESSED_SIZE = 14;
inline constexpr size_t LOCAL_UNCOMPRESSED_SIZE = 18;
inline constexpr size_t LOCAL_NAME_LENGTH = 22;
inline constexpr size_t LOCAL_EXTRA_LENGTH = 24;
inline constexpr size_t LOCAL_HEADER_BYTES = 26;
static_assert(LOCAL_HEADER_BYTES == LOCAL_HEADER_SIZE);
static_assert(sizeof(SfxState::local_header) == LOCAL_HEADER_BYTES);
static_assert(LOCAL_EXTRA_LENGTH + 2 == LOCAL_HEADER_BYTES);

// General purpose flag bit: a data descriptor follows the entry's data.
inline constexpr uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;
// The descriptor with its signature: signature, crc-32, two sizes.
inline constexpr int32_t ZIP_DATA_DESCRIPTOR_SIZE = 16;

inline constexpr uint16_t ZIP_METHOD_STORED = 0;
inline constexpr uint16_t ZIP_METHOD_DEFLATED = 8;

// Central file header after its signature.
inline constexpr size_t CENTRAL_VERSION_MADE_BY = 0;
inline constexpr size_t CENTRAL_VERSION_NEEDED = 2;
inline constexpr size_t CENTRAL_FLAGS = 4;
inline constexpr size_t CENTRAL_METHOD = 6;
inline constexpr size_t CENTRAL_TIME = 8;
inline constexpr size_t CENTRAL_DATE = 10;
inline constexpr size_t CENTRAL_CRC32 = 12;
inline constexpr size_t CENTRAL_COMPRESSED_SIZE = 16;
inline constexpr size_t CENTRAL_UNCOMPRESSED_SIZE = 20;
inline constexpr size_t CENTRAL_NAME_LENGTH = 24;
inline constexpr size_t CENTRAL_EXTRA_LENGTH = 26;
inline constexpr size_t CENTRAL_COMMENT_LENGTH = 28;
inline constexpr size_t CENTRAL_DISK_START = 30;
inline constexpr size_t CENTRAL_INTERNAL_ATTRIBUTES = 32;
inline constexpr size_t CENTRAL_EXTERNAL_ATTRIBUTES = 34;
inline constexpr size_t CENTRAL_LOCAL_OFFSET = 38;
inline constexpr size_t CENTRAL_HEADER_BYTES = 42;
static_assert(CENTRAL_LOCAL_OFFSET + 4 == CENTRAL_HEADER_BYTES);

// The high byte of "version made by" names the host system; 3 is Unix, whose
// external attributes carry the file's st_mode in their high 16 bits.
inline constexpr uint8_t ZIP_HOST_UNIX = 3;
inline constexpr uint32_t UNIX_TYPE_MASK = 0170000;
inline constexpr uint32_t UNIX_TYPE_LINK = 0120000;
inline constexpr uint32_t UNIX_PERMISSION_MASK = 0777;

// End of central directory record after its signature.
inline constexpr size_t END_DISK_NUMBER = 0;
inline constexpr size_t END_CENTRAL_DISK = 2;
inline constexpr size_t END_ENTRIES_ON_DISK = 4;
inline constexpr size_t END_ENTRIES_TOTAL = 6;
inline constexpr size_t END_CENTRAL_SIZE = 8;
inline constexpr size_t END_CENTRAL_OFFSET = 12;
inline constexpr size_t END_COMMENT_LENGTH = 16;
inline constexpr size_t END_RECORD_BYTES = 18;
static_assert(END_COMMENT_LENGTH + 2 == END_RECORD_BYTES);
