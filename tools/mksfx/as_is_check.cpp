// Walks the archive as the stub does (local header, name, extra field, then
// as many data bytes as the local header says, a 16-byte descriptor after them
// when flag bit 3 is set, nothing for a folder entry), and holds the walk
// against the central directory.
#include "as_is_check.h"

#include <map>

#include "archive_links.h"
#include "format/zip_format.h"
#include "package_checks.h"
#include "tool_error.h"

namespace mksfx {

namespace {

// Compares two readings of an archive and stops at the first difference. CheckStubReadsAsIs first
// rules out Zip64 end records and shifted offsets, then indexes the central records by local
// header offset. WalkLocals steps from offset 0 to the central directory; ReadLocal loads each
// header, and CheckEntry must accept it before its sizes move the walk on. The index is the shared
// state: the walk erases what it meets, so a record still there afterwards was never reached.
struct LocalEntry {
  uint64_t offset = 0;
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  bool zip64_extra = false;
  uint64_t header_size = 0;  // with the name and the extra field
};

// Never returns, since Fail ends the run. Callers depend on that: WalkLocals dereferences its
// iterator straight after refusing the not-found case.
[[noreturn]] void Refuse(const InputFile& in, const std::string& why) {
  Fail(in.path(),
       "the stub cannot read this archive as it stands: " + why + "; use --zip, which rewrites it");
}

std::string Named(const std::string& name) {
  return "entry \"" + name + "\"";
}

// WithoutZip64 gives back the extra field less its Zip64 part, so a change in length is the sign
// that there was one.
bool HasZip64Block(const Bytes& extra) {
  return WithoutZip64(extra).size() != extra.size();
}

// Expects the caller to have matched the signature at pos. The name and extra lengths are known
// only once the fixed record is read, hence three reads; ReadAt fails on one that would pass the
// end of the file.
LocalEntry ReadLocal(const InputFile& in, uint64_t pos) {
  Bytes h = in.ReadAt(pos, LOCAL_RECORD_SIZE, "local header");
  LocalEntry e;
  e.offset = pos;
  e.flags = GetLe16(&h[LOCAL_FLAGS]);
  e.method = GetLe16(&h[LOCAL_METHOD]);
  e.crc = GetLe32(&h[LOCAL_CRC32]);
  e.compressed = GetLe32(&h[LOCAL_COMPRESSED_SIZE]);
  size_t name_len = GetLe16(&h[LOCAL_NAME_LENGTH]);
  size_t extra_len = GetLe16(&h[LOCAL_EXTRA_LENGTH]);
  Bytes name = in.ReadAt(pos + LOCAL_RECORD_SIZE, name_len, "local header's name");
  e.name.assign(name.begin(), name.end());
  e.zip64_extra = HasZip64Block(in.ReadAt(pos + LOCAL_RECORD_SIZE + name_len, extra_len, "extra"));
  // With the 30-byte ZIP local record, a 5-byte name and a 4-byte extra field give 39.
  e.header_size = LOCAL_RECORD_SIZE + name_len + extra_len;
  return e;
}

// Returns only if the stub can take the entry and both headers agree. Names are compared first, so
// the folder test here on the central name and the one in WalkLocals on the local name give the
// same answer.
void CheckEntry(const InputFile& in, const LocalEntry& l, const CentralRecord& r) {
  const ZipEntry& c = r.entry;
  CheckEntryName(in.path(), c.name, false);
  if (l.name != c.name) {
    Refuse(in, "the local header at offset " + std::to_string(l.offset) + " names \"" + l.name +
                   "\", the central directory " + Named(c.name));
  }
  bool folder = !c.name.empty() && (c.name.back() == '/' || c.name.back() == '\\');
  // The flag in either header is enough to refuse.
  if ((l.flags | c.flags) & ZIP_FLAG_ENCRYPTED) Refuse(in, Named(c.name) + " is encrypted");
  if (l.zip64_extra || r.had_zip64 || c.compressed >= ZIP64_MARKER_32 ||
      c.uncompressed >= ZIP64_MARKER_32) {
    Refuse(in, Named(c.name) + " has Zip64 fields");
  }
  // A folder leaves here, so its descriptor flag, method and CRC-32 are not compared; the walk
  // adds no data bytes for it.
  if (folder) {
    if (c.compressed != 0) Refuse(in, "folder " + Named(c.name) + " carries data");
    return;
  }
  // Refusing these is what lets WalkLocals step over a file by header and data alone, with no
  // descriptor to count.
  if (l.flags & ZIP_FLAG_DATA_DESCRIPTOR) {
    Refuse(in, Named(c.name) + " leaves its sizes to a data descriptor");
  }
  if (l.method != ZIP_METHOD_STORED && l.method != ZIP_METHOD_DEFLATED) {
    Refuse(in, Named(c.name) + " uses compression method " + std::to_string(l.method) +
                   "; the stub takes only stored (0) and deflated (8)");
  }
  if (l.method != c.method || l.crc != c.crc || l.compressed != c.compressed) {
    Refuse(in, "the local header of " + Named(c.name) +
                   " disagrees with the central directory on its method, CRC-32 or size");
  }
}

// Walks the local entries as the stub meets them, each held against the
// central record for its offset (taken out of `listed`) before the walk moves
// past it; every byte up to the central directory must belong to one.
void WalkLocals(const InputFile& in, const ArchiveLayout& a,
                std::map<uint64_t, const CentralRecord*>& listed) {
  uint64_t pos = 0;
  // Each pass advances by at least the fixed record size, so the loop ends. An archive with no
  // entries, its directory at 0, skips it.
  while (pos < a.cd_pos) {
    uint8_t sig[4];
    in.ReadAt(pos, sig, 4, "record signature");
    if (GetLe32(sig) != ZIP_LOCAL_SIGNATURE) {
      Refuse(in, "at offset " + std::to_string(pos) +
                     " the walk finds no local header (data in front of the entries, or between "
                     "them)");
    }
    LocalEntry e = ReadLocal(in, pos);
    auto it = listed.find(pos);
    if (it == listed.end()) {
      Refuse(in, "the local " + Named(e.name) + " at offset " + std::to_string(pos) +
                     " is missing from the central directory, yet the stub would extract it");
    }
    CheckEntry(in, e, *it->second);
    listed.erase(it);
    pos += e.header_size;
    bool folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    // A file with a 39-byte header and 100 compressed bytes moves the walk by 139, a folder with
    // the same header by 39.
    if (!folder) pos += e.compressed;
  }
  // The loop ends only at or beyond cd_pos, so the subtraction cannot wrap: with cd_pos at 500 and
  // pos at 504 the message says 4 bytes.
  if (pos != a.cd_pos) {
    Refuse(in, "the walk's last entry runs " + std::to_string(pos - a.cd_pos) +
                   " bytes into the central directory");
  }
}

}  // namespace

void CheckStubReadsAsIs(const InputFile& in, const ArchiveLayout& a) {
  if (a.zip64) Refuse(in, "it has Zip64 end records, which the stub's walk does not know");
  if (a.delta != 0) Refuse(in, "its offsets do not count from its first byte");
  ResolveArchiveLinks(in, a.records, false, "use --zip -L, which stores the files they lead to");
  std::map<uint64_t, const CentralRecord*> listed;
  for (const CentralRecord& r : a.records) {
    if (!listed.emplace(r.entry.local_offset, &r).second) {
      Refuse(in, "two central records point at one local header (" + Named(r.entry.name) + ")");
    }
  }
  WalkLocals(in, a, listed);
  if (!listed.empty()) {
    const ZipEntry& e = listed.begin()->second->entry;
    Refuse(in, "the central directory lists " + Named(e.name) + " at offset " +
                   std::to_string(e.local_offset) + ", where the stub's walk finds no entry");
  }
}

}  // namespace mksfx
