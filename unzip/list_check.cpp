// --list and --check: the archive walked as an extraction walks it, without
// writing anything.  The list names each entry as the extraction would make it
// (the same name rules, the same entries passed over); the check decodes every
// entry and compares its CRC, going on past a damaged entry so that every
// fault is reported once.
#include "unzip/list_check.h"

#include <cstdio>
#include <cstring>

#include "format/zip_format.h"
#include "fs/directories.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "unzip/extract.h"
#include "unzip/extraction_reports.h"
#include "unzip/walker.h"

namespace {

struct Totals {
  uint32_t entries = 0;
  uint64_t bytes = 0;
  uint32_t faults = 0;
};
Totals totals;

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

// What the extraction would do with the entry just read: "" when it makes the
// file, else why it does not.  entry_name becomes the name it would make.
const char* EntryFate(int whole_name) {
  const size_t length = HeaderWord(LOCAL_NAME_LENGTH);
  if (IsFolderEntryName(sfx.entry_name, length)) return "  (folder)";
  if (!whole_name || std::strlen(sfx.entry_name) != length) return "  (name cannot be made)";
  if (!LfnSupported()) CleanEntryName();
  const int target = BuildTargetPath();
  if (target == TARGET_TOO_LONG) return "  (name too long: cannot be made)";
  if (target == TARGET_PASS_OVER) return "  (passed over: outside the folder)";
  const uint16_t method = HeaderWord(LOCAL_METHOD);
  if (method != ZIP_METHOD_STORED && method != ZIP_METHOD_DEFLATED)
    return "  (unsupported method: the extraction stops here)";
  return "";
}

void ListLocalEntry() {
  const int whole_name = ReadLocalEntryHeader();
  const char* fate = EntryFate(whole_name);
  char shown[ENTRY_NAME_SIZE];
  ShownName(sfx.entry_name, shown);
  const uint16_t date = HeaderWord(LOCAL_DATE);
  const uint16_t time = HeaderWord(LOCAL_TIME);
  const uint32_t size = HeaderLong(LOCAL_UNCOMPRESSED_SIZE);
  std::printf("%10lu  %04u-%02u-%02u %02u:%02u  %s%s\n", static_cast<unsigned long>(size),
              1980u + (date >> 9), (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11u,
              (time >> 5) & 0x3Fu, shown, fate);
  ++totals.entries;
  totals.bytes += size;
  SkipEntryData();
}

// A fault of the check: one line, the program's own report, and the walk goes on.
void ReportFault(const char* text) {
  plat::MessageBox(0, text, kProgramTitle, plat::MB_OK | plat::MB_ICONSTOP);
  ++totals.faults;
}

void CheckLocalEntry() {
  ReadLocalEntryHeader();
  ShownName(sfx.entry_name, sfx.entry_name_ansi);
  ++totals.entries;
  if (IsFolderEntryName(sfx.entry_name, HeaderWord(LOCAL_NAME_LENGTH))) return;
  PresetEntryStages();
  const int damaged = DecodeEntryData();
  if (damaged < 0) {
    plat::wsprintf(sfx.message_scratch, "%s: %s", sfx.entry_name_ansi,
                   MessageText(MSG_UNSUPPORTED_METHOD));
    ReportFault(sfx.message_scratch);
  } else if (!EntryDataIntact(damaged)) {
    ReportFault(sfx.message_scratch);
  }
  SkipForward(sfx.compressed_left);
  if (HeaderWord(LOCAL_FLAGS) & ZIP_FLAG_DATA_DESCRIPTOR) SkipForward(ZIP_DATA_DESCRIPTOR_SIZE);
}

// The walk under the error trap: a fault that ends it (a record that is no
// record, a read past the end) has been reported and counts as one.
void Walk(void (*local_entry)()) {
  totals = Totals{};
  InstallExtractionReports();
  if (Catch([local_entry] {
        SeekToArchive();
        WalkArchive(local_entry);
      }) != 0) {
    ++totals.faults;
  }
}

}  // namespace

int ListEntries() {
  std::printf("    Length  Date       Time   Name\n");
  Walk(ListLocalEntry);
  std::printf("%10llu  %u entries\n", static_cast<unsigned long long>(totals.bytes),
              totals.entries);
  std::fflush(stdout);
  return totals.faults == 0 ? SFX_EXIT_COMPLETED : SFX_EXIT_DAMAGED;
}

int CheckEntries() {
  sfx.check_only = 1;
  Walk(CheckLocalEntry);
  sfx.check_only = 0;
  if (totals.faults == 0)
    std::printf("%u entries checked: the package is intact\n", totals.entries);
  else
    std::printf("%u entries checked: %u faults\n", totals.entries, totals.faults);
  std::fflush(stdout);
  return totals.faults == 0 ? SFX_EXIT_COMPLETED : SFX_EXIT_DAMAGED;
}
