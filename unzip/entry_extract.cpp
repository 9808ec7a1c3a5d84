// Entry extraction: one local entry from its header to a closed, stamped file
// under target_folder (or passed over), leaving archive_handle at the next
// record.  Every failure goes through ReportFatal to the run's error trap.
#include <cstring>

#include "format/zip_format.h"
#include "fs/directories.h"
#include "fs/files.h"
#include "inflate/inflate.h"
#include "inflate/stages.h"
#include "platform/file_in_use.h"
#include "platform/strings.h"
#include "platform/types.h"
#include "platform/user.h"
#include "state/exit_status.h"
#include "state/sfx_state.h"
#include "trap/error_trap.h"
#include "trap/message_table.h"
#include "unzip/extract.h"
#include "unzip/extraction_reports.h"
#include "unzip/walker.h"

namespace {

constexpr uint16_t kOutputFileFlags = 0x8302;  // read/write, create, truncate

// The two ways an entry's data fails with its CRC-32 agreeing: a header that
// leaves the sizes to a data descriptor behind the data (an archive written
// to a pipe), which a reader going forwards cannot use, and a compressed
// stream that breaks off.
constexpr char kDamagedStreamText[] =
    "ZIP damaged: file %s: its compressed data is damaged or ends early.  Possible cause: "
    "file transfer error.";
constexpr uint16_t kOutputFilePermission = 0x0180;
// The names --extract writes a file under until it is complete: NAME.sfx-part,
// else NAME.1.sfx-part to NAME.99.sfx-part, each made only when new, so that a
// file of the user's under such a name is never replaced nor removed.
constexpr char kBesideSuffix[] = ".sfx-part";
constexpr int kBesideNumbers = 100;
constexpr size_t kBesideNumberLength = 3;  // ".99"
constexpr uint16_t kBesideFileFlags = kOutputFileFlags | OPEN_EXCLUSIVE;

bool IsBareDrive(const char* path) {
  return std::strlen(path) == 2 && path[1] == ':';
}

// Entries come folder by folder, so most of a path was found or made for the
// entry before: the first `length` characters of `work` name a folder that
// exists when they name the known folder or one above it.  Nothing of the
// tree is removed while the run lasts.
bool IsKnownFolder(const char* work, size_t length) {
  return std::strncmp(work, sfx.known_folder, length) == 0 &&
         (sfx.known_folder[length] == '\0' || sfx.known_folder[length] == '\\');
}

// The folder `path` is found, or is a bare drive, or is made; else the run
// ends with MSG_CREATE_FOLDER_ERROR.  The level is looked up by its exact
// name: a search would read "*" or "?" in it as a pattern and find some other
// folder.
void EnsureFolder(char* path) {
  int attributes = EntryAttributes(path);
  if (attributes >= 0 && (attributes & FIND_ATTR_FOLDER)) return;
  if (IsBareDrive(path) || MakeFolder(path) == 0) return;
  plat::OemToAnsi(path, path);
  plat::wsprintf(sfx.message_scratch, MessageText(MSG_CREATE_FOLDER_ERROR), NameInMessage(path));
  NoteExitStatus(SFX_EXIT_CANT_CREATE);
  ReportFatal(sfx.message_scratch);
}

// The entry's name made safe and turned into its output path; false passes
// the entry over.
bool BuildOutputPath() {
  if (!LfnSupported()) CleanEntryName();
  const int target = BuildTargetPath();
  if (target == TARGET_TOO_LONG) {
    plat::OemToAnsi(sfx.entry_name, sfx.entry_name_ansi);
    ReportCannotCreate(false);
  }
  return target != TARGET_PASS_OVER;
}

// A file whose name differs only by case from an earlier one would replace
// it on this host: refused, as a name the run cannot make.
void RefuseCaseTwin() {
  char earlier[ENTRY_NAME_SIZE];
  if (!IsCaseTwin(earlier)) return;
  plat::OemToAnsi(sfx.entry_name, sfx.entry_name_ansi);
  plat::wsprintf(sfx.message_scratch, MessageText(MSG_CREATE_FILE_ERROR), sfx.entry_name_ansi);
  // Within the 500-byte block: the earlier name is cut where both are long.
  char* end = sfx.message_scratch + std::strlen(sfx.message_scratch);
  plat::wsprintf(end, " (its name differs only by case from %.150s)", earlier);
  NoteExitStatus(SFX_EXIT_CANT_CREATE);
  ReportFatal(sfx.message_scratch);
}

// Decides whether the entry is extracted: false passes it over.
bool PrepareOutputPath() {
  if (!BuildOutputPath()) return false;
  RefuseCaseTwin();
  if (CheckFileInUse(sfx.entry_name) == 1) return false;
  return CreateFolders() == 1;
}

// A folder entry's path ends in a separator, so every level of it, the last
// one too, is made as the folders above a file are.
void MakeFolderEntry() {
  if (BuildOutputPath()) CreateFolders();
}

}  // namespace

const char kStreamedEntryText[] =
    "ZIP damaged: file %s: its sizes and CRC-32 follow its data (a data descriptor), where "
    "they cannot be read.  Possible cause: an archive written to a pipe; mksfx --zip "
    "rewrites it.";

