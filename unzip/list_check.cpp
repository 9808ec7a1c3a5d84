// --list and --check: the archive walked as an extraction walks it, without
// writing anything.  The list names each entry as the extraction would make it
// (the same name rules, the same entries passed over); the check decodes every
// entry and compares its CRC, going on past a damaged entry so that every
// fault is reported once.
#include "unzip/list_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "format/windows_names.h"
#include "format/zip_format.h"
#include "fs/directories.h"
#include "fs/files.h"
#include "platform/printable_text.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "unzip/archive_tail.h"
#include "unzip/extract.h"
#include "unzip/extraction_reports.h"
#include "unzip/walker.h"

namespace {

// What the walk saw of one local header, for the comparison with its central
// record: the fields both records carry, as stored.
struct LocalRecord {
  char name[ENTRY_NAME_SIZE];
  uint16_t name_length;
  uint16_t flags;
  uint16_t method;
  uint32_t crc;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
};

struct Totals {
  uint32_t entries = 0;
  uint64_t bytes = 0;
  uint32_t faults = 0;
  uint32_t windows_refused = 0;     // names only the Windows stub refuses
  uint32_t centrals = 0;            // central records met so far
  int status = SFX_EXIT_COMPLETED;  // what the run would end with: the first stop
  bool stop_at_fault = false;       // before an extraction: the first fault ends the run
  std::vector<LocalRecord> locals;
};
Totals totals;

// A fault of the list or the check: one line, the program's own report, and
// the walk goes on.  The first one decides the status, as the run would stop
// there.
void ReportFault(const char* text, int status) {
  if (totals.stop_at_fault) {
    totals = Totals{};
    NoteExitStatus(status);
    ReportFatal(text);
  }
  plat::MessageBox(0, text, kProgramTitle, plat::MB_OK | plat::MB_ICONSTOP);
  ++totals.faults;
  if (totals.status == SFX_EXIT_COMPLETED) totals.status = status;
}

// Why the Windows stub would refuse the stored name in entry_name (which
// Linux makes as it stands), or nullptr: the Windows host's rule for every
// part between separators (format/windows_names.h), so that a package
// meant for both is known before it ships.
const char* WindowsRefusal() {
  const char* part = sfx.entry_name;
  for (const char* p = sfx.entry_name;; ++p) {
    if (*p != '\0' && *p != '/' && *p != '\\') continue;
    switch (WindowsPartFaultOf(part, static_cast<size_t>(p - part))) {
      case WINDOWS_PART_DEVICE:
        return "a device name on Windows";
      case WINDOWS_PART_TRAILING:
        return "a part ends in a dot or a blank, which Windows drops";
      case WINDOWS_PART_CHARACTER:
        return "a character Windows forbids in names";
      case WINDOWS_PART_PLAIN:
        break;
    }
    if (*p == '\0') return nullptr;
    part = p + 1;
  }
}

// A warning of the check: one line (none with --quiet), no fault, the status
// unchanged.
void ReportWarning(const char* text) {
  plat::MessageBox(0, text, kProgramTitle, plat::MB_OK);
}

// The data and its descriptor, passed over as the extraction passes them.
void SkipEntryData() {
  SkipForward(HeaderLong(LOCAL_COMPRESSED_SIZE));
  if (HeaderWord(LOCAL_FLAGS) & ZIP_FLAG_DATA_DESCRIPTOR) SkipForward(ZIP_DATA_DESCRIPTOR_SIZE);
}

// The name shown: ANSI, with the host's '/' between folders.
void ShownName(const char* name, char* shown) {
  plat::OemToAnsi(name, shown);
  for (char* p = shown; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
}

// The local header just read, kept for its central record.
void KeepLocalRecord() {
  LocalRecord kept{};
  std::memcpy(kept.name, sfx.entry_name, sizeof kept.name);
  kept.name_length = HeaderWord(LOCAL_NAME_LENGTH);
  kept.flags = HeaderWord(LOCAL_FLAGS);
  kept.method = HeaderWord(LOCAL_METHOD);
  kept.crc = HeaderLong(LOCAL_CRC32);
  kept.compressed_size = HeaderLong(LOCAL_COMPRESSED_SIZE);
  kept.uncompressed_size = HeaderLong(LOCAL_UNCOMPRESSED_SIZE);
  totals.locals.push_back(kept);
}

// The fields in which a central record differs from its local header, as
// "name, CRC"; empty when they agree.
void CentralDifferences(const LocalRecord& local, const uint8_t* header, uint16_t name_length,
                        char* out) {
  out[0] = '\0';
  auto add = [out](bool differs, const char* field) {
    if (!differs) return;
    if (out[0] != '\0') plat::lstrcat(out, ", ");
    plat::lstrcat(out, field);
  };
  add(name_length != local.name_length || std::strcmp(sfx.entry_name, local.name) != 0, "name");
  add(plat::GetLe16(header + CENTRAL_METHOD) != local.method, "method");
  add(plat::GetLe16(header + CENTRAL_FLAGS) != local.flags, "flags");
  // A header that leaves its CRC and sizes to a data descriptor may hold
  // zeros in their place.
  const bool deferred = (local.flags & ZIP_FLAG_DATA_DESCRIPTOR) != 0;
  add(plat::GetLe32(header + CENTRAL_CRC32) != local.crc && !(deferred && local.crc == 0), "CRC");
  add((plat::GetLe32(header + CENTRAL_COMPRESSED_SIZE) != local.compressed_size ||
       plat::GetLe32(header + CENTRAL_UNCOMPRESSED_SIZE) != local.uncompressed_size) &&
          !(deferred && local.compressed_size == 0 && local.uncompressed_size == 0),
      "sizes");
}

// Each central record against the local header in the same place of the
// order: the run reads only the local ones, so a difference is damage that
// the entries' own CRCs may not show (a changed name, a changed size).
void CompareCentralEntry(const uint8_t* header, uint16_t name_length, int /*whole_name*/) {
  const uint32_t index = totals.centrals++;
  char shown[ENTRY_NAME_SIZE];
  if (index >= totals.locals.size()) {
    ShownName(sfx.entry_name, shown);
    plat::wsprintf(sfx.message_scratch, "%s: a central record without a local header",
                   NameInMessage(shown));
    ReportFault(sfx.message_scratch, SFX_EXIT_DAMAGED);
    return;
  }
  const LocalRecord& local = totals.locals[index];
  char fields[64];
  CentralDifferences(local, header, name_length, fields);
  if (fields[0] == '\0') return;
  ShownName(local.name, shown);
  plat::wsprintf(sfx.message_scratch, "%s: the local header and the central record differ (%s)",
                 NameInMessage(shown), fields);
  ReportFault(sfx.message_scratch, SFX_EXIT_DAMAGED);
}

// After a walk that reached the end record: local headers without a
// central record.
void CompareRecordCounts() {
  if (totals.centrals >= totals.locals.size()) return;
  plat::wsprintf(sfx.message_scratch, "%u local headers, but only %u central records",
                 static_cast<unsigned>(totals.locals.size()),
                 static_cast<unsigned>(totals.centrals));
  ReportFault(sfx.message_scratch, SFX_EXIT_DAMAGED);
}

// True when a component between separators is longer than a folder takes.
bool HasOverlongComponent(const char* name) {
  size_t run = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    run = (*p == '/' || *p == '\\') ? 0 : run + 1;
    if (run > ENTRY_COMPONENT_MAX) return true;
  }
  return false;
}

// What the extraction would do with the entry just read.
struct Fate {
  const char* note;  // "" when it makes the file, else why not
  int status;        // the status a run stopping here ends with; 0 when it goes on
};

// entry_name becomes the name the extraction would make.
Fate EntryFate(int whole_name) {
  const size_t length = HeaderWord(LOCAL_NAME_LENGTH);
  if (IsFolderEntryName(sfx.entry_name, length)) return {"  (folder)", 0};
  if (length == 0) return {"  (empty name: cannot be made)", SFX_EXIT_CANT_CREATE};
  // A whole name that the host still refused is one flagged UTF-8 that is not.
  if (!whole_name && std::strlen(sfx.entry_name) == length &&
      (HeaderWord(LOCAL_FLAGS) & ZIP_FLAG_UTF8) != 0)
    return {"  (flagged UTF-8 but not valid UTF-8: cannot be made)", SFX_EXIT_CANT_CREATE};
  if (!whole_name || std::strlen(sfx.entry_name) != length)
    return {"  (name cannot be made)", SFX_EXIT_CANT_CREATE};
  if (HasOverlongComponent(sfx.entry_name))
    return {"  (a part of the name is too long: cannot be made)", SFX_EXIT_CANT_CREATE};
  if (!LfnSupported()) CleanEntryName();
  const int target = BuildTargetPath();
  if (target == TARGET_TOO_LONG) return {"  (name too long: cannot be made)", SFX_EXIT_CANT_CREATE};
  if (target == TARGET_PASS_OVER) return {"  (passed over: outside the folder)", 0};
  char earlier[ENTRY_NAME_SIZE];
  if (IsCaseTwin(earlier))
    return {"  (differs only by case from an earlier name: cannot be made)", SFX_EXIT_CANT_CREATE};
  const uint16_t method = HeaderWord(LOCAL_METHOD);
  if (method != ZIP_METHOD_STORED && method != ZIP_METHOD_DEFLATED)
    return {"  (unsupported method: the extraction stops here)", SFX_EXIT_DAMAGED};
  return {"", 0};
}

void ListLocalEntry() {
  const int whole_name = ReadLocalEntryHeader();
  KeepLocalRecord();
  const char* refusal = WindowsRefusal();
  const Fate fate = EntryFate(whole_name);
  if (fate.status != 0 && totals.status == SFX_EXIT_COMPLETED) totals.status = fate.status;
  char note[128];
  plat::lstrcpy(note, fate.note);
  if (fate.note[0] == '\0' && refusal != nullptr) {
    plat::wsprintf(note, "  (the Windows stub refuses it: %s)", refusal);
    ++totals.windows_refused;
  }
  char shown[ENTRY_NAME_SIZE];
  ShownName(sfx.entry_name, shown);
  const uint16_t date = HeaderWord(LOCAL_DATE);
  const uint16_t time = HeaderWord(LOCAL_TIME);
  const uint32_t size = HeaderLong(LOCAL_UNCOMPRESSED_SIZE);
  std::printf("%10lu  %04u-%02u-%02u %02u:%02u  %s%s\n", static_cast<unsigned long>(size),
              1980u + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11u,
              (time >> 5) & 0x3Fu, plat::PrintableText(shown).c_str(), note);
  ++totals.entries;
  totals.bytes += size;
  SkipEntryData();
}

// A name the run would refuse, reported by the check with the run's status.
// entry_name is left as stored.
void CheckEntryName(int whole_name) {
  char stored[ENTRY_NAME_SIZE];
  std::memcpy(stored, sfx.entry_name, sizeof stored);
  const char* refusal = WindowsRefusal();
  const Fate fate = EntryFate(whole_name);
  std::memcpy(sfx.entry_name, stored, sizeof stored);
  if (fate.status == 0 && fate.note[0] == '\0' && refusal != nullptr) {
    plat::wsprintf(sfx.message_scratch, "%s: warning: the Windows stub refuses this name (%s)",
                   NameInMessage(sfx.entry_name_ansi), refusal);
    ReportWarning(sfx.message_scratch);
    ++totals.windows_refused;
  }
  if (fate.status == 0) return;
  plat::wsprintf(sfx.message_scratch, "%s:%s", NameInMessage(sfx.entry_name_ansi), fate.note + 1);
  ReportFault(sfx.message_scratch, fate.status);
}

void CheckLocalEntry() {
  const int whole_name = ReadLocalEntryHeader();
  KeepLocalRecord();
  ShownName(sfx.entry_name, sfx.entry_name_ansi);
  ++totals.entries;
  if (IsFolderEntryName(sfx.entry_name, HeaderWord(LOCAL_NAME_LENGTH))) return;
  CheckEntryName(whole_name);
  PresetEntryStages();
  const int damaged = DecodeEntryData();
  if (damaged < 0) {
    plat::wsprintf(sfx.message_scratch, "%s: %s", NameInMessage(sfx.entry_name_ansi),
                   MessageText(MSG_UNSUPPORTED_METHOD));
    ReportFault(sfx.message_scratch, SFX_EXIT_DAMAGED);
  } else if (!EntryDataIntact(damaged)) {
    ReportFault(sfx.message_scratch, SFX_EXIT_DAMAGED);
  }
  SkipForward(sfx.compressed_left);
  if (HeaderWord(LOCAL_FLAGS) & ZIP_FLAG_DATA_DESCRIPTOR) SkipForward(ZIP_DATA_DESCRIPTOR_SIZE);
}

// The walk under the error trap: a fault that ends it (a record that is no
// record, a read past the end, the whole-archive check) has been reported and
// counts as one.  Central records are compared, never applied: a listing
// changes no file.  True when the walk reached the end record.
bool Walk(void (*local_entry)(), int fold) {
  totals = Totals{};
  ForgetEntryPaths();
  InstallExtractionReports();
  bool reached_end = true;
  if (Catch([local_entry, fold] {
        SeekToArchive(fold);
        WalkArchive(local_entry, CompareCentralEntry);
      }) != 0) {
    ++totals.faults;
    if (totals.status == SFX_EXIT_COMPLETED) totals.status = sfx.exit_status;
    reached_end = false;
  } else {
    CompareRecordCounts();
  }
  sfx.archive_folding = 0;
  return reached_end;
}

// Whether the package is signed, and a fault for any byte behind the
// archive that its certificate table does not account for.
void CheckTail() {
  const ArchiveTail tail = ExamineArchiveTail(TAIL_WITH_CHECKSUM);
  if (tail.is_signed)
    std::printf(
        "signed (the signature itself is not verified here): a certificate table of "
        "%lu bytes\n",
        static_cast<unsigned long>(tail.table_size));
  else
    std::printf("not signed\n");
  if (tail.checksum_wrong)
    ReportFault("the image checksum does not match the file", SFX_EXIT_DAMAGED);
  if (tail.fault != nullptr) {
    plat::wsprintf(sfx.message_scratch, tail.fault, static_cast<unsigned long>(tail.unaccounted));
    ReportFault(sfx.message_scratch, SFX_EXIT_DAMAGED);
  }
}

// The count of names the Windows stub refuses, for the last line; "" for none.
const char* WindowsRefusedNote() {
  static char note[80];
  note[0] = '\0';
  if (totals.windows_refused != 0)
    plat::wsprintf(note, " (%u names the Windows stub refuses)", totals.windows_refused);
  return note;
}

// The status the run would end with; a fault that named none is damage.
int WalkStatus() {
  if (totals.status != SFX_EXIT_COMPLETED) return totals.status;
  return totals.faults == 0 ? SFX_EXIT_COMPLETED : SFX_EXIT_DAMAGED;
}

// Whether a record's signature comes next, read without moving on and
// without counting the bytes into the whole-archive check.
bool AtRecordSignature() {
  const uint8_t folding = sfx.archive_folding;
  sfx.archive_folding = 0;
  uint8_t bytes[ZIP_SIGNATURE_SIZE];
  const bool read = FileRead(sfx.archive_handle, bytes, sizeof bytes) == sizeof bytes;
  if (read) FileSeek(sfx.archive_handle, -static_cast<int32_t>(sizeof bytes), SEEK_FROM_CURRENT);
  sfx.archive_folding = folding;
  if (!read) return false;
  const uint32_t signature = plat::GetLe32(bytes);
  return signature == ZIP_LOCAL_SIGNATURE || signature == ZIP_CENTRAL_SIGNATURE ||
         signature == ZIP_END_SIGNATURE;
}

// The local header kept and its data passed over.  A header that leaves the
// sizes to a data descriptor says 0 bytes of data: when no record follows
// those, the data was taken for the next record, and that is named as it is.
void CompareLocalEntry() {
  ReadLocalEntryHeader();
  KeepLocalRecord();
  const bool streamed = (HeaderWord(LOCAL_FLAGS) & ZIP_FLAG_DATA_DESCRIPTOR) &&
                        HeaderLong(LOCAL_COMPRESSED_SIZE) == 0;
  SkipEntryData();
  if (!streamed || AtRecordSignature()) return;
  char shown[ENTRY_NAME_SIZE];
  ShownName(sfx.entry_name, shown);
  plat::wsprintf(sfx.message_scratch, kStreamedEntryText, NameInMessage(shown));
  ReportFault(sfx.message_scratch, SFX_EXIT_DAMAGED);
}

}  // namespace

void CompareRecordsBeforeWriting(int fold) {
  totals = Totals{};
  totals.stop_at_fault = true;
  SeekToArchive(fold);
  WalkArchive(CompareLocalEntry, CompareCentralEntry);
  CompareRecordCounts();
  sfx.archive_folding = 0;
  totals = Totals{};
}

int ListEntries() {
  std::printf("    Length  Date       Time   Name\n");
  Walk(ListLocalEntry, ARCHIVE_FOLD);
  std::printf("%10llu  %u entries%s\n", static_cast<unsigned long long>(totals.bytes),
              totals.entries, WindowsRefusedNote());
  std::fflush(stdout);
  return WalkStatus();
}

int CheckEntries() {
  sfx.check_only = 1;
  if (Walk(CheckLocalEntry, ARCHIVE_FOLD)) CheckTail();
  sfx.check_only = 0;
  if (totals.faults == 0)
    std::printf("%u entries checked: the package is intact%s\n", totals.entries,
                WindowsRefusedNote());
  else
    std::printf("%u entries checked: %u faults\n", totals.entries, totals.faults);
  std::fflush(stdout);
  return WalkStatus();
}
