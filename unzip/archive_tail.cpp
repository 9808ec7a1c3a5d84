// The bytes behind the archive, for the package check and start-up.  Signing a Windows
// image appends its certificate table as the last thing in the file: zero
// bytes up to the next multiple of 8, then WIN_CERTIFICATE entries, each a
// DER-encoded signature and at most 7 zero bytes to the next multiple of 8,
// filling the size the security directory gives.  Those bytes are accounted
// for; every other byte behind the end record is not.
#include "unzip/archive_tail.h"

#include "format/pe_format.h"
#include "fs/files.h"
#include "platform/types.h"
#include "state/sfx_state.h"

namespace {

constexpr uint32_t kHeadSize = 4096;  // the image's headers lie well inside it
constexpr uint8_t kDerSequence = 0x30;

const char kBehindText[] = "%lu bytes behind the archive that no certificate table accounts for";
const char kTableText[] =
    "the certificate table (%lu bytes) is not as the security directory describes it";

uint32_t RoundUp8(uint32_t n) {
  return (n + PE_CERT_ALIGNMENT - 1) & ~(PE_CERT_ALIGNMENT - 1);
}

bool ReadAt(uint32_t at, uint8_t* buffer, uint16_t count) {
  return at <= 0x7FFFFFFF &&
         FileSeek(sfx.archive_handle, static_cast<int32_t>(at), SEEK_FROM_START) ==
             static_cast<int32_t>(at) &&
         FileRead(sfx.archive_handle, buffer, count) == count;
}

// `count` bytes from `at` are all zero.
bool ZeroBytes(uint32_t at, uint32_t count) {
  uint8_t piece[64];
  while (count != 0) {
    const uint16_t n = static_cast<uint16_t>(count < sizeof piece ? count : sizeof piece);
    if (!ReadAt(at, piece, n)) return false;
    for (uint16_t i = 0; i < n; ++i) {
      if (piece[i] != 0) return false;
    }
    at += n;
    count -= n;
  }
  return true;
}

// The length of the DER value that starts at `at` (its tag and length
// bytes included), 0 when it is no DER sequence.
uint32_t DerLength(uint32_t at) {
  uint8_t head[6];
  if (!ReadAt(at, head, sizeof head) || head[0] != kDerSequence) return 0;
  if ((head[1] & 0x80) == 0) return 2u + head[1];
  const uint32_t digits = head[1] & 0x7Fu;
  if (digits == 0 || digits > 4) return 0;
  uint32_t length = 0;
  for (uint32_t i = 0; i < digits; ++i) length = (length << 8) | head[2 + i];
  return length > 0xFFFFFFFFu - 2 - digits ? 0 : 2 + digits + length;
}

// The entries fill [table, end) exactly, each with nothing but zero padding
// behind its signature.
bool CertificateEntriesFill(uint32_t table, uint32_t end) {
  for (uint32_t at = table; at != end;) {
    uint8_t header[PE_CERT_HEADER_SIZE];
    if (end - at < PE_CERT_HEADER_SIZE || !ReadAt(at, header, sizeof header)) return false;
    const uint32_t length = GetLe32(header + PE_CERT_LENGTH);
    if (GetLe16(header + PE_CERT_REVISION) != PE_CERT_REVISION_2 ||
        GetLe16(header + PE_CERT_TYPE) != PE_CERT_TYPE_PKCS7 || length <= PE_CERT_HEADER_SIZE ||
        length > end - at || RoundUp8(length) > end - at) {
      return false;
    }
    const uint32_t signature = DerLength(at + PE_CERT_HEADER_SIZE);
    const uint32_t used = PE_CERT_HEADER_SIZE + signature;
    if (signature == 0 || used > length || RoundUp8(used) != RoundUp8(length) ||
        !ZeroBytes(at + used, RoundUp8(length) - used)) {
      return false;
    }
    at += RoundUp8(length);
  }
  return true;
}

// The image checksum as the loader's tools compute it: the file's 16-bit
// words summed with the carries folded back, the checksum field taken as
// zero, plus the file's length.
uint32_t ImageChecksum(uint32_t file_end, uint32_t checksum_at, uint8_t* buffer) {
  uint32_t sum = 0;
  for (uint32_t at = 0; at < file_end;) {
    const uint16_t n = static_cast<uint16_t>(file_end - at < kHeadSize ? file_end - at : kHeadSize);
    if (!ReadAt(at, buffer, n)) return 0;
    for (uint16_t i = 0; i < n; i += 2) {
      const uint32_t offset = at + i;
      uint32_t word = buffer[i] | (i + 1 < n ? buffer[i + 1] << 8 : 0u);
      if (offset >= checksum_at && offset < checksum_at + PE_CHECKSUM_SIZE) word = 0;
      sum += word;
      sum = (sum & 0xFFFF) + (sum >> 16);
    }
    at += n;
  }
  return ((sum & 0xFFFF) + (sum >> 16)) + file_end;
}

}  // namespace

ArchiveTail ExamineArchiveTail(TailChecksum with_checksum) {
  ArchiveTail tail{false, 0, false, nullptr, 0};
  const int32_t start = FileSeek(sfx.archive_handle, 0, SEEK_FROM_CURRENT);
  const int32_t end = FileSeek(sfx.archive_handle, 0, SEEK_FROM_END);
  if (start < 0 || end < start) return tail;
  const uint32_t archive_end = static_cast<uint32_t>(start);
  const uint32_t file_end = static_cast<uint32_t>(end);
  uint8_t head[kHeadSize];
  const uint16_t head_size = static_cast<uint16_t>(file_end < kHeadSize ? file_end : kHeadSize);
  const PeSigningFields pe =
      ReadAt(0, head, head_size) ? FindPeSigningFields(head, head_size) : PeSigningFields{};
  const uint32_t checksum = pe.checksum_at != 0 ? GetLe32(head + pe.checksum_at) : 0;
  const uint32_t table = pe.checksum_at != 0 ? GetLe32(head + pe.security_at) : 0;
  const uint32_t size = pe.checksum_at != 0 ? GetLe32(head + pe.security_at + 4) : 0;
  // Signing sets the checksum, so in a signed file a byte changed anywhere
  // (also in the fields the stub's CRC and the signature leave out) shows.
  // Unsigned, it may be the linker's, left behind when the file was made.
  tail.checksum_wrong =
      with_checksum == TAIL_WITH_CHECKSUM && (table != 0 || size != 0) && checksum != 0 &&
      ImageChecksum(file_end, static_cast<uint32_t>(pe.checksum_at), head) != checksum;
  if (table == 0 && size == 0) {
    if (file_end != archive_end) {
      tail.fault = kBehindText;
      tail.unaccounted = file_end - archive_end;
    }
    return tail;
  }
  tail.is_signed = true;
  tail.table_size = size;
  // The table starts at the first multiple of 8 behind the archive, after
  // zero bytes only, and ends the file.
  if (table < archive_end || table != RoundUp8(archive_end) || size > file_end - table ||
      table + size != file_end || !ZeroBytes(archive_end, table - archive_end)) {
    tail.fault = kBehindText;
    tail.unaccounted = file_end - archive_end;
  } else if (!CertificateEntriesFill(table, file_end)) {
    tail.fault = kTableText;
    tail.unaccounted = size;
  }
  return tail;
}
