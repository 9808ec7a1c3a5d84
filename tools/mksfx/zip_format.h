// The ZIP records the tool reads and writes: signatures, sizes and field
// offsets (counted from each record's first byte, signature included).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mksfx::zip {

inline constexpr uint32_t kLocalSig = 0x04034B50;
inline constexpr uint32_t kCentralSig = 0x02014B50;
inline constexpr uint32_t kEndSig = 0x06054B50;
inline constexpr uint32_t kZip64EndSig = 0x06064B50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064B50;
inline constexpr uint32_t kDescriptorSig = 0x08074B50;

// Local file header.
inline constexpr size_t kLocalSize = 30;
inline constexpr size_t LH_VERSION_NEEDED = 4;
inline constexpr size_t LH_FLAGS = 6;
inline constexpr size_t LH_METHOD = 8;
inline constexpr size_t LH_TIME = 10;
inline constexpr size_t LH_DATE = 12;
inline constexpr size_t LH_CRC = 14;
inline constexpr size_t LH_COMPRESSED = 18;
inline constexpr size_t LH_UNCOMPRESSED = 22;
inline constexpr size_t LH_NAME_LENGTH = 26;
inline constexpr size_t LH_EXTRA_LENGTH = 28;

// Central file header.
inline constexpr size_t kCentralSize = 46;
inline constexpr size_t CH_VERSION_MADE_BY = 4;
inline constexpr size_t CH_VERSION_NEEDED = 6;
inline constexpr size_t CH_FLAGS = 8;
inline constexpr size_t CH_METHOD = 10;
inline constexpr size_t CH_TIME = 12;
inline constexpr size_t CH_DATE = 14;
inline constexpr size_t CH_CRC = 16;
inline constexpr size_t CH_COMPRESSED = 20;
inline constexpr size_t CH_UNCOMPRESSED = 24;
inline constexpr size_t CH_NAME_LENGTH = 28;
inline constexpr size_t CH_EXTRA_LENGTH = 30;
inline constexpr size_t CH_COMMENT_LENGTH = 32;
inline constexpr size_t CH_DISK_START = 34;
inline constexpr size_t CH_INTERNAL_ATTR = 36;
inline constexpr size_t CH_EXTERNAL_ATTR = 38;
inline constexpr size_t CH_LOCAL_OFFSET = 42;

// End of central directory record.
inline constexpr size_t kEndSize = 22;
inline constexpr size_t ER_DISK = 4;
inline constexpr size_t ER_CD_DISK = 6;
inline constexpr size_t ER_DISK_ENTRIES = 8;
inline constexpr size_t ER_TOTAL_ENTRIES = 10;
inline constexpr size_t ER_CD_SIZE = 12;
inline constexpr size_t ER_CD_OFFSET = 16;
inline constexpr size_t ER_COMMENT_LENGTH = 20;
inline constexpr size_t kMaxComment = 0xFFFF;

// Zip64 end of central directory locator and record.
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr size_t Z64L_RECORD_OFFSET = 8;
inline constexpr size_t kZip64EndMinSize = 56;
inline constexpr size_t Z64E_TOTAL_ENTRIES = 32;
inline constexpr size_t Z64E_CD_SIZE = 40;
inline constexpr size_t Z64E_CD_OFFSET = 48;

// Extra field blocks: a 2-byte id and a 2-byte length, then the data.
inline constexpr size_t kExtraHeaderSize = 4;
inline constexpr uint16_t kZip64ExtraId = 0x0001;

inline constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;

// General purpose flag bits.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8 = 0x0800;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;

inline constexpr uint16_t kMadeByUnix = 3 << 8;
inline constexpr uint16_t kVersionStored = 10;
inline constexpr uint16_t kVersionDeflated = 20;

// The longest name the stub's 262-byte name buffer takes.
inline constexpr size_t kMaxEntryName = 261;

}  // namespace mksfx::zip
