// The searches over host folders: classic find-first/find-next into the disk
// transfer area, and the long-name find services with their search handles.
//
// A search takes the folder's names when it starts ("." and ".." first, as DOS
// lists them) and looks at each entry with lstat as it comes, so an entry
// removed meanwhile is passed over and a symbolic link is reported as the
// ordinary entry it is, never as what it points to.  The state lives in a
// table here; a classic search is named by an id and a cookie in the record's
// reserved bytes.  A search that ends frees its slot; one that is abandoned is
// freed by the next find-first into the same record, or, once the table is
// full, as the one unused for the longest time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_model/search_slots.h"
#include "platform/posix/dos/dos_posix.h"

namespace plat::dos {

namespace {

constexpr BYTE kMaskedAttributes = 0x16;  // hidden, system, folder: only when asked
constexpr WORD kLfnTimesAsDos = 1;        // 714Eh si: DOS date and time, not FILETIME
constexpr uint64_t kFiletimeEpochOffset = 11644473600ULL;  // 1601 to 1970, seconds

struct Search {
  WORD id = 0;  // 0: the slot is free
  DWORD cookie = 0;
  const void* record = nullptr;  // the classic search's transfer area
  std::string prefix;            // the folder as given, with its '/'; "" for the current one
  std::vector<std::string> names;
  // The folder searched, open while the search lasts, so that each name is
  // looked at where it was listed without walking the whole path again (and,
  // inside the held folder, without following a link to get there).  A
  // wildcard search lists it through `listing`, which owns the descriptor.
  int folder = -1;
  DIR* listing = nullptr;
  size_t next = 0;
  BYTE allowed = 0;
  BYTE required = 0;
  uint64_t last_use = 0;
  bool identity_known = false;  // the folder's device and inode, for LastFoundEntry
  dev_t device = 0;
  ino_t inode = 0;
};

// The entry the last search step reported (LastFoundEntry).
struct LastFound {
  bool valid = false;
  dev_t device = 0;  // with inode: the folder searched
  ino_t inode = 0;
  std::string name;
  struct stat info {};
};

LastFound last_found;

// The current folder, where DosChangeFolder entered it.
struct CurrentFolder {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

CurrentFolder current_folder;

uint8_t default_area[DTA_RECORD_SIZE];
void* transfer_area = default_area;

// One entry as lstat sees it.
struct Found {
  const std::string* name;
  struct stat info;
  BYTE attributes;
};

void Free(Search& search) {
  if (search.listing != nullptr) {
    closedir(search.listing);
  } else if (search.folder >= 0) {
    close(search.folder);
  }
  search = Search{};
}

SearchSlots<Search> slots(Free);

// Fills `search` for a host pattern; 0 or the DOS code.
WORD Start(const std::string& host, Search& search) {
  size_t slash = host.rfind('/');
  search.prefix = slash == std::string::npos ? "" : host.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? host : host.substr(slash + 1);
  if (mask.empty()) return ERROR_FILE_NOT_FOUND;
  const bool pattern = HasWildcards(mask.c_str());
  AtPath at;
  WORD error;
  if (!OpenAt(search.prefix.empty() ? "." : search.prefix, at, error)) {
    return pattern ? error : ERROR_FILE_NOT_FOUND;
  }
  const int flags = (pattern ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC | at.no_follow();
  search.folder = openat(at.folder(), at.leaf(), flags);
  if (search.folder < 0) {
    // A name in a folder that cannot be opened is a name not found.
    return pattern ? ErrorFromErrno(errno, PathKind::kFolder) : ERROR_FILE_NOT_FOUND;
  }
  if (!pattern) {
    search.names.push_back(mask);
    return 0;
  }
  search.listing = fdopendir(search.folder);
  if (search.listing == nullptr) return ErrorFromErrno(errno, PathKind::kFolder);
  struct stat folder;
  if (fstat(search.folder, &folder) == 0) {
    search.identity_known = true;
    search.device = folder.st_dev;
    search.inode = folder.st_ino;
  }
  search.names = {".", ".."};
  while (struct dirent* entry = readdir(search.listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    search.names.emplace_back(name);
  }
  std::erase_if(search.names, [&mask](const std::string& name) {
    return !MatchDosPattern(mask.c_str(), name.c_str());
  });
  return 0;
}

int LookAt(const Search& search, const std::string& name, struct stat& info) {
  return fstatat(search.folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
}

// The next entry the search admits; false at its end.
bool Advance(Search& search, Found& found) {
  slots.Touch(search);
  while (search.next < search.names.size()) {
    const std::string& name = search.names[search.next++];
    if (LookAt(search, name, found.info) != 0) continue;  // gone meanwhile
    found.name = &name;
    found.attributes = AttributesOf(name.c_str(), found.info);
    if ((found.attributes & kMaskedAttributes & ~search.allowed) != 0) continue;
    if ((found.attributes & search.required) != search.required) continue;
    last_found.valid = search.identity_known;
    last_found.device = search.device;
    last_found.inode = search.inode;
    last_found.name = name;
    last_found.info = found.info;
    return true;
  }
  return false;
}

bool Exhausted(const Search& search) {
  return search.next >= search.names.size();
}

void FillRecord(uint8_t* record, const Search* live, const Found& found) {
  std::memset(record, 0, DTA_RECORD_SIZE);
  if (live != nullptr) {
    SearchSlots<Search>::MarkRecord(record, *live);
  }
  record[DTA_ATTRIBUTE] = found.attributes;
  WORD date, time;
  DosFromTime(found.info.st_mtime, date, time);
  PutLe16(record + DTA_TIME, time);
  PutLe16(record + DTA_DATE, date);
  uint64_t size = S_ISDIR(found.info.st_mode) ? 0 : static_cast<uint64_t>(found.info.st_size);
  PutLe32(record + DTA_FILE_SIZE, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size));
  found.name->copy(reinterpret_cast<char*>(record + DTA_NAME), DTA_NAME_SIZE - 1);
}

void PutTime(DWORD (&field)[2], const struct timespec& when, WORD form) {
  if (form == kLfnTimesAsDos) {
    WORD date, time;
    DosFromTime(when.tv_sec, date, time);
    field[0] = (static_cast<DWORD>(date) << 16) | time;
    field[1] = 0;
    return;
  }
  uint64_t ticks = (static_cast<uint64_t>(when.tv_sec) + kFiletimeEpochOffset) * 10000000ULL +
                   static_cast<uint64_t>(when.tv_nsec) / 100;
  field[0] = static_cast<DWORD>(ticks);
  field[1] = static_cast<DWORD>(ticks >> 32);
}

void FillFindData(Win32FindData* data, const Found& found, WORD form) {
  std::memset(data, 0, sizeof(*data));
  data->attributes = found.attributes;
  PutTime(data->creation_time, found.info.st_ctim, form);
  PutTime(data->last_access_time, found.info.st_atim, form);
  PutTime(data->last_write_time, found.info.st_mtim, form);
  uint64_t size = S_ISDIR(found.info.st_mode) ? 0 : static_cast<uint64_t>(found.info.st_size);
  data->size_high = static_cast<DWORD>(size >> 32);
  data->size_low = static_cast<DWORD>(size);
  // The short name stays empty: the long name is valid as it is.
  found.name->copy(data->long_name, sizeof(data->long_name) - 1);
}

// Starts a search in a fresh slot; nullptr (with the code in regs) on failure
// or when nothing matches.
Search* Begin(DosRegs& regs, const void* pattern, BYTE allowed, BYTE required, Found& found) {
  std::string host;
  WORD error;
  if (!HostPath(pattern, host, error)) {
    Fail(regs, error);
    return nullptr;
  }
  Search& search = slots.Take();
  search.allowed = allowed;
  search.required = required;
  error = Start(host, search);
  if (error == 0 && !Advance(search, found)) error = ERROR_FILE_NOT_FOUND;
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
  if (Search* abandoned = slots.OfRecord(record)) Free(*abandoned);
  Found found;
  Search* search = Begin(regs, regs.ds_dx, LOBYTE(regs.cx), 0, found);
  if (search == nullptr) return;
  search->record = record;
  bool ended = Exhausted(*search);
  FillRecord(record, ended ? nullptr : search, found);
  if (ended) Free(*search);
  Succeed(regs, 0);
}

void DosFindNext(DosRegs& regs) {
  auto* record = static_cast<uint8_t*>(transfer_area);
  Search* search = slots.OfRecord(record);
  if (search == nullptr) return Fail(regs, ERROR_NO_MORE_FILES);
  Found found;
  if (!Advance(*search, found)) {
    Free(*search);
    SearchSlots<Search>::UnmarkRecord(record);
    return Fail(regs, ERROR_NO_MORE_FILES);
  }
  bool ended = Exhausted(*search);
  FillRecord(record, ended ? nullptr : search, found);
  if (ended) Free(*search);
  Succeed(regs, 0);
}

void DosLfnFindFirst(DosRegs& regs) {
  Found found;
  Search* search = Begin(regs, regs.ds_dx, LOBYTE(regs.cx), HIBYTE(regs.cx), found);
  if (search == nullptr) return;
  FillFindData(static_cast<Win32FindData*>(regs.es_di), found, regs.si);
  regs.cx = 0;  // no name needed a code-page substitution
  Succeed(regs, search->id);
}

void DosLfnFindNext(DosRegs& regs) {
  Search* search = slots.Find(regs.bx);
  if (search == nullptr || search->record != nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  Found found;
  if (!Advance(*search, found)) return Fail(regs, ERROR_NO_MORE_FILES);
  FillFindData(static_cast<Win32FindData*>(regs.es_di), found, regs.si);
  regs.cx = 0;
  Succeed(regs, 0);
}

void DosLfnFindClose(DosRegs& regs) {
  Search* search = slots.Find(regs.bx);
  if (search == nullptr || search->record != nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  Free(*search);
  Succeed(regs, 0);
}

bool LastFoundEntry(const AtPath& at, struct stat& info) {
  if (!last_found.valid || !current_folder.known || at.folder() != AT_FDCWD) return false;
  if (current_folder.device != last_found.device || current_folder.inode != last_found.inode) {
    return false;
  }
  const char* leaf = at.leaf();
  if (std::strncmp(leaf, "./", 2) == 0) leaf += 2;
  if (std::strchr(leaf, '/') != nullptr || last_found.name != leaf) return false;
  info = last_found.info;
  return true;
}

void ForgetLastFound() {
  last_found.valid = false;
}

void NoteCurrentFolder(int fd) {
  struct stat info;
  current_folder.known = fd >= 0 && fstat(fd, &info) == 0;
  if (!current_folder.known) return;
  current_folder.device = info.st_dev;
  current_folder.inode = info.st_ino;
}

void ResetSearches() {
  slots.FreeAll();
}

size_t LiveSearchCount() {
  return slots.LiveCount();
}

}  // namespace plat::dos
