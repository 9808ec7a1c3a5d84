// What lies behind the archive's end record: nothing, or the certificate
// table of an Authenticode signature exactly as the image's security
// directory describes it.  Anything else there (such as a second archive
// hidden in a signature's padding, which other zip tools would read) is
// damage to the check.
#pragma once

#include <cstdint>

struct ArchiveTail {
  bool is_signed;        // the security directory names a certificate table
  uint32_t table_size;   // its size in bytes
  bool checksum_wrong;   // signed, and the image checksum differs from the file's
  const char* fault;     // nullptr when every byte behind the archive is accounted for,
                         // else the fault's text, formatting `unaccounted` (%lu)
  uint32_t unaccounted;  // with a fault: the bytes it concerns
};

enum TailChecksum { TAIL_WITH_CHECKSUM, TAIL_WITHOUT_CHECKSUM };

// archive_handle stands right behind the end record and its comment.  With
// TAIL_WITH_CHECKSUM a signed file is read whole (the image checksum covers
// it); else checksum_wrong stays false.  Leaves archive_handle at an
// unspecified place.
ArchiveTail ExamineArchiveTail(TailChecksum checksum);
