// The two integrity checks of start-up: the CRC-32 over the stub and its
// ConfigBlock, and the ZIP end record where the SfxRecord says it starts,
// with nothing behind it but a signature's certificate table.
//
// The stub is far larger than one 16-bit read, so it is read in pieces: a
// first pass finds the record's signature (the first occurrence counts), a
// second runs the CRC with the record's stub_crc field taken as zero.  The
// fields that signing a Windows image rewrites (its checksum and security
// directory entry) are taken as zero too, so a signed package checks itself.
#include <cstring>

#include "format/pe_format.h"
#include "format/zip_format.h"
#include "fs/files.h"
#include "inflate/crc32.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "startup/locked_block.h"
#include "startup/startup.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "unzip/archive_tail.h"

namespace {

constexpr uint32_t kPiece = 32768;
constexpr uint32_t kOverlap = SFX_SIGNATURE_SIZE - 1;  // a match may straddle pieces
constexpr uint32_t kNotFound = 0xFFFFFFFF;
constexpr uint16_t kEndRecordLow = 0x4B50;   // "PK"
constexpr uint16_t kEndRecordHigh = 0x0605;  // 5, 6

void ReadExactly(uint8_t* buffer, uint32_t count) {
  if (FileRead(sfx.archive_handle, buffer, static_cast<uint16_t>(count)) !=
      static_cast<int32_t>(count)) {
    ReportBadHeader();
  }
}

void RewindSelf() {
  if (FileSeek(sfx.archive_handle, 0, SEEK_FROM_START) != 0) ReportBadHeader();
}

// The file offset of the first occurrence of the 8 signature bytes within the
// first `length` bytes, or kNotFound.
uint32_t FindSignature(uint8_t* buffer, const uint8_t* signature, uint32_t length) {
  RewindSelf();
  uint32_t kept = 0;  // bytes carried over from the end of the previous piece
  for (uint32_t done = 0; done < length;) {
    uint32_t count = length - done < kPiece ? length - done : kPiece;
    ReadExactly(buffer + kept, count);
    uint32_t have = kept + count;
    uint32_t base = done - kept;  // file offset of buffer[0]
    for (uint32_t i = 0; i + SFX_SIGNATURE_SIZE <= have; ++i) {
      if (buffer[i] == signature[0] &&
          std::memcmp(buffer + i, signature, SFX_SIGNATURE_SIZE) == 0) {
        return base + i;
      }
    }
    kept = have < kOverlap ? have : kOverlap;
    std::memmove(buffer, buffer + have - kept, kept);
    done += count;
  }
  return kNotFound;
}

// A span of the file that the CRC takes as zero bytes.
struct LeftOut {
  uint32_t at;
  uint32_t size;
};

// The spans left out: the stub_crc field at crc_field and, in a Windows
// image, the two fields signing rewrites.
struct LeftOutFields {
  LeftOut spans[3];
  int count;
};

LeftOutFields FieldsLeftOut(uint8_t* buffer, uint32_t length, uint32_t crc_field) {
  LeftOutFields fields{{{crc_field, 4}}, 1};
  RewindSelf();
  const uint32_t head = length < kPiece ? length : kPiece;
  ReadExactly(buffer, head);
  const PeSigningFields pe = FindPeSigningFields(buffer, head);
  if (pe.checksum_at != 0) {
    fields.spans[fields.count++] = {static_cast<uint32_t>(pe.checksum_at), PE_CHECKSUM_SIZE};
    fields.spans[fields.count++] = {static_cast<uint32_t>(pe.security_at), PE_DIRECTORY_SIZE};
  }
  return fields;
}

void ZeroLeftOut(uint8_t* buffer, uint32_t done, uint32_t count, const LeftOutFields& fields) {
  for (int i = 0; i < fields.count; ++i) {
    const LeftOut& span = fields.spans[i];
    for (uint32_t at = span.at; at < span.at + span.size; ++at) {
      if (at >= done && at < done + count) buffer[at - done] = 0;
    }
  }
}

// The CRC-32 of the first `length` bytes with the spans left out zeroed.
uint32_t StubCrcOf(uint8_t* buffer, uint32_t length, const LeftOutFields& fields) {
  RewindSelf();
  sfx.running_crc = 0xFFFFFFFF;
  for (uint32_t done = 0; done < length;) {
    uint32_t count = length - done < kPiece ? length - done : kPiece;
    ReadExactly(buffer, count);
    ZeroLeftOut(buffer, done, count, fields);
    UpdateCrc(buffer, count);
    done += count;
  }
  sfx.running_crc = ~sfx.running_crc;  // left there: the stub's CRC
  return sfx.running_crc;
}

}  // namespace

