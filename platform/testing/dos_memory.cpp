// The in-memory file system behind DOS3Call (see dos_memory.h).  Nodes are
// shared with the handles that have them open, so a file deleted while open
// stays readable and writable through its handle, as on the host.
#include "platform/testing/dos_memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "platform/dos_model/dos_services.h"
#include "platform/testing/test_host.h"

namespace plat {

namespace {

using dos::Fail;
using dos::Succeed;

// Far above the host's handles (5 to 104), so that each call finds its side.
constexpr int kFirstHandle = 0x2000;
constexpr int kMaxHandles = 100;
// When this many searches are live, BeginSearch gives one up to make room.
constexpr size_t kMaxSearches = 64;
constexpr BYTE kAttributeReadOnly = 0x01;
constexpr BYTE kAttributeHidden = 0x02;
constexpr BYTE kAttributeFolder = 0x10;
// An entry with one of these bits is found only if the search allows that bit (see Advance).
constexpr BYTE kMaskedAttributes = 0x16;  // hidden, system, folder: only when asked
constexpr WORD kLfnTimesAsDos = 1;
// Seconds from 1601, where FILETIME starts, to 1970, where time_t starts.
constexpr uint64_t kFiletimeEpochOffset = 11644473600ULL;
constexpr WORD kVolumeFlags = FS_LFN_APIS | 0x0002;
constexpr char kFileSystemName[] = "MEMFS";
// Includes the closing NUL, so the longest path FullPath returns has 259 characters.
constexpr size_t kFullPathSize = 260;
constexpr WORD kMarker = 0x4D46;  // "FM" in a transfer area: a search of ours
// The search's id follows the two bytes of the marker.
constexpr size_t kIdOffset = DTA_RESERVED + 2;

// A file or folder. `size` is the length callers see, while `data` may hold less: the bytes past
// it read as zeros. So a huge file costs little memory.
struct Node {
  bool folder = false;
  std::string data;  // the stored bytes: a prefix of the file
  DWORD size = 0;
  // Set when the node is made; WriteFile stores nothing beyond this offset.
  DWORD keep = 0;  // how much of the file may be stored
  WORD date = 0, time = 0;
  BYTE attributes = 0;
  // Cleared when the file loses its name, so that writes through a handle still open leave the
  // total alone.
  bool counted = true;  // its size is part of the total
};
using NodePtr = std::shared_ptr<Node>;

// One handle slot. It shares the node, so the file lives on after its name is gone.
struct OpenFile {
  NodePtr node;  // nullptr: the slot is free
  DWORD position = 0;
  bool writable = false;
  bool readable = false;
};

struct Search {
  // The names are fixed when the search starts, but each node is looked up only when its turn
  // comes.
  std::vector<std::string> names;  // in order, "." and ".." first for a wildcard search
  std::string folder;              // the key of the folder searched
  size_t next = 0;
  BYTE allowed = 0, required = 0;
};

// The whole state of one file system. `nodes` maps absolute keys such as "/a/b.txt" to their
// nodes; the root "/" is always there, and no key but the root ends in '/'.
struct MemoryFs {
  MemoryDosLimits limits;
  std::map<std::string, NodePtr> nodes;
  std::array<OpenFile, kMaxHandles> handles;
  std::map<WORD, Search> searches;
  WORD last_search = 0;
  // A normalised key like those in `nodes`; relative paths are put behind it.
  std::string current = "/";
  std::string pass_through;  // host folder with its trailing '/', "" for none
  bool classic = false;
  // The sum of the sizes of the counted files. Resize and DeleteFile keep it up to date.
  DWORD total = 0;
  // New entries are stamped with the time the file system was made: the
  // local-time conversion is too slow to make for every entry of a fuzz run.
  WORD now_date = 0, now_time = 0;
  uint8_t default_area[DTA_RECORD_SIZE] = {};
  void* transfer_area = nullptr;
};

// Owned here, and nullptr while no memory file system is installed. The helpers below use it
// untested; the public functions check it first.
MemoryFs* fs = nullptr;

NodePtr NewFolder() {
  auto node = std::make_shared<Node>();
  node->folder = true;
  node->attributes = kAttributeFolder;
  node->date = fs->now_date;
  node->time = fs->now_time;
  return node;
}

NodePtr NewFile(DWORD keep) {
  auto node = std::make_shared<Node>();
  node->keep = keep;
  node->date = fs->now_date;
  node->time = fs->now_time;
  return node;
}

// --- paths ---

std::string Normalise(const std::string& host) {
  // A path without a leading '/' starts at the current folder.
  std::string absolute = host.empty() || host[0] != '/' ? fs->current + "/" + host : host;
  std::string key;
  size_t at = 0;
  while (at <= absolute.size()) {
    size_t slash = absolute.find('/', at);
    if (slash == std::string::npos) slash = absolute.size();
    std::string part = absolute.substr(at, slash - at);
    // Empty parts and "." vanish, while ".." stays as a name: from "/a", "b//./c" becomes
    // "/a/b/c". This gives each entry a single spelling, which the lookups rely on.
    if (!part.empty() && part != ".") key += "/" + part;
    at = slash + 1;
  }
  return key.empty() ? "/" : key;
}

// Turns a caller's DOS path into a key of `nodes`. On false, `error` holds the DOS code to answer
// with.
bool Key(const void* dos_path, std::string& key, WORD& error) {
  std::string host;
  if (!dos::HostPath(dos_path, host, error)) return false;
  if (host.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  key = Normalise(host);
  return true;
}

std::string ParentKey(const std::string& key) {
  size_t slash = key.rfind('/');
  // "/a" has its only slash at 0, so its parent has to be spelled "/" and not "".
  return slash == 0 ? "/" : key.substr(0, slash);
}

std::string NameOf(const std::string& key) {
  return key.substr(key.rfind('/') + 1);
}

NodePtr Lookup(const std::string& key) {
  auto found = fs->nodes.find(key);
  return found == fs->nodes.end() ? nullptr : found->second;
}

// 0 when the folder that would hold `key` exists, else the DOS code.
WORD ParentError(const std::string& key, WORD missing) {
  NodePtr parent = Lookup(ParentKey(key));
  if (parent == nullptr) return missing;
  // A file in the place of the folder is a bad path too.
  return parent->folder ? 0 : ERROR_PATH_NOT_FOUND;
}

bool UnderPassThrough(const void* dos_path) {
  if (fs->pass_through.empty() || dos_path == nullptr) return false;
  std::string host;
  WORD error;
  if (!dos::HostPath(dos_path, host, error)) return false;
  // Compares plain text. The prefix ends in '/', so with "/tmp/a/" a path in "/tmp/ab" does not
  // match.
  return host.compare(0, fs->pass_through.size(), fs->pass_through) == 0;
}

// --- files and handles ---

void Resize(Node& node, DWORD size) {
  // Takes off the old size and adds the new: a total of 500 with a file going from 100 to 30
  // becomes 430.
  if (node.counted) fs->total = fs->total - node.size + size;
  node.size = size;
  // Shrinking drops the stored tail, or old bytes would come back if the file grew again. Growing
  // stores nothing; the new part reads as zeros.
  if (node.data.size() > size) node.data.resize(size);
}

OpenFile* HandleOf(WORD handle) {
  // Turns a handle into its slot: 0x2003 is slot 3. Handles outside the table and free slots give
  // nullptr.
  int index = static_cast<int>(handle) - kFirstHandle;
  if (index < 0 || index >= kMaxHandles || fs->handles[index].node == nullptr) return nullptr;
  return &fs->handles[index];
}

// Hands out a handle; access 0 reads, 1 writes, 2 does both.
void Adopt(DosRegs& regs, const NodePtr& node, WORD access) {
  for (int index = 0; index < kMaxHandles; ++index) {
    if (fs->handles[index].node == nullptr) {
      // The values follow the field order: access 0 sets only `readable`, 1 only `writable`, 2
      // both.
      fs->handles[index] = {node, 0, access != 0, access != 1};
      return Succeed(regs, static_cast<WORD>(kFirstHandle + index));
    }
  }
  Fail(regs, ERROR_TOO_MANY_OPEN_FILES);
}

// Access bits 0-2 of an open: false for a value DOS does not know.
bool KnownAccess(WORD access) {
  return (access & 0x07) <= 2;
}

// Opens or creates `key`; `taken` tells which (1 opened, 2 created, 3 replaced).
WORD OpenNode(const std::string& key, bool existing_ok, bool truncate, bool create, BYTE attributes,
              NodePtr& node, WORD& taken) {
  // Order matters here: a folder or an unwanted existing file is refused before anything is
  // truncated.
  node = Lookup(key);
  if (node != nullptr) {
    if (node->folder) return ERROR_ACCESS_DENIED;
    if (!existing_ok) return ERROR_FILE_EXISTS;
    if (truncate) Resize(*node, 0);
    taken = truncate ? 3 : 1;
    return 0;
  }
  if (!create) return ERROR_FILE_NOT_FOUND;
  if (WORD error = ParentError(key, ERROR_PATH_NOT_FOUND)) return error;
  node = NewFile(fs->limits.kept_bytes);
  // Of the attributes asked for, only read-only is kept.
  node->attributes = attributes & kAttributeReadOnly;
  fs->nodes[key] = node;
  taken = 2;
  return 0;
}

void ExtendedOpen(DosRegs& regs) {
  std::string key;
  WORD error;
  if (!Key(regs.ds_si, key, error)) return Fail(regs, error);
  // Checked before OpenNode, so that a bad access value cannot create or empty a file.
  if (!KnownAccess(regs.bx)) return Fail(regs, ERROR_INVALID_ACCESS);
  const WORD access = regs.bx & 0x07;
  // The low four bits of dx say what to do with an existing file (0 refuse, 1 open, 2 replace),
  // and 0x10 allows a new one. So 0x12 replaces or creates, 0x10 creates only, and 0x01 opens
  // only. Refusing both, or setting other bits, is an error.
  WORD existing = regs.dx & 0x0F;
  bool create = (regs.dx & 0x10) != 0;
  if (existing > 2 || (existing == 0 && !create) || (regs.dx & ~0x1F) != 0) {
    return Fail(regs, ERROR_INVALID_FUNCTION);
  }
  // Replacing empties the file, which a handle opened only for reading may not do.
  if (existing == 2 && access == 0) return Fail(regs, ERROR_INVALID_ACCESS);
  NodePtr node;
  WORD taken = 0;
  error = OpenNode(key, existing != 0, existing == 2, create, LOBYTE(regs.cx), node, taken);
  if (error != 0) return Fail(regs, error);
  Adopt(regs, node, access);
  // Reported only on success; on failure cx stays as the caller set it.
  if (!regs.carry) regs.cx = taken;
}

void CreateFile(DosRegs& regs) {
  std::string key;
  WORD error;
  if (!Key(regs.ds_dx, key, error)) return Fail(regs, error);
  NodePtr node;
  WORD taken = 0;
  // Replaces a file of that name or makes a new one, and the handle both reads and writes.
  error = OpenNode(key, true, true, true, LOBYTE(regs.cx), node, taken);
  if (error != 0) return Fail(regs, error);
  Adopt(regs, node, 2);
}

void OpenFileService(DosRegs& regs) {
  std::string key;
  WORD error;
  if (!Key(regs.ds_dx, key, error)) return Fail(regs, error);
  if (!KnownAccess(LOBYTE(regs.ax))) return Fail(regs, ERROR_INVALID_ACCESS);
  NodePtr node;
  WORD taken = 0;
  error = OpenNode(key, true, false, false, 0, node, taken);
  if (error != 0) return Fail(regs, error);
  // For a read-only file no access is refused here; the attribute is only stored.
  Adopt(regs, node, regs.ax & 0x07);
}

void CloseFile(DosRegs& regs) {
  OpenFile* file = HandleOf(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  *file = OpenFile{};
  Succeed(regs, 0);
}

void ReadFile(DosRegs& regs) {
  OpenFile* file = HandleOf(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  if (!file->readable) return Fail(regs, ERROR_ACCESS_DENIED);
  const Node& node = *file->node;
  // At or past the end the count is 0, which is a success and tells the caller that the file has
  // ended. Testing this first also keeps the subtraction from wrapping.
  DWORD count =
      file->position >= node.size ? 0 : std::min<DWORD>(regs.cx, node.size - file->position);
  auto* buffer = static_cast<uint8_t*>(regs.ds_dx);
  for (DWORD i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(file->position) + i;
    // Bytes inside the file but past the stored part read as zeros.
    buffer[i] = at < node.data.size() ? static_cast<uint8_t>(node.data[at]) : 0;
  }
  file->position += count;
  Succeed(regs, static_cast<WORD>(count));
}

// The furthest end a write to `node` may reach under both bounds.
uint64_t WritableEnd(const Node& node) {
  // What is left of the total; 0 rather than a wrapped number once the bound is reached.
  uint64_t room = fs->limits.total_bytes > fs->total ? fs->limits.total_bytes - fs->total : 0;
  // Rewriting bytes the file already has costs no room; only growth does. With size 200, room 50
  // and a file bound of 1000 the end is 250.
  return std::min<uint64_t>(fs->limits.file_bytes, node.size + room);
}

void WriteFile(DosRegs& regs) {
  OpenFile* file = HandleOf(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  if (!file->writable) return Fail(regs, ERROR_ACCESS_DENIED);
  Node& node = *file->node;
  if (regs.cx == 0) {  // a zero count sets the length to the position
    // Setting the length may also lengthen the file, so the same bounds hold here.
    if (file->position > WritableEnd(node)) return Fail(regs, ERROR_ACCESS_DENIED);
    Resize(node, file->position);
    return Succeed(regs, 0);
  }
  // Computed in 64 bits, as position plus count could wrap in 32. Example: position 950, count 100
  // and a writable end of 1000 give end 1000 and count 50.
  uint64_t end = std::min<uint64_t>(uint64_t{file->position} + regs.cx, WritableEnd(node));
  DWORD count = end > file->position ? static_cast<DWORD>(end - file->position) : 0;
  // With keep 980 in that example, 30 of the 50 bytes are stored; the size still becomes 1000 and
  // the other 20 read as zeros.
  size_t store_end = static_cast<size_t>(std::min<uint64_t>(end, node.keep));
  if (count > 0 && store_end > file->position) {
    // A gap left by a seek past the stored bytes is filled with zeros before the copy.
    if (node.data.size() < store_end) node.data.resize(store_end, '\0');
    std::memcpy(node.data.data() + file->position, regs.ds_dx, store_end - file->position);
  }
  // Only a write past the old end changes the size, and with it the total.
  if (count > 0 && file->position + count > node.size) Resize(node, file->position + count);
  file->position += count;
  Succeed(regs, static_cast<WORD>(count));  // short when a bound was reached
}

void SeekFile(DosRegs& regs) {
  OpenFile* file = HandleOf(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  BYTE origin = LOBYTE(regs.ax);
  if (origin > 2) return Fail(regs, ERROR_INVALID_FUNCTION);
  int64_t base = origin == 0 ? 0 : origin == 1 ? file->position : file->node->size;
  // cx:dx is a signed 32-bit distance: FFFFh:FFFCh is -4, which from the end of a file of 10 bytes
  // gives position 6.
  auto offset = static_cast<int32_t>((static_cast<DWORD>(regs.cx) << 16) | regs.dx);
  int64_t position = base + offset;
  // The check is made in 64 bits, so a position before the start or beyond 32 bits is refused and
  // the old one kept. A position past the end of the file is allowed.
  if (position < 0 || position > 0xFFFFFFFFll) return Fail(regs, ERROR_SEEK);
  file->position = static_cast<DWORD>(position);
  // The new position goes back as dx:ax, high word first.
  regs.dx = HIWORD(file->position);
  Succeed(regs, LOWORD(file->position));
}

void FileTime(DosRegs& regs) {
  OpenFile* file = HandleOf(regs.bx);
  if (file == nullptr) return Fail(regs, ERROR_INVALID_HANDLE);
  // al 0 reads the times and 1 sets them; the table of services lets no other value through. They
  // belong to the node, so all handles on the file see a change.
  if (LOBYTE(regs.ax) == 0) {
    regs.cx = file->node->time;
    regs.dx = file->node->date;
  } else {
    file->node->time = regs.cx;
    file->node->date = regs.dx;
  }
  Succeed(regs, 0);
}

// --- folders and names ---

void MakeFolder(DosRegs& regs) {
  // Cleared first, so that each failing exit below leaves it false.
  dos::SetLastFolderCreated(false);
  std::string key;
  WORD error;
  if (!Key(regs.ds_dx, key, error)) return Fail(regs, error);
  // An existing name is refused whether it is a file or a folder.
  if (Lookup(key) != nullptr) return Fail(regs, ERROR_ACCESS_DENIED);
  if (WORD error = ParentError(key, ERROR_PATH_NOT_FOUND)) return Fail(regs, error);
  fs->nodes[key] = NewFolder();
  dos::SetLastFolderCreated(true);
  Succeed(regs, 0);
}

// The first node that could lie inside the folder `key`.  Searched from the
// folder's own name with its '/', not from the folder: siblings such as
// "a.txt" or "a b" sort between "a" and "a/...", since '.' and ' ' come
// before '/'.
std::map<std::string, NodePtr>::iterator FirstInside(const std::string& key,
                                                     const std::string& prefix) {
  auto first = fs->nodes.lower_bound(prefix);
  if (first != fs->nodes.end() && first->first == key) ++first;  // the root itself
  return first;
}

bool HasChildren(const std::string& key) {
  // The root's prefix is "/" itself; adding a slash to it would give "//", which no key starts
  // with.
  std::string prefix = key == "/" ? "/" : key + "/";
  // Keys are sorted, so whatever lies inside the folder follows at once; one look decides.
  auto next = FirstInside(key, prefix);
  return next != fs->nodes.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

void RemoveFolder(DosRegs& regs) {
  std::string key;
  WORD error;
  if (!Key(regs.ds_dx, key, error)) return Fail(regs, error);
  NodePtr node = Lookup(key);
  if (node == nullptr || !node->folder) return Fail(regs, ERROR_PATH_NOT_FOUND);
  // Only an empty folder goes, so no entry is left whose parent is missing.
  if (key == "/" || HasChildren(key)) return Fail(regs, ERROR_ACCESS_DENIED);
  fs->nodes.erase(key);
  Succeed(regs, 0);
}

void ChangeFolder(DosRegs& regs) {
  std::string key;
  WORD error;
  if (!Key(regs.ds_dx, key, error)) return Fail(regs, error);
  // Only here is a last ".." the folder above, as the removal climbs back out
  // of a folder it entered; everywhere else it stays a name, so that a path
  // that climbs is seen.
  constexpr char kUp[] = "/..";
  if (key.size() >= 3 && key.compare(key.size() - 3, 3, kUp) == 0) {
    key.resize(key.size() - 3);
    key.resize(key.rfind('/'));
    if (key.empty()) key = "/";
  }
  NodePtr node = Lookup(key);
  if (node == nullptr || !node->folder) return Fail(regs, ERROR_PATH_NOT_FOUND);
  // Stored only after the folder was found, so a failed change leaves the old one in force.
  fs->current = key;
  Succeed(regs, 0);
}

void DeleteFile(DosRegs& regs) {
  std::string key;
  WORD error;
  if (!Key(regs.ds_dx, key, error)) return Fail(regs, error);
  NodePtr node = Lookup(key);
  if (node == nullptr) return Fail(regs, ERROR_FILE_NOT_FOUND);
  if (node->folder) return Fail(regs, ERROR_ACCESS_DENIED);
  // A handle may keep the file; it no longer counts against the bound.
  fs->total -= node->size;
  // Later writes through an open handle then no longer alter the total, from which this size has
  // just been taken.
  node->counted = false;
  // Removes only the name. The node itself goes with the last handle that shares it.
  fs->nodes.erase(key);
  Succeed(regs, 0);
}

void SetAttributes(DosRegs& regs) {
  std::string key;
  WORD error;
  if (!Key(regs.ds_dx, key, error)) return Fail(regs, error);
  NodePtr node = Lookup(key);
  if (node == nullptr) return Fail(regs, ERROR_FILE_NOT_FOUND);
  // Only the read-only bit of a file changes; for a folder the call succeeds and does nothing.
  if (!node->folder) {
    node->attributes = static_cast<BYTE>((node->attributes & ~kAttributeReadOnly) |
                                         (regs.cx & kAttributeReadOnly));
  }
  Succeed(regs, 0);
}

void VolumeInfo(DosRegs& regs) {
  const char* root = static_cast<const char*>(regs.ds_dx);
  bool root_of_c =
      root != nullptr && (std::strcmp(root, "C:\\") == 0 || std::strcmp(root, "c:\\") == 0 ||
                          std::strcmp(root, "\\") == 0);
  if (!root_of_c) return Fail(regs, ERROR_INVALID_DRIVE);
  auto* name = static_cast<char*>(regs.es_di);
  // On entry cx is the size of the name buffer, and on return it carries another value. The test
  // for 0 keeps cx - 1 from wrapping; a buffer of 5 receives "MEMF" and the NUL.
  if (name != nullptr && regs.cx > 0) {
    size_t length = std::min<size_t>(std::strlen(kFileSystemName), regs.cx - 1u);
    std::memcpy(name, kFileSystemName, length);
    name[length] = '\0';
  }
  regs.bx = kVolumeFlags;
  regs.cx = 255;
  regs.dx = 260;
  Succeed(regs, 0);
}

void FullPath(DosRegs& regs) {
  if (LOBYTE(regs.cx) > 2) return Fail(regs, ERROR_INVALID_FUNCTION);
  std::string key;
  WORD error;
  if (!Key(regs.ds_si, key, error)) return Fail(regs, error);
  // Only names that exist have a full path here; a name still to be created gives an error.
  if (Lookup(key) == nullptr) return Fail(regs, ERROR_FILE_NOT_FOUND);
  if (key.size() >= kFullPathSize) return Fail(regs, ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(regs.es_di, key.c_str(), key.size() + 1);
  Succeed(regs, 0);
}

// --- searches ---

BYTE AttributesOf(const std::string& name, const Node& node) {
  BYTE attributes = node.attributes;
  // A file whose name starts with a dot counts as hidden, as on Unix, but "." and ".." do not.
  if (name[0] == '.' && name != "." && name != "..") attributes |= kAttributeHidden;
  return attributes;
}

// The node a search's name stands for ("." and ".." stand for folders).
NodePtr NodeOfName(const Search& search, const std::string& name) {
  // Both names show the searched folder's own node: its attributes and its times.
  if (name == "." || name == "..") return Lookup(search.folder);
  return Lookup(search.folder == "/" ? "/" + name : search.folder + "/" + name);
}

// Moves to the next name that passes the filters, and `next` stays behind it for the following
// call. False means that the search is used up.
bool Advance(Search& search, std::string& name, NodePtr& node) {
  while (search.next < search.names.size()) {
    name = search.names[search.next++];
    node = NodeOfName(search, name);
    if (node == nullptr) continue;  // removed meanwhile
    BYTE attributes = AttributesOf(name, *node);
    // Drops entries with a masked bit the caller did not allow: with allowed 0 folders and dot
    // files are skipped, and with 0x10 folders appear.
    if ((attributes & kMaskedAttributes & ~search.allowed) != 0) continue;
    // All the required bits must be there; FindFirst passes 0, which asks for none.
    if ((attributes & search.required) != search.required) continue;
    return true;
  }
  return false;
}

// Collects the names a pattern stands for. Attributes are left to Advance, so an empty list, or a
// plain name that does not exist, is no error yet.
WORD StartSearch(const void* pattern, Search& search) {
  std::string key;
  WORD error;
  if (!Key(pattern, key, error)) return error;
  search.folder = ParentKey(key);
  std::string mask = NameOf(key);
  NodePtr folder = Lookup(search.folder);
  if (folder == nullptr || !folder->folder) return ERROR_PATH_NOT_FOUND;
  if (!dos::HasWildcards(mask.c_str())) {
    // A plain name is taken as it is; Advance finds out whether it exists.
    search.names.push_back(mask);
    return 0;
  }
  std::string prefix = search.folder == "/" ? "/" : search.folder + "/";
  search.names = {".", ".."};
  for (auto it = FirstInside(search.folder, prefix); it != fs->nodes.end(); ++it) {
    // Sorted keys put the folder's contents in one run, so the first key without the prefix ends
    // it.
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    std::string name = it->first.substr(prefix.size());
    // A further '/' means that the entry lies in a subfolder: from "/a", "b.txt" is taken and
    // "b/c.txt" is not.
    if (name.find('/') == std::string::npos) search.names.push_back(name);
  }
  std::erase_if(search.names, [&mask](const std::string& name) {
    return !dos::MatchDosPattern(mask.c_str(), name.c_str());
  });
  return 0;
}

// Starts a search; its id, or 0 with the code in regs.
WORD BeginSearch(DosRegs& regs, const void* pattern, BYTE allowed, BYTE required, std::string& name,
                 NodePtr& node) {
  // Callers of the old search services have no call to close a search, so entries can pile up. At
  // the limit the one with the lowest id is given up.
  if (fs->searches.size() >= kMaxSearches) fs->searches.erase(fs->searches.begin());
  Search search;
  search.allowed = allowed;
  search.required = required;
  WORD error = StartSearch(pattern, search);
  // The first match is fetched before the search gets an id, so one that finds nothing leaves no
  // entry behind.
  if (error == 0 && !Advance(search, name, node)) error = ERROR_FILE_NOT_FOUND;
  if (error != 0) {
    Fail(regs, error);
    return 0;
  }
  // The counter may wrap, so 0, which means failure, and ids still in use are passed over.
  do {
    ++fs->last_search;
  } while (fs->last_search == 0 || fs->searches.count(fs->last_search) != 0);
  fs->searches[fs->last_search] = std::move(search);
  return fs->last_search;
}

void FillRecord(uint8_t* record, WORD id, const std::string& name, const Node& node) {
  // The zeros also supply the NUL after the name, which copy does not write. Longer names are cut
  // to DTA_NAME_SIZE - 1.
  std::memset(record, 0, DTA_RECORD_SIZE);
  // The marker and the id let FindNext find its search again from nothing but the caller's
  // transfer area.
  PutLe16(record + DTA_RESERVED, kMarker);
  PutLe16(record + kIdOffset, id);
  record[DTA_ATTRIBUTE] = AttributesOf(name, node);
  PutLe16(record + DTA_TIME, node.time);
  PutLe16(record + DTA_DATE, node.date);
  PutLe32(record + DTA_FILE_SIZE, node.folder ? 0 : node.size);
  name.copy(reinterpret_cast<char*>(record + DTA_NAME), DTA_NAME_SIZE - 1);
}

void PutTime(DWORD (&field)[2], const Node& node, WORD form) {
  if (form == kLfnTimesAsDos) {
    // In the DOS form the date is the high word and the time the low word of the first field.
    field[0] = (static_cast<DWORD>(node.date) << 16) | node.time;
    field[1] = 0;
    return;
  }
  uint64_t seconds = static_cast<uint64_t>(dos::TimeFromDos(node.date, node.time));
  // FILETIME counts steps of 100 nanoseconds, ten million to a second; the low half goes into the
  // first field.
  uint64_t ticks = (seconds + kFiletimeEpochOffset) * 10000000ULL;
  field[0] = static_cast<DWORD>(ticks);
  field[1] = static_cast<DWORD>(ticks >> 32);
}

void FillFindData(Win32FindData* data, const std::string& name, const Node& node, WORD form) {
  std::memset(data, 0, sizeof(*data));
  data->attributes = AttributesOf(name, node);
  PutTime(data->creation_time, node, form);
  // A node keeps one time only, so all three fields show it.
  data->last_access_time[0] = data->creation_time[0];
  data->last_access_time[1] = data->creation_time[1];
  data->last_write_time[0] = data->creation_time[0];
  data->last_write_time[1] = data->creation_time[1];
  data->size_low = node.folder ? 0 : node.size;
  name.copy(data->long_name, sizeof(data->long_name) - 1);
}

uint8_t* TransferArea() {
  // Until the caller sets an area of its own, or after it sets a null one, the built-in area
  // serves.
  return static_cast<uint8_t*>(fs->transfer_area ? fs->transfer_area : fs->default_area);
}

void FindFirst(DosRegs& regs) {
  std::string name;
  NodePtr node;
  WORD id = BeginSearch(regs, regs.ds_dx, LOBYTE(regs.cx), 0, name, node);
  if (id == 0) return;
  // The search begins before the record is written, so a failed one leaves the transfer area as it
  // was.
  FillRecord(TransferArea(), id, name, *node);
  Succeed(regs, 0);
}

void FindNext(DosRegs& regs) {
  uint8_t* record = TransferArea();
  auto found = fs->searches.end();
  // Without the marker the area holds no search of this file system, and the id bytes mean
  // nothing.
  if (GetLe16(record + DTA_RESERVED) == kMarker) {
    found = fs->searches.find(GetLe16(record + kIdOffset));
  }
  if (found == fs->searches.end()) return Fail(regs, ERROR_NO_MORE_FILES);
  std::string name;
  NodePtr node;
  if (!Advance(found->second, name, node)) {
    fs->searches.erase(found);
    // Wiping the marker keeps a further call from reaching another search that later gets the same
    // id.
    PutLe16(record + DTA_RESERVED, 0);
    return Fail(regs, ERROR_NO_MORE_FILES);
  }
  FillRecord(record, found->first, name, *node);
  Succeed(regs, 0);
}

void LfnFindFirst(DosRegs& regs) {
  std::string name;
  NodePtr node;
  WORD id = BeginSearch(regs, regs.ds_dx, LOBYTE(regs.cx), HIBYTE(regs.cx), name, node);
  if (id == 0) return;
  FillFindData(static_cast<Win32FindData*>(regs.es_di), name, *node, regs.si);
  // cx tells the long-name caller whether characters were lost in conversion; 0 says none were.
  regs.cx = 0;
  Succeed(regs, id);
}

void LfnFindNext(DosRegs& regs) {
  auto found = fs->searches.find(regs.bx);
  if (found == fs->searches.end()) return Fail(regs, ERROR_INVALID_HANDLE);
  std::string name;
  NodePtr node;
  // Unlike FindNext, the search stays after its last name, and its id is good until LfnFindClose.
  if (!Advance(found->second, name, node)) return Fail(regs, ERROR_NO_MORE_FILES);
  FillFindData(static_cast<Win32FindData*>(regs.es_di), name, *node, regs.si);
  regs.cx = 0;
  Succeed(regs, 0);
}

void LfnFindClose(DosRegs& regs) {
  if (fs->searches.erase(regs.bx) == 0) return Fail(regs, ERROR_INVALID_HANDLE);
  Succeed(regs, 0);
}

// --- dispatch ---

using Service = void (*)(DosRegs& regs);

// One row of the dispatch table; `whole_ax` says whether al takes part in the choice.
struct ServiceEntry {
  WORD function;  // ah << 8, or the whole ax where al selects the service
  bool whole_ax;
  Service service;
};

void SelectDisk(DosRegs& regs) {
  // The result goes into al only; ah keeps the function number.
  Succeed(regs, static_cast<WORD>((regs.ax & 0xFF00) | 3));
}
void CurrentDisk(DosRegs& regs) {
  // Drives count from A = 0, so 2 is C:, the drive VolumeInfo answers for.
  Succeed(regs, static_cast<WORD>((regs.ax & 0xFF00) | 2));
}
void SetTransferArea(DosRegs& regs) {
  fs->transfer_area = regs.ds_dx;
  Succeed(regs, regs.ax);
}
void GetTransferArea(DosRegs& regs) {
  regs.es_bx = TransferArea();
  Succeed(regs, regs.ax);
}

constexpr ServiceEntry kServices[] = {
    {0x0E00, false, SelectDisk},      {0x1900, false, CurrentDisk},
    {0x1A00, false, SetTransferArea}, {0x2F00, false, GetTransferArea},
    {0x3900, false, MakeFolder},      {0x3A00, false, RemoveFolder},
    {0x3B00, false, ChangeFolder},    {0x3C00, false, CreateFile},
    {0x3D00, false, OpenFileService}, {0x3E00, false, CloseFile},
    {0x3F00, false, ReadFile},        {0x4000, false, WriteFile},
    {0x4100, false, DeleteFile},      {0x4200, false, SeekFile},
    {0x4301, true, SetAttributes},    {0x4E00, false, FindFirst},
    {0x4F00, false, FindNext},        {0x5700, true, FileTime},
    {0x5701, true, FileTime},         {0x7139, true, MakeFolder},
    {0x713B, true, ChangeFolder},     {0x714E, true, LfnFindFirst},
    {0x714F, true, LfnFindNext},      {0x7160, true, FullPath},
    {0x716C, true, ExtendedOpen},     {0x71A0, true, VolumeInfo},
    {0x71A1, true, LfnFindClose},
};

// Whether the call belongs to the host: a path under the pass-through folder,
// or a handle the host handed out.
bool ForTheHost(const DosRegs& regs) {
  // Without a pass-through folder no call leaves the memory file system.
  if (fs->pass_through.empty()) return false;
  BYTE ah = HIBYTE(regs.ax);
  switch (ah) {
    case 0x3E:
    case 0x3F:
    case 0x40:
    case 0x42:
    case 0x57:
      // Calls on a handle carry no path, so the number decides: those given out here start at
      // kFirstHandle, and lower ones are the host's.
      return regs.bx < kFirstHandle;
    case 0x3C:
    case 0x3D:
    case 0x41:
    case 0x43:
      return UnderPassThrough(regs.ds_dx);
    default:
      // Of the remaining calls only the extended open goes to the host, and its path is in ds_si.
      // Folder calls and searches stay in memory, even below the pass-through folder.
      return regs.ax == 0x716C && UnderPassThrough(regs.ds_si);
  }
}

}  // namespace

void MemoryDosCall(DosRegs& regs) {
  if (fs == nullptr) return Fail(regs, ERROR_INVALID_FUNCTION);
  // Comes before the host test, so that a classic system has no long-name service for host paths
  // either.
  if (fs->classic && HIBYTE(regs.ax) == 0x71) return Fail(regs, ERROR_LFN_NOT_SUPPORTED);
  if (ForTheHost(regs)) return HostDosCall(regs);
  for (const ServiceEntry& entry : kServices) {
    // 0x3D02 is looked up as 0x3D00 and its al is left to the service as the access; 0x5701 has to
    // match whole.
    WORD selector = entry.whole_ax ? regs.ax : static_cast<WORD>(regs.ax & 0xFF00);
    if (selector == entry.function) return entry.service(regs);
  }
  Fail(regs, HIBYTE(regs.ax) == 0x71 ? ERROR_LFN_NOT_SUPPORTED : ERROR_INVALID_FUNCTION);
}

void InstallMemoryDos(const MemoryDosLimits& limits) {
  // Drops the earlier file system with its entries, handles and searches; deleting nullptr does
  // nothing.
  delete fs;
  fs = new MemoryFs;
  fs->limits = limits;
  // Has to come before the root is made, as NewFolder stamps it with this time.
  dos::DosFromTime(std::time(nullptr), fs->now_date, fs->now_time);
  fs->nodes["/"] = NewFolder();
  SetDosHandler(MemoryDosCall);
}

void ResetMemoryDos() {
  delete fs;
  // Without this the public functions would use the deleted file system instead of answering as if
  // none were installed.
  fs = nullptr;
  SetDosHandler(HostDosCall);
}

void SetMemoryDosClassic(bool on) {
  if (fs != nullptr) fs->classic = on;
}

void MemoryDosPassThrough(const char* host_folder) {
  if (fs == nullptr) return;
  fs->pass_through = host_folder == nullptr || *host_folder == '\0' ? "" : host_folder;
  // The closing '/' is what UnderPassThrough relies on to tell the folder from names that merely
  // begin like it.
  if (!fs->pass_through.empty() && fs->pass_through.back() != '/') fs->pass_through += '/';
}

bool MemoryDosAddFolder(const char* path) {
  if (fs == nullptr) return false;
  std::string key = MemoryDosKey(path);
  if (key.empty()) return false;
  std::string chain;
  size_t at = 1;
  // Walks down the path and makes each missing folder: "/a/b" tries "/a", then "/a/b". Starting at
  // 1 skips the leading slash; for the root the one round finds the node that is there. A file in
  // the way ends it with false.
  while (at <= key.size()) {
    size_t slash = key.find('/', at);
    if (slash == std::string::npos) slash = key.size();
    chain = key.substr(0, slash);
    NodePtr node = Lookup(chain);
    if (node == nullptr) {
      fs->nodes[chain] = NewFolder();
    } else if (!node->folder) {
      return false;
    }
    at = slash + 1;
  }
  return true;
}

// Puts a file in place directly, with the folders above it. The file and total bounds are not
// applied, but the size does count, so later writes have less room.
bool MemoryDosAddFile(const char* path, const void* data, size_t size) {
  if (fs == nullptr || size > 0xFFFFFFFFu) return false;
  std::string key = MemoryDosKey(path);
  if (key.empty() || key == "/" || !MemoryDosAddFolder(ParentKey(key).c_str())) return false;
  NodePtr node = Lookup(key);
  if (node != nullptr && node->folder) return false;
  if (node != nullptr) {  // replaced: a handle may still hold the old one
    // Empties the old node and takes its size off the total; a handle still open on it then sees
    // an empty file that is no longer counted.
    Resize(*node, 0);
    node->counted = false;
  }
  // At least the whole content may be stored, even if it is larger than the usual kept size.
  node = NewFile(static_cast<DWORD>(std::max<size_t>(size, fs->limits.kept_bytes)));
  node->data.assign(static_cast<const char*>(data), size);
  fs->nodes[key] = node;
  // The new node starts with size 0, so this adds its full size to the total.
  Resize(*node, static_cast<DWORD>(size));
  return true;
}

bool MemoryDosReadFile(const char* path, std::string& content) {
  if (fs == nullptr) return false;
  // A bad path gives an empty key, which no node has, so it ends as not found.
  NodePtr node = Lookup(MemoryDosKey(path));
  if (node == nullptr || node->folder) return false;
  // Gives the stored bytes only; for a file written past its kept size this is shorter than the
  // size MemoryDosEntries reports.
  content = node->data;
  return true;
}

// Lists everything but the root in key order, so a folder comes before what it holds.
std::vector<MemoryDosEntry> MemoryDosEntries() {
  std::vector<MemoryDosEntry> entries;
  if (fs == nullptr) return entries;
  for (const auto& [key, node] : fs->nodes) {
    if (key == "/") continue;
    entries.push_back({key, node->folder, node->size, node->date, node->time});
  }
  return entries;
}

DWORD MemoryDosTotalBytes() {
  return fs == nullptr ? 0 : fs->total;
}

size_t MemoryDosOpenHandles() {
  if (fs == nullptr) return 0;
  // Counts the slots in use, including those whose file has since been deleted.
  return static_cast<size_t>(std::count_if(fs->handles.begin(), fs->handles.end(),
                                           [](const OpenFile& f) { return f.node != nullptr; }));
}

// The key under which a DOS path is stored, or "" when it has none; the entry itself need not
// exist.
std::string MemoryDosKey(const char* path) {
  if (fs == nullptr) return "";
  std::string key;
  WORD error;
  return Key(path, key, error) ? key : "";
}

}  // namespace plat
