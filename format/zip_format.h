// The ZIP records the stub reads and the tools read and write: signatures,
// sizes and field offsets, each offset counted from the record's first byte
// (its signature included).  All numbers are little-endian; read them with
// GetLe16 / GetLe32 (format/le_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Record signatures ("PK" and two type bytes), as little-endian 32-bit values.
inline constexpr uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50;
inline constexpr uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014B50;
inline constexpr uint32_t ZIP_END_SIGNATURE = 0x06054B50;
inline constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
inline constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
inline constexpr uint32_t ZIP_DESCRIPTOR_SIGNATURE = 0x08074B50;
inline constexpr size_t ZIP_SIGNATURE_SIZE = 4;

// Local file header.
inline constexpr size_t LOCAL_VERSION_NEEDED = 4;
inline constexpr size_t LOCAL_FLAGS = 6;
inline constexpr size_t LOCAL_METHOD = 8;
inline constexpr size_t LOCAL_TIME = 10;
inline constexpr size_t LOCAL_DATE = 12;
inline constexpr size_t LOCAL_CRC32 = 14;
inline constexpr size_t LOCAL_COMPRESSED_SIZE = 18;
inline constexpr size_t LOCAL_UNCOMPRESSED_SIZE = 22;
inline constexpr size_t LOCAL_NAME_LENGTH = 26;
inline constexpr size_t LOCAL_EXTRA_LENGTH = 28;
inline constexpr size_t LOCAL_RECORD_SIZE = 30;
static_assert(LOCAL_EXTRA_LENGTH + 2 == LOCAL_RECORD_SIZE);

// Central file header.
inline constexpr size_t CENTRAL_VERSION_MADE_BY = 4;
inline constexpr size_t CENTRAL_VERSION_NEEDED = 6;
inline constexpr size_t CENTRAL_FLAGS = 8;
inline constexpr size_t CENTRAL_METHOD = 10;
inline constexpr size_t CENTRAL_TIME = 12;
inline constexpr size_t CENTRAL_DATE = 14;
inline constexpr size_t CENTRAL_CRC32 = 16;
inline constexpr size_t CENTRAL_COMPRESSED_SIZE = 20;
inline constexpr size_t CENTRAL_UNCOMPRESSED_SIZE = 24;
inline constexpr size_t CENTRAL_NAME_LENGTH = 28;
inline constexpr size_t CENTRAL_EXTRA_LENGTH = 30;
inline constexpr size_t CENTRAL_COMMENT_LENGTH = 32;
inline constexpr size_t CENTRAL_DISK_START = 34;
inline constexpr size_t CENTRAL_INTERNAL_ATTRIBUTES = 36;
inline constexpr size_t CENTRAL_EXTERNAL_ATTRIBUTES = 38;
inline constexpr size_t CENTRAL_LOCAL_OFFSET = 42;
inline constexpr size_t CENTRAL_RECORD_SIZE = 46;
static_assert(CENTRAL_LOCAL_OFFSET + 4 == CENTRAL_RECORD_SIZE);

// End of central directory record.
inline constexpr size_t END_DISK_NUMBER = 4;
inline constexpr size_t END_CENTRAL_DISK = 6;
inline constexpr size_t END_ENTRIES_ON_DISK = 8;
inline constexpr size_t END_ENTRIES_TOTAL = 10;
inline constexpr size_t END_CENTRAL_SIZE = 12;
inline constexpr size_t END_CENTRAL_OFFSET = 16;
inline constexpr size_t END_COMMENT_LENGTH = 20;
inline constexpr size_t END_RECORD_SIZE = 22;
inline constexpr size_t END_MAX_COMMENT = 0xFFFF;
static_assert(END_COMMENT_LENGTH + 2 == END_RECORD_SIZE);

// Zip64 end of central directory locator, and the Zip64 end record it points
// at (the fixed part; an extensible data sector may follow).
inline constexpr size_t ZIP64_LOCATOR_END_OFFSET = 8;
inline constexpr size_t ZIP64_LOCATOR_SIZE = 20;
inline constexpr size_t ZIP64_END_ENTRIES_TOTAL = 32;
inline constexpr size_t ZIP64_END_CENTRAL_SIZE = 40;
inline constexpr size_t ZIP64_END_CENTRAL_OFFSET = 48;
inline constexpr size_t ZIP64_END_MIN_SIZE = 56;

// Extra field blocks: a 2-byte id and a 2-byte length, then the data.  A
// 32-bit (16-bit) field holding all ones says its value is in the Zip64 block.
inline constexpr size_t ZIP_EXTRA_HEADER_SIZE = 4;
inline constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
inline constexpr uint32_t ZIP64_MARKER_32 = 0xFFFFFFFF;
inline constexpr uint16_t ZIP64_MARKER_16 = 0xFFFF;

// General purpose flag bits.
inline constexpr uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
inline constexpr uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;  // sizes follow the data
inline constexpr uint16_t ZIP_FLAG_UTF8 = 0x0800;
// The descriptor with its signature: signature, crc-32, two 32-bit sizes.
inline constexpr int32_t ZIP_DATA_DESCRIPTOR_SIZE = 16;

inline constexpr uint16_t ZIP_METHOD_STORED = 0;
inline constexpr uint16_t ZIP_METHOD_DEFLATED = 8;

// "Version needed": 1.0 for stored entries, 2.0 for deflated ones and folders.
inline constexpr uint16_t ZIP_VERSION_STORED = 10;
inline constexpr uint16_t ZIP_VERSION_DEFLATED = 20;

// The high byte of "version made by" names the host system; 3 is Unix, whose
// external attributes carry the file's st_mode in their high 16 bits.
inline constexpr uint8_t ZIP_HOST_UNIX = 3;
inline constexpr uint32_t UNIX_TYPE_MASK = 0170000;
inline constexpr uint32_t UNIX_TYPE_LINK = 0120000;
inline constexpr uint32_t UNIX_PERMISSION_MASK = 0777;