// local_header holds the record after its signature, so a field named by its
// offset in the whole record lies ZIP_SIGNATURE_SIZE bytes earlier there.
static_assert(LOCAL_RECORD_SIZE - ZIP_SIGNATURE_SIZE == LOCAL_HEADER_SIZE);
static_assert(sizeof(SfxState::local_header) == LOCAL_HEADER_SIZE);

uint16_t HeaderWord(size_t offset) {
  return plat::GetLe16(sfx.local_header + (offset - ZIP_SIGNATURE_SIZE));
}

uint32_t HeaderLong(size_t offset) {
  return plat::GetLe32(sfx.local_header + (offset - ZIP_SIGNATURE_SIZE));
}

int ReadLocalEntryHeader() {
  ReadArchive(sfx.local_header, LOCAL_HEADER_SIZE);
  const int whole_name = ReadEntryName(HeaderWord(LOCAL_NAME_LENGTH), sfx.entry_name);
  SkipForward(HeaderWord(LOCAL_EXTRA_LENGTH));
  if (!whole_name) return 0;
  return NameForHost(HeaderWord(LOCAL_FLAGS),
                     sfx.local_header + (LOCAL_NAME_LENGTH - ZIP_SIGNATURE_SIZE), sfx.entry_name);
}

void HandleLocalEntry() {
  const int whole_name = ReadLocalEntryHeader();
  const uint16_t name_length = HeaderWord(LOCAL_NAME_LENGTH);
  if (!whole_name) {
    plat::OemToAnsi(sfx.entry_name, sfx.entry_name_ansi);
    ReportCannotCreate(true);
  }
  // A zero byte inside the name would cut it short into another name.
  if (std::strlen(sfx.entry_name) != name_length) {
    plat::OemToAnsi(sfx.entry_name, sfx.entry_name_ansi);
    ReportCannotCreate(false);
  }
  // A folder entry carries no data and no descriptor: the next record
  // follows its extra field.  The folder is made, as an empty folder of the
  // package would otherwise be lost.
  if (IsFolderEntryName(sfx.entry_name, name_length)) {
    MakeFolderEntry();
    return;
  }
  if (PrepareOutputPath()) {
    ExtractEntry();
  } else {
    SkipForward(HeaderLong(LOCAL_COMPRESSED_SIZE));
  }
  if (HeaderWord(LOCAL_FLAGS) & ZIP_FLAG_DATA_DESCRIPTOR) SkipForward(ZIP_DATA_DESCRIPTOR_SIZE);
}

int CheckFileInUse(const char* path) {
  if (!plat::FileInUse(path)) return 0;
  char ansi[ENTRY_NAME_SIZE];
  plat::OemToAnsi(path, ansi);
  plat::wsprintf(sfx.message_scratch, MessageText(MSG_FILE_IN_USE), NameInMessage(ansi));
  if (plat::MessageBox(sfx.dialog_window, sfx.message_scratch, kProgramTitle, plat::MB_OKCANCEL) ==
      plat::IDOK) {
    // The entry is passed over, so the run did not make every file: it
    // goes on, but it does not end as complete.
    NoteExitStatus(SFX_EXIT_CANT_CREATE);
    return 1;
  }
  NoteExitStatus(SFX_EXIT_CANCELLED);
  Throw(1);
}

int CreateFolders() {
  char work[ENTRY_NAME_SIZE];
  plat::lstrcpy(work, sfx.entry_name);
  char* scan = work;
  if (*scan == '\\' || *scan == '/') ++scan;
  char* const folder_end = FileNamePart(work);
  char* last_cut = nullptr;
  for (char* p = scan; p < folder_end; ++p) {
    if (*p != '\\' && *p != '/') continue;
    *p = '\0';
    if (!IsKnownFolder(work, static_cast<size_t>(p - work))) EnsureFolder(work);
    *p = '\\';
    last_cut = p;
  }
  if (last_cut != nullptr) {
    *last_cut = '\0';
    plat::lstrcpy(sfx.known_folder, work);
  }
  return 1;
}

// Names the beside file `number` (0: no number) in sfx.output_beside and
// returns its ANSI form in `ansi`.
void NameOutputBeside(int number, char* ansi) {
  plat::lstrcpy(sfx.output_beside, sfx.entry_name);
  char* end = sfx.output_beside + plat::lstrlen(sfx.output_beside);
  if (number > 0) plat::wsprintf(end, ".%d", number);
  plat::lstrcat(sfx.output_beside, kBesideSuffix);
  plat::OemToAnsi(sfx.output_beside, ansi);
}

// A new file beside entry_name under the first of the beside names free.
plat::HFILE CreateOutputBeside() {
  const bool numbered_fit =
      std::strlen(sfx.entry_name) + kBesideNumberLength + sizeof kBesideSuffix - 1 <=
      OUTPUT_PATH_MAX;
  char opened[ENTRY_NAME_SIZE];
  for (int number = 0; number < (numbered_fit ? kBesideNumbers : 1); ++number) {
    NameOutputBeside(number, opened);
    plat::HFILE handle = FileOpen(opened, kBesideFileFlags, kOutputFilePermission);
    if (handle != plat::HFILE_ERROR || sfx.dos_error != plat::ERROR_FILE_EXISTS) return handle;
  }
  return plat::HFILE_ERROR;
}

