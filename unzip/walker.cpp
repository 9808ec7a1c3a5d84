// The archive walker: the records of the ZIP archive in file order, from the
// first local header to the end record.  The central directory is never used
// to find anything; each local entry's data is taken to be as long as its
// header says.
#include "unzip/walker.h"

#include <cstring>

#include "format/zip_format.h"
#include "fs/files.h"
#include "inflate/stages.h"
#include "platform/strings.h"
#include "platform/types.h"
#include "platform/user.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "unzip/extract.h"
#include "unzip/extraction_reports.h"
#include "unzip/list_check.h"
#include "unzip/unix_modes.h"

namespace {

// Reads `size` bytes of a record; the file ending inside them is damage like
// any other short read of the archive.
void ReadRecord(uint8_t* buffer, uint16_t size) {
  ReadArchive(buffer, size);
}

// Reads the rest of a record whose signature the walk has read, into the
// place it has in `record` (`size` bytes, the signature's included), so that
// the format's offsets apply as they stand.
void ReadRecordAfterSignature(uint8_t* record, uint16_t size) {
  ReadRecord(record + ZIP_SIGNATURE_SIZE, static_cast<uint16_t>(size - ZIP_SIGNATURE_SIZE));
}

// The whole-archive check reads what the walk passes over, so that every
// byte it walks is counted; a count past the file's end ends in a short read.
void ReadOver(uint32_t count) {
  uint8_t piece[STAGE_PIECE];
  while (count != 0) {
    const uint16_t step = count < sizeof piece ? static_cast<uint16_t>(count) : sizeof piece;
    ReadArchive(piece, step);
    count -= step;
  }
}

// The run of the end record's check: the CRC-32 of the bytes walked over
// against the one the package was made with.  Anything else is damage, found
// before any extracted file is used.
void FinishArchiveCheck() {
  if (!sfx.archive_folding) return;
  sfx.archive_folding = 0;
  if (~sfx.archive_crc == ArchiveCrc()) return;
  NoteExitStatus(SFX_EXIT_DAMAGED);
  ReportFatal(MessageText(MSG_ZIP_DAMAGED));
}

// The run's treatment of a central record: the mode of the file it names.
void ApplyModeOfCentralEntry(const uint8_t* header, uint16_t name_length, int whole_name) {
  // Local headers carry no permission bits; a Unix entry's central record
  // is the only place that says which file is a program.
  if (whole_name) ApplyCentralMode(header, name_length);
}

}  // namespace

void SkipForward(uint32_t count) {
  if (sfx.archive_folding) {
    ReadOver(count);
    return;
  }
  // A seek offset is signed: a count of 2 GB or more goes in two steps, so
  // that a huge size never moves the walk backwards (and round in a loop).
  constexpr uint32_t kLargestStep = 0x7FFFFFFF;
  while (count != 0) {
    const uint32_t step = count < kLargestStep ? count : kLargestStep;
    FileSeek(sfx.archive_handle, static_cast<int32_t>(step), SEEK_FROM_CURRENT);
    count -= step;
  }
}

int RunExtraction() {
  InstallExtractionReports();
  sfx.extract_busy = 1;
  const int trap = Catch([] {
    plat::SetCursor(plat::LoadCursor(0, plat::IDC_WAIT));
    // Nothing is written before the central directory has been found to
    // agree with the local headers; --extract, which replaces files in a
    // folder of the user's, first checks the whole archive as well.
    CompareRecordsBeforeWriting(sfx.run_mode == RUN_EXTRACT ? ARCHIVE_FOLD : ARCHIVE_NO_FOLD);
    SeekToArchive(ARCHIVE_FOLD);
    sfx.known_folder[0] = '\0';
    ForgetEntryPaths();
    ArchiveWalker();
  });
  if (trap != 0 && sfx.output_handle != 0) {
    // The partly written file stays on disk; only the handle goes.  One
    // written beside an earlier file goes too, and the earlier file stays.
    FileClose(sfx.output_handle);
    sfx.output_handle = 0;
    DiscardOutputBeside();
  }
  sfx.archive_folding = 0;
  plat::SetCursor(plat::LoadCursor(0, plat::IDC_ARROW));
  sfx.extract_busy = 0;
  return trap;
}

