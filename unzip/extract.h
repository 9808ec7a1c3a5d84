// Entry extraction: one local entry into a file under sfx.target_folder.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest output path the file layer's 260-byte copies take whole.
inline constexpr size_t OUTPUT_PATH_MAX = 259;
// The longest name a folder of either host takes for one level.
inline constexpr size_t ENTRY_COMPONENT_MAX = 255;

// BuildTargetPath's results.
inline constexpr int TARGET_PASS_OVER = 0;
inline constexpr int TARGET_GO_ON = 1;
inline constexpr int TARGET_TOO_LONG = -1;  // the path does not fit the buffers

// archive_handle stands behind a local header signature; afterwards it stands
// at the next record.
void HandleLocalEntry();
// Reads the local header (into local_header), the name (into entry_name) and
// passes over the extra field; 1 when the name was whole, 0 when it was cut.
int ReadLocalEntryHeader();
// A field of local_header, named by its offset in the whole local record
// (LOCAL_FLAGS, LOCAL_CRC32, ...; format/zip_format.h).
uint16_t HeaderWord(size_t offset);
uint32_t HeaderLong(size_t offset);
// A folder entry's stored name (`length` bytes) ends in "/" or "\"; an empty
// name is not one.
bool IsFolderEntryName(const char* name, size_t length);
// 1 when a short-name-only system cannot take the character.
int IsUnsafeNameChar(unsigned char c);
// Without long-name support: the stored name in entry_name made safe for the
// short-name services (entry_name_ansi holds the cleaned ANSI form).
void CleanEntryName();
// entry_name becomes the output path under target_folder: TARGET_GO_ON,
// TARGET_PASS_OVER for a name that would leave the folder, or TARGET_TOO_LONG
// (entry_name unchanged).
int BuildTargetPath();
// Windows takes two names that differ only by case for one file, so the
// second would overwrite the first: 1 when the output path in entry_name is
// such a twin of a file path met earlier in the walk (the earlier one's
// ANSI form in `earlier`, ENTRY_NAME_SIZE bytes), else 0 and the path is
// remembered.  Never on a host that compares names as they stand.
// ForgetEntryPaths starts a walk afresh.
int IsCaseTwin(char* earlier);
void ForgetEntryPaths();
// 0 when nothing running uses the file at `path` (OEM); 1 when something does
// and the user chose to pass the entry over; Cancel throws 1.
int CheckFileInUse(const char* path);
// Creates the folders on entry_name's path; 1, or it reports and throws.
int CreateFolders();
// Opens entry_name for writing into output_handle, or reports and throws.
void CreateOutputFile();
void ExtractEntry();
// ExtractEntry's steps, which the package check shares: the stages preset for
// the entry's data; the data decoded into the OutputStage (its result is the
// decoder's, or -1 for a method that is not supported, with nothing read);
// and the CRC compared (false with message 31 formatted in message_scratch).
void PresetEntryStages();
int DecodeEntryData();
bool EntryDataIntact(int damaged);
// --extract's file written beside its name, removed when it is not renamed
// over it (a stop, a failure, damage); nothing when there is none.
void DiscardOutputBeside();
// `name` (ANSI) as a message quotes it (plat::QuotedInMessage): everything
// that could steer a terminal or break the message's line (a "\n" in the
// name) made visible as --list shows it once the box shows the message, and
// cut short with "..." where that form would not fit ENTRY_NAME_SIZE.  Valid
// until the next call.
const char* NameInMessage(const char* name);
// MSG_CREATE_FILE_ERROR for entry_name_ansi; `name_was_cut` marks a shortened name.
[[noreturn]] void ReportCannotCreate(bool name_was_cut);

// The message for an entry whose sizes and CRC-32 follow its data (%s: the
// name), which a reader going forwards cannot use.
extern const char kStreamedEntryText[];

// The part of `path` after its last separator.
char* FileNamePart(char* path);
