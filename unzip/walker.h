// The archive walker: one extraction run over the ZIP records from stub_length on.
#pragma once

#include <cstdint>

// 0 when the walk reached the end record; 1 the user stopped at a prompt; 2 an
// error was reported or the user aborted.
int RunExtraction();
// Reads records from the current position of archive_handle until the end
// record; every failure leaves through the error trap.
void ArchiveWalker();
// What a walk does with a central record once it is read (the whole record
// in `header`, its name in entry_name, `whole_name` 0 when the name was cut).
using CentralEntryStep = void (*)(const uint8_t* header, uint16_t name_length, int whole_name);
// The same walk with another treatment of each entry (listing, checking):
// `local_entry` is called behind each local header signature and must leave
// archive_handle at the next record; `central_entry` (may be null) after each
// central record.  When the walk runs the whole-archive check, a package that
// differs from what was made is reported at its end record (message 40).
void WalkArchive(void (*local_entry)(), CentralEntryStep central_entry);
// archive_handle to the archive's first record, at stub_length; message 38 when
// the seek fails.  ARCHIVE_FOLD runs the whole-archive check over the walk that
// follows, when the package carries one; ARCHIVE_NO_FOLD does not
// read what it passes over.
inline constexpr int ARCHIVE_NO_FOLD = 0;
inline constexpr int ARCHIVE_FOLD = 1;
void SeekToArchive(int fold);
// One record each, its signature already read.
void SkipCentralEntry(CentralEntryStep central_entry);
void SkipEndRecord();
// Reads `length` name bytes from archive_handle and terminates them.  A name
// longer than the 261 characters `buffer` holds keeps its first 261 bytes and
// gives 0 (the rest is read and dropped); a whole name gives 1.
int ReadEntryName(uint16_t length, char* buffer);
// The whole name just read into `buffer` made the host's name
// (plat::StoredNameToHost) by the record's general purpose `flags`; the
// record's name length field at `length_field` follows it, so the checks
// that compare the two still find a name cut short by a zero byte (such a
// name is left alone).  0 when the host's form does not fit, else 1.
int NameForHost(uint16_t flags, uint8_t* length_field, char* buffer);
// Moves archive_handle forward by `count` bytes (the full 32 bits); the
// position reached is not examined.  Under the whole-archive check the bytes
// are read and counted, and the file ending inside them is damage.
void SkipForward(uint32_t count);