void SeekToArchive(int fold) {
  const uint32_t start = StubLength();
  sfx.archive_folding = fold == ARCHIVE_FOLD && ArchiveCheck();
  sfx.archive_crc = 0xFFFFFFFF;
  // A failed seek gives -1, which a start of 0xFFFFFFFF would read as.
  const int32_t reached =
      FileSeek(sfx.archive_handle, static_cast<int32_t>(start), SEEK_FROM_START);
  if (reached == -1 || reached != static_cast<int32_t>(start))
    ReportFatal(MessageText(MSG_IO_ERROR));
}

void ArchiveWalker() {
  WalkArchive(HandleLocalEntry, ApplyModeOfCentralEntry);
}

void WalkArchive(void (*local_entry)(), CentralEntryStep central_entry) {
  for (;;) {
    uint8_t signature_bytes[ZIP_SIGNATURE_SIZE];
    ReadRecord(signature_bytes, ZIP_SIGNATURE_SIZE);
    const uint32_t signature = plat::GetLe32(signature_bytes);
    if (signature == ZIP_LOCAL_SIGNATURE) {
      local_entry();
    } else if (signature == ZIP_CENTRAL_SIGNATURE) {
      SkipCentralEntry(central_entry);
    } else if (signature == ZIP_END_SIGNATURE) {
      SkipEndRecord();
      FinishArchiveCheck();
      return;
    } else {
      NoteExitStatus(SFX_EXIT_DAMAGED);
      ReportFatal(MessageText(MSG_INVALID_HEADER));
    }
  }
}

void SkipCentralEntry(CentralEntryStep central_entry) {
  uint8_t header[CENTRAL_RECORD_SIZE] = {};
  ReadRecordAfterSignature(header, CENTRAL_RECORD_SIZE);
  int whole_name = ReadEntryName(plat::GetLe16(header + CENTRAL_NAME_LENGTH), sfx.entry_name);
  SkipForward(plat::GetLe16(header + CENTRAL_EXTRA_LENGTH));
  SkipForward(plat::GetLe16(header + CENTRAL_COMMENT_LENGTH));
  if (whole_name) {
    whole_name = NameForHost(plat::GetLe16(header + CENTRAL_FLAGS), header + CENTRAL_NAME_LENGTH,
                             sfx.entry_name);
  }
  const uint16_t name_length = plat::GetLe16(header + CENTRAL_NAME_LENGTH);
  if (central_entry) central_entry(header, name_length, whole_name);
}

void SkipEndRecord() {
  uint8_t record[END_RECORD_SIZE] = {};
  ReadRecordAfterSignature(record, END_RECORD_SIZE);
  SkipForward(plat::GetLe16(record + END_COMMENT_LENGTH));
}

int NameForHost(uint16_t flags, uint8_t* length_field, char* buffer) {
  const size_t length = std::strlen(buffer);
  if (length != plat::GetLe16(length_field)) return 1;
  if (!plat::StoredNameToHost(buffer, ENTRY_NAME_SIZE, (flags & ZIP_FLAG_UTF8) != 0)) return 0;
  plat::PutLe16(length_field, static_cast<uint16_t>(std::strlen(buffer)));
  return 1;
}

int ReadEntryName(uint16_t length, char* buffer) {
  constexpr uint16_t kKept = ENTRY_NAME_SIZE - 1;
  const uint16_t kept = length < kKept ? length : kKept;
  ReadRecord(reinterpret_cast<uint8_t*>(buffer), kept);
  buffer[kept] = '\0';
  // The rest of an overlong name is read, not sought over, so that a file
  // ending inside the name is still noticed.
  uint16_t rest = static_cast<uint16_t>(length - kept);
  while (rest != 0) {
    uint8_t dropped[256];
    const uint16_t piece = rest < sizeof dropped ? rest : sizeof dropped;
    ReadRecord(dropped, piece);
    rest = static_cast<uint16_t>(rest - piece);
  }
  return length == kept;
}