int VerifyStub(const uint8_t* record, uint32_t stub_crc, uint32_t stub_length) {
  // Fewer bytes than the signature cannot hold the record; a length past the
  // end of the file fails as a short read.
  if (stub_length < SFX_SIGNATURE_SIZE) ReportBadHeader();
  LockedBlock block(plat::GMEM_MOVEABLE | plat::GMEM_ZEROINIT, kPiece + kOverlap);
  if (block.bytes() == nullptr) ReportBadHeader();
  uint8_t signature[SFX_SIGNATURE_SIZE];
  std::memcpy(signature, record, SFX_SIGNATURE_SIZE);
  uint32_t place = FindSignature(block.bytes(), signature, stub_length);
  if (place == kNotFound) ReportBadHeader();
  const LeftOutFields left_out =
      FieldsLeftOut(block.bytes(), stub_length, static_cast<uint32_t>(place + SFXREC_STUB_CRC));
  if (StubCrcOf(block.bytes(), stub_length, left_out) != stub_crc) {
    ReportBadHeader();
  }
  return 0;
}

namespace {

// Behind the end record and its comment the file holds nothing but what
// signing a Windows image appends: anything else (a second archive, which
// other zip tools would read instead) means the file was changed after it
// was made.  The check reports it in detail, so only the other modes stop.
bool NothingUnaccountedBehind(uint32_t eocd) {
  uint8_t record[END_RECORD_SIZE - ZIP_SIGNATURE_SIZE];
  if (FileRead(sfx.archive_handle, record, sizeof record) != sizeof record) return false;
  const uint32_t archive_end =
      eocd + END_RECORD_SIZE + plat::GetLe16(record + END_COMMENT_LENGTH - ZIP_SIGNATURE_SIZE);
  const int32_t file_end = FileSeek(sfx.archive_handle, 0, SEEK_FROM_END);
  if (file_end < 0 || archive_end > static_cast<uint32_t>(file_end) ||
      FileSeek(sfx.archive_handle, static_cast<int32_t>(archive_end), SEEK_FROM_START) !=
          static_cast<int32_t>(archive_end)) {
    return false;
  }
  return ExamineArchiveTail(TAIL_WITHOUT_CHECKSUM).fault == nullptr;
}

}  // namespace

void CheckEndRecord() {
  uint32_t eocd = EocdOffset();
  if (eocd == 0) return;
  uint8_t bytes[4];
  // Offsets beyond the signed seek range cannot be reached; refused here so
  // that a wrapped offset is never mistaken for a successful seek.
  bool found = eocd <= 0x7FFFFFFF &&
               FileSeek(sfx.archive_handle, static_cast<int32_t>(eocd), SEEK_FROM_START) ==
                   static_cast<int32_t>(eocd) &&
               FileRead(sfx.archive_handle, bytes, sizeof bytes) == 4 &&
               plat::GetLe16(bytes) == kEndRecordLow && plat::GetLe16(bytes + 2) == kEndRecordHigh;
  if (found && sfx.run_mode != RUN_CHECK) found = NothingUnaccountedBehind(eocd);
  if (!found) {
    NoteExitStatus(SFX_EXIT_DAMAGED);
    ReportFatal(MessageText(MSG_ZIP_DAMAGED));
  }
}