void CreateOutputFile() {
  plat::OemToAnsi(sfx.entry_name, sfx.entry_name_ansi);
  // --extract writes into a folder of the user's: the file is written beside
  // its name and renamed over it once complete, so that a stop, a full disk or
  // damage leaves the earlier file as it was.  A name too long for the
  // suffix is written in place.
  sfx.output_beside[0] = '\0';
  if (sfx.run_mode == RUN_EXTRACT &&
      std::strlen(sfx.entry_name) + sizeof kBesideSuffix - 1 <= OUTPUT_PATH_MAX) {
    sfx.output_handle = CreateOutputBeside();
  } else {
    sfx.output_handle = FileOpen(sfx.entry_name_ansi, kOutputFileFlags, kOutputFilePermission);
  }
  if (sfx.output_handle == plat::HFILE_ERROR) {
    // No handle to close after the throw; the beside name is not ours.
    sfx.output_handle = 0;
    sfx.output_beside[0] = '\0';
    ReportCannotCreate(false);
  }
}

void ReportCannotCreate(bool name_was_cut) {
  if (name_was_cut) {
    constexpr size_t kShown = ENTRY_NAME_SIZE - 4;
    std::memcpy(sfx.entry_name_ansi + kShown, "...", 4);
  }
  plat::wsprintf(sfx.message_scratch, MessageText(MSG_CREATE_FILE_ERROR),
                 NameInMessage(sfx.entry_name_ansi));
  NoteExitStatus(SFX_EXIT_CANT_CREATE);
  ReportFatal(sfx.message_scratch);
}

void PresetEntryStages() {
  sfx.compressed_left = HeaderLong(LOCAL_COMPRESSED_SIZE);
  sfx.input_left = 0;
  sfx.output_count = 0;
  sfx.output_next = sfx.output_buffer;
  sfx.running_crc = 0xFFFFFFFF;
}

int DecodeEntryData() {
  int damaged = 0;
  switch (HeaderWord(LOCAL_METHOD)) {
    case ZIP_METHOD_STORED:
      ReportEntryStatus();
      PassInputToOutput();
      break;
    case ZIP_METHOD_DEFLATED:
      ReportEntryStatus();
      damaged = InflateStream();
      break;
    default:
      return -1;
  }
  if (sfx.output_count > 0) FinishOutput();
  return damaged;
}

bool EntryDataIntact(int damaged) {
  const uint32_t crc = ~sfx.running_crc;
  const uint32_t expected = HeaderLong(LOCAL_CRC32);
  // A stream the decoder gave up on is damaged even when the bytes it did
  // produce happen to match (an empty prefix of an entry whose CRC is 0);
  // "Bad CRC 00000000 (should be 00000000)" would not say why.
  if (damaged == 0 && crc == expected) return true;
  if (crc == expected) {
    const bool streamed = (HeaderWord(LOCAL_FLAGS) & ZIP_FLAG_DATA_DESCRIPTOR) &&
                          HeaderLong(LOCAL_COMPRESSED_SIZE) == 0;
    plat::wsprintf(sfx.message_scratch, streamed ? kStreamedEntryText : kDamagedStreamText,
                   NameInMessage(sfx.entry_name_ansi));
    return false;
  }
  plat::wsprintf(sfx.message_scratch, MessageText(MSG_BAD_CRC), NameInMessage(sfx.entry_name_ansi),
                 static_cast<plat::DWORD>(crc), static_cast<plat::DWORD>(expected));
  return false;
}

void ExtractEntry() {
  PresetEntryStages();
  CreateOutputFile();
  const int damaged = DecodeEntryData();
  // The empty output file stays.
  if (damaged < 0) {
    NoteExitStatus(SFX_EXIT_DAMAGED);
    ReportFatal(MessageText(MSG_UNSUPPORTED_METHOD));
  }
  FileSetDateTime(sfx.output_handle, HeaderWord(LOCAL_DATE), HeaderWord(LOCAL_TIME));
  FileClose(sfx.output_handle);
  sfx.output_handle = 0;
  // A stream that ends before the data does must not leave the walk inside
  // the data: the next record lies where the header's size says.
  SkipForward(sfx.compressed_left);
  if (!EntryDataIntact(damaged)) {
    DiscardOutputBeside();
    NoteExitStatus(SFX_EXIT_DAMAGED);
    ReportFatal(sfx.message_scratch);
  }
  if (sfx.output_beside[0] == '\0') return;
  const bool renamed = RenameFile(sfx.output_beside, sfx.entry_name) == 0;
  if (!renamed) DiscardOutputBeside();
  sfx.output_beside[0] = '\0';
  if (!renamed) ReportCannotCreate(false);
}

void DiscardOutputBeside() {
  if (sfx.output_beside[0] == '\0') return;
  RemoveFile(sfx.output_beside);
  sfx.output_beside[0] = '\0';
}
