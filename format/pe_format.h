// The few fields of a Windows executable's header that signing it rewrites:
// the image checksum and the security directory entry, which gives the file
// offset and size of the certificate table appended behind everything else.
// The stub's CRC-32 leaves these fields out, so that a package still checks
// itself once it is signed; the stub and the packaging tool find them with
// the one function below, so both count the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/le_bytes.h"

inline constexpr size_t PE_NEW_HEADER_POINTER = 0x3C;  // in the DOS header
inline constexpr size_t PE_SIGNATURE_SIZE = 4;         // "PE\0\0"
inline constexpr size_t PE_FILE_HEADER_SIZE = 20;      // the COFF header behind it
inline constexpr size_t PE_OPTIONAL_MAGIC = 0;         // 0x10B PE32, 0x20B PE32+
inline constexpr size_t PE_OPTIONAL_CHECKSUM = 64;
inline constexpr size_t PE_OPTIONAL_DIRECTORIES_32 = 96;  // after NumberOfRvaAndSizes
inline constexpr size_t PE_OPTIONAL_DIRECTORIES_64 = 112;
inline constexpr size_t PE_OPTIONAL_DIRECTORY_COUNT_32 = 92;
inline constexpr size_t PE_OPTIONAL_DIRECTORY_COUNT_64 = 108;
inline constexpr size_t PE_DIRECTORY_SECURITY = 4;  // the fifth entry
inline constexpr size_t PE_DIRECTORY_SIZE = 8;      // address (a file offset here) and size
inline constexpr uint16_t PE_MAGIC_32 = 0x10B;
inline constexpr uint16_t PE_MAGIC_64 = 0x20B;
inline constexpr size_t PE_CHECKSUM_SIZE = 4;

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the signature.
inline constexpr size_t PE_CERT_LENGTH = 0;
inline constexpr size_t PE_CERT_REVISION = 4;
inline constexpr size_t PE_CERT_TYPE = 6;
inline constexpr size_t PE_CERT_HEADER_SIZE = 8;
inline constexpr uint16_t PE_CERT_REVISION_2 = 0x0200;
inline constexpr uint16_t PE_CERT_TYPE_PKCS7 = 0x0002;
inline constexpr uint32_t PE_CERT_ALIGNMENT = 8;  // each entry starts 8-aligned

// Where the signing fields lie in the file; both 0 when `head` (the file's
// first `length` bytes) holds no Windows image header.
struct PeSigningFields {
  size_t checksum_at = 0;  // the 4-byte image checksum
  size_t security_at = 0;  // the 8-byte security directory entry
};

template <FormatByte Byte>
inline constexpr PeSigningFields FindPeSigningFields(const Byte* head, size_t length) {
  if (length < PE_NEW_HEADER_POINTER + 4 || head[0] != 'M' || head[1] != 'Z') return {};
  const size_t pe = GetLe32(head + PE_NEW_HEADER_POINTER);
  const size_t optional = pe + PE_SIGNATURE_SIZE + PE_FILE_HEADER_SIZE;
  if (pe > length || length - pe < PE_SIGNATURE_SIZE + PE_FILE_HEADER_SIZE + 2) return {};
  if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return {};
  const uint16_t magic = GetLe16(head + optional + PE_OPTIONAL_MAGIC);
  if (magic != PE_MAGIC_32 && magic != PE_MAGIC_64) return {};
  const bool wide = magic == PE_MAGIC_64;
  const size_t count_at =
      optional + (wide ? PE_OPTIONAL_DIRECTORY_COUNT_64 : PE_OPTIONAL_DIRECTORY_COUNT_32);
  const size_t security_at = optional +
                             (wide ? PE_OPTIONAL_DIRECTORIES_64 : PE_OPTIONAL_DIRECTORIES_32) +
                             PE_DIRECTORY_SECURITY * PE_DIRECTORY_SIZE;
  if (security_at + PE_DIRECTORY_SIZE > length) return {};
  if (GetLe32(head + count_at) <= PE_DIRECTORY_SECURITY) return {};
  return {optional + PE_OPTIONAL_CHECKSUM, security_at};
}
