// The searches over Win32 folders: classic find-first/find-next into the disk
// transfer area, and the long-name find services with their search handles.
//
// A search takes the folder's matching entries when it starts ("." and ".."
// first, as DOS lists them).  A reparse point (junction, symbolic link) is
// reported as the plain entry it is, never as a folder, so that no walk over
// the results goes through it.  A name with no form in the OEM code page is
// given by its short name.  The state lives in a table here; a classic search
// is named by an id and a cookie in the record's reserved bytes.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_model/search_slots.h"
#include "platform/win32/dos/dos_win32.h"

namespace plat::dos {

namespace {

constexpr BYTE kMaskedAttributes = 0x16;  // hidden, system, folder: only when asked
constexpr BYTE kDosAttributes = 0x37;     // read-only, hidden, system, folder, archive
constexpr WORD kLfnTimesAsDos = 1;

// One folder entry as the searches keep it, with its name already in the OEM code page, so
// reporting it later needs no further call on the folder.
struct Found {
  std::string name;
  BYTE attributes = 0;
  FILETIME created{}, accessed{}, written{};
  uint64_t size = 0;
};

// `next` indexes the first entry not yet looked at. `record` is the transfer area of a classic
// search and stays null for a long-name one, which is how the long-name services tell the two
// apart.
struct Search {
  WORD id = 0;  // 0: the slot is free
  DWORD cookie = 0;
  const void* record = nullptr;
  std::vector<Found> entries;
  size_t next = 0;
  BYTE allowed = 0;
  BYTE required = 0;
  uint64_t last_use = 0;
};

uint8_t default_area[DTA_RECORD_SIZE];
// The classic services write DTA_RECORD_SIZE bytes here, so memory set by the caller must stay
// valid as long as it is the transfer area.
void* transfer_area = default_area;

// Assigning a fresh Search sets the id to 0 and destroys the entries, so a Found pointer from
// Advance must not be used afterwards.
void Free(Search& search) {
  search = Search{};
}

SearchSlots<Search> slots(Free);

bool FoundFrom(const WIN32_FIND_DATAW& data, Found& found) {
  if (!OemPath(data.cFileName, found.name) &&
      (data.cAlternateFileName[0] == L'\0' || !OemPath(data.cAlternateFileName, found.name))) {
    return false;
  }
  DWORD attributes = data.dwFileAttributes;
  found.attributes = static_cast<BYTE>(attributes & kDosAttributes);
  // A junction with attributes 0x410 is masked to 0x10 above and becomes 0 here, so it also passes
  // a search that did not ask for folders.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) found.attributes &= ~0x10;
  found.created = data.ftCreationTime;
  found.accessed = data.ftLastAccessTime;
  found.written = data.ftLastWriteTime;
  bool folder = (found.attributes & 0x10) != 0;
  found.size = folder ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// Fills `search` for a pattern; 0 or the DOS code.
WORD Start(const std::wstring& pattern, Search& search) {
  // The colon counts as well, so "C:*.TXT" gives the mask "*.TXT".
  size_t slash = pattern.find_last_of(L"\\:");
  std::wstring mask = slash == std::wstring::npos ? pattern : pattern.substr(slash + 1);
  if (mask.empty()) return ERROR_FILE_NOT_FOUND;
  std::string oem_mask;
  if (!OemPath(mask, oem_mask)) return ERROR_FILE_NOT_FOUND;
  WIN32_FIND_DATAW data;
  ::HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == kInvalidHandle) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES
               ? ERROR_FILE_NOT_FOUND
               : ErrorFromWin32(error, PathKind::kFolder);
  }
  std::vector<Found> dots, rest;
  const bool wild = HasWildcards(oem_mask.c_str());
  do {
    Found found;
    // In a do loop `continue` still evaluates the condition, so the search moves on to the next
    // entry.
    if (!FoundFrom(data, found)) continue;
    // Win32 also matches a pattern against short names; DOS's long-name
    // search looks at the long ones alone.
    if (wild && !MatchDosPattern(oem_mask.c_str(), found.name.c_str())) continue;
    bool dot = found.name == "." || found.name == "..";
    (dot ? dots : rest).push_back(std::move(found));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  search.entries = std::move(dots);
  for (Found& found : rest) search.entries.push_back(std::move(found));
  return search.entries.empty() ? ERROR_FILE_NOT_FOUND : 0;
}

// Filters while stepping: hidden, system and folder entries need their bit in `allowed`, and all
// bits of `required` must be present. With `allowed` 0x10, an entry of 0x12 is skipped because
// 0x12 & 0x16 & ~0x10 leaves 0x02. The result points into `entries` and lasts until the search is
// freed.
const Found* Advance(Search& search) {
  slots.Touch(search);
  while (search.next < search.entries.size()) {
    const Found& found = search.entries[search.next++];
    if ((found.attributes & kMaskedAttributes & ~search.allowed) != 0) continue;
    if ((found.attributes & search.required) != search.required) continue;
    return &found;
  }
  return nullptr;
}

// Looks only at the position, not at the filters: if the entries left are all filtered out this is
// still false, and the next Advance returns null.
bool Exhausted(const Search& search) {
  return search.next >= search.entries.size();
}

// With `live` null the record carries no mark of a search. The clearing must come first, as it
// would wipe the mark; it also ends the name with a zero, since at most DTA_NAME_SIZE - 1
// characters are copied.
void FillRecord(uint8_t* record, const Search* live, const Found& found) {
  std::memset(record, 0, DTA_RECORD_SIZE);
  if (live != nullptr) {
    SearchSlots<Search>::MarkRecord(record, *live);
  }
  record[DTA_ATTRIBUTE] = found.attributes;
  WORD date, time;
  DosFromFileTime(found.written, date, time);
  PutLe16(record + DTA_TIME, time);
  PutLe16(record + DTA_DATE, date);
  // The record has 32 bits for the size, so a larger file is reported as 0xFFFFFFFF instead of
  // wrapping to a small number.
  PutLe32(record + DTA_FILE_SIZE,
          found.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(found.size));
  found.name.copy(reinterpret_cast<char*>(record + DTA_NAME), DTA_NAME_SIZE - 1);
}

void PutTime(DWORD (&field)[2], const FILETIME& when, WORD form) {
  if (form == kLfnTimesAsDos) {
    WORD date, time;
    DosFromFileTime(when, date, time);
    // Date in the high word, time in the low: 0x5821 and 0x6000 give 0x58216000.
    field[0] = (static_cast<DWORD>(date) << 16) | time;
    field[1] = 0;
    return;
  }
  field[0] = when.dwLowDateTime;
  field[1] = when.dwHighDateTime;
}

void FillFindData(Win32FindData* data, const Found& found, WORD form) {
  std::memset(data, 0, sizeof(*data));
  data->attributes = found.attributes;
  PutTime(data->creation_time, found.created, form);
  PutTime(data->last_access_time, found.accessed, form);
  PutTime(data->last_write_time, found.written, form);
  data->size_high = static_cast<DWORD>(found.size >> 32);
  data->size_low = static_cast<DWORD>(found.size);
  found.name.copy(data->long_name, sizeof(data->long_name) - 1);
}

// Shared start of both find-first services. On success `found` is the first entry that passes the
// filters; on null the registers already hold the failure and no slot stays taken. The path is
// checked before a slot is taken.
Search* Begin(DosRegs& regs, const void* pattern, BYTE allowed, BYTE required,
              const Found*& found) {
  std::wstring wide;
  WORD error;
  if (!WidePath(pattern, wide, error, PathUse::kPattern)) {
    // A name refused by WidePath is reported as simply not found.
    Fail(regs, error == ERROR_ACCESS_DENIED ? ERROR_FILE_NOT_FOUND : error);
    return nullptr;
  }
  Search& search = slots.Take();
  search.allowed = allowed;
  search.required = required;
  error = Start(wide, search);
  if (error == 0 && (found = Advance(search)) == nullptr) error = ERROR_FILE_NOT_FOUND;
  if (error != 0) {
    Free(search);
    Fail(regs, error);
    return nullptr;
  }
  return &search;
}

}  // namespace

void DosSetDta(DosRegs& regs) {
  transfer_area = regs.ds_dx != nullptr ? regs.ds_dx : default_area;
  Succeed(regs, regs.ax);
}

void DosGetDta(DosRegs& regs) {
  regs.es_bx = transfer_area;
  Succeed(regs, regs.ax);
}

void DosFindFirst(DosRegs& regs) {
  auto* record = static_cast<uint8_t*>(transfer_area);
  // The record is about to be reused, so a search it still names is freed first.
  if (Search* abandoned = slots.OfRecord(record)) Free(*abandoned);
  const Found* found = nullptr;
  Search* search = Begin(regs, regs.ds_dx, LOBYTE(regs.cx), 0, found);
  if (search == nullptr) return;
  search->record = record;
  bool ended = Exhausted(*search);
  // Filled before the slot is freed, because `found` points into the search's entries.
  FillRecord(record, ended ? nullptr : search, *found);
  if (ended) Free(*search);
  Succeed(regs, 0);
}

void DosFindNext(DosRegs& regs) {
  auto* record = static_cast<uint8_t*>(transfer_area);
  Search* search = slots.OfRecord(record);
  if (search == nullptr) return Fail(regs, ERROR_NO_MORE_FILES);
  const Found* found = Advance(*search);
  if (found == nullptr) {
    Free(*search);
    // The slot is free now, so the record must stop naming it.
    SearchSlots<Search>::UnmarkRecord(record);
    return Fail(regs, ERROR_NO_MORE_FILES);
  }
  bool ended = Exhausted(*search);
  FillRecord(record, ended ? nullptr : search, *found);
  if (ended) Free(*search);
  Succeed(regs, 0);
}

// Unlike the classic service, this keeps the slot even when the first match was the last, since
// the caller gets its id as the handle to close.
void DosLfnFindFirst(DosRegs& regs) {
  const Found* found = nullptr;
  Search* search = Begin(regs, regs.ds_dx, LOBYTE(regs.cx), HIBYTE(regs.cx), found);
  if (search == nullptr) return;
  FillFindData(static_cast<Win32FindData*>(regs.es_di), *found, regs.si);
  regs.cx = 0;
  Succeed(regs, search->id);
}

void DosLfnFindNext(DosRegs& regs) {
  Search* search = slots.Find(regs.bx);
  if (search == nullptr || search->record != nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  const Found* found = Advance(*search);
  // The search stays open here: further calls give the same error until the handle is closed.
  if (found == nullptr) return Fail(regs, ERROR_NO_MORE_FILES);
  FillFindData(static_cast<Win32FindData*>(regs.es_di), *found, regs.si);
  regs.cx = 0;
  Succeed(regs, 0);
}

void DosLfnFindClose(DosRegs& regs) {
  Search* search = slots.Find(regs.bx);
  if (search == nullptr || search->record != nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  Free(*search);
  Succeed(regs, 0);
}

void ResetSearches() {
  slots.FreeAll();
}

size_t LiveSearchCount() {
  return slots.LiveCount();
}

}  // namespace plat::dos
