// End record search (the last one whose comment reaches the end of the file,
// else the last one at all), Zip64 end records, and the central entries.
#include "zip_reader.h"

#include <algorithm>

#include "format/zip_format.h"
#include "tool_error.h"

namespace mksfx {

namespace {

// Scans the tail backwards for the end signature. A hit whose comment runs exactly to the end of
// the file wins at once. Failing that, the hit nearest the end whose comment stops short of it is
// returned, so an archive with bytes appended still opens. A hit whose comment would run past the
// end is ignored.
uint64_t FindEndRecord(const InputFile& in) {
  uint64_t size = in.size();
  if (size < END_RECORD_SIZE) Fail(in.path(), "too short to be a ZIP archive");
  uint64_t span = std::min<uint64_t>(size, END_RECORD_SIZE + END_MAX_COMMENT);
  Bytes tail = in.ReadAt(size - span, static_cast<size_t>(span), "end record");
  uint64_t base = size - span;
  bool found_any = false;
  uint64_t any_pos = 0;
  // Starts at the last index where a whole record still fits; the size check above keeps the
  // subtraction from wrapping. The decrement sits in the condition, so the unsigned index still
  // reaches 0.
  for (size_t i = tail.size() - END_RECORD_SIZE + 1; i-- > 0;) {
    if (GetLe32(&tail[i]) != ZIP_END_SIGNATURE) continue;
    uint64_t end = base + i + END_RECORD_SIZE + GetLe16(&tail[i + END_COMMENT_LENGTH]);
    if (end == size) return base + i;
    if (end < size && !found_any) {
      found_any = true;
      any_pos = base + i;
    }
  }
  if (!found_any) Fail(in.path(), "no ZIP end record found; not a ZIP archive");
  return any_pos;
}

// Expects the caller to have seen the locator's signature right before the end record. Replaces
// the 16-bit entry count and the 32-bit directory size and offset with the 64-bit ones.
void ReadZip64End(const InputFile& in, ArchiveLayout& a, uint64_t* entries) {
  a.locator_pos = a.end_pos - ZIP64_LOCATOR_SIZE;
  Bytes loc = in.ReadAt(a.locator_pos, ZIP64_LOCATOR_SIZE, "Zip64 locator");
  uint64_t stated = GetLe64(&loc[ZIP64_LOCATOR_END_OFFSET]);
  uint8_t sig[4];
  // The locator's own offset is tried first. If data was put in front of the archive that offset
  // is too small, so the place directly before the locator comes second, where a record of minimum
  // size would lie. Without room for one, the stated offset is simply tried twice.
  uint64_t candidates[2] = {
      stated, a.locator_pos >= ZIP64_END_MIN_SIZE ? a.locator_pos - ZIP64_END_MIN_SIZE : stated};
  for (uint64_t pos : candidates) {
    if (pos + ZIP64_END_MIN_SIZE > a.locator_pos) continue;
    in.ReadAt(pos, sig, 4, "Zip64 end record");
    if (GetLe32(sig) == ZIP64_END_SIGNATURE) {
      Bytes rec = in.ReadAt(pos, ZIP64_END_MIN_SIZE, "Zip64 end record");
      a.zip64 = true;
      a.zip64_end_pos = pos;
      *entries = GetLe64(&rec[ZIP64_END_ENTRIES_TOTAL]);
      a.cd_size = GetLe64(&rec[ZIP64_END_CENTRAL_SIZE]);
      a.cd_pos = GetLe64(&rec[ZIP64_END_CENTRAL_OFFSET]);  // stated; corrected by the caller
      return;
    }
  }
  Fail(in.path(), "Zip64 locator points at no Zip64 end record");
}

// Resolves the 0xFFFFFFFF fields of a central header from its Zip64 block.
void ResolveZip64(const std::string& file, CentralRecord& r, uint64_t extra_pos) {
  ZipEntry& e = r.entry;
  const Bytes& x = e.central_extra;
  // The field is a run of blocks, each a 2-byte id, a 2-byte length and the data. A block that
  // overruns the field ends the walk quietly, and any marker values then stay unresolved.
  for (size_t i = 0; i + ZIP_EXTRA_HEADER_SIZE <= x.size();) {
    uint16_t id = GetLe16(&x[i]);
    size_t len = GetLe16(&x[i + 2]);
    size_t data = i + ZIP_EXTRA_HEADER_SIZE;
    if (data + len > x.size()) break;
    if (id == ZIP64_EXTRA_ID) {
      r.had_zip64 = true;
      size_t at = data;
      // The block holds a value only for header fields set to the marker, so the read position
      // moves on only for those. If just the local offset is marked, it is the block's first 8
      // bytes, not its third value.
      auto take = [&](uint64_t* field, bool wanted, bool is_offset) {
        if (!wanted) return;
        if (at + 8 > data + len) Fail(file, "entry \"" + e.name + "\": Zip64 field too short");
        if (is_offset) {
          // CopyArchiveAsIs patches the offset where it is really stored, here instead of in the
          // header, which holds just the marker.
          r.offset_field_pos = extra_pos + at;
          r.offset_field_size = 8;
        }
        *field = GetLe64(&x[at]);
        at += 8;
      };
      // The block stores its values in this order; swapping the calls would mix them up.
      take(&e.uncompressed, e.uncompressed == ZIP64_MARKER_32, false);
      take(&e.compressed, e.compressed == ZIP64_MARKER_32, false);
      take(&e.local_offset, e.local_offset == ZIP64_MARKER_32, true);
      return;
    }
    i = data + len;
  }
}

// Parses the record at "at" and moves "at" to the next one. The directory's position only serves
// to turn indexes into file positions.
CentralRecord ParseCentral(const InputFile& in, const Bytes& cd, size_t& at, uint64_t cd_pos) {
  if (at + CENTRAL_RECORD_SIZE > cd.size() || GetLe32(&cd[at]) != ZIP_CENTRAL_SIGNATURE) {
    Fail(in.path(), "central directory damaged at offset " + std::to_string(cd_pos + at));
  }
  const uint8_t* h = &cd[at];
  size_t name_len = GetLe16(h + CENTRAL_NAME_LENGTH);
  size_t extra_len = GetLe16(h + CENTRAL_EXTRA_LENGTH);
  size_t comment_len = GetLe16(h + CENTRAL_COMMENT_LENGTH);
  // Covers the fixed part and all three variable parts, so the one check below bounds each later
  // read of this record.
  size_t total = CENTRAL_RECORD_SIZE + name_len + extra_len + comment_len;
  if (at + total > cd.size()) {
    Fail(in.path(), "central directory entry at offset " + std::to_string(cd_pos + at) +
                        " runs past the directory's end");
  }
  CentralRecord r;
  r.header_pos = cd_pos + at;
  r.offset_field_pos = r.header_pos + CENTRAL_LOCAL_OFFSET;
  ZipEntry& e = r.entry;
  e.version_made_by = GetLe16(h + CENTRAL_VERSION_MADE_BY);
  e.version_needed = GetLe16(h + CENTRAL_VERSION_NEEDED);
  e.flags = GetLe16(h + CENTRAL_FLAGS);
  e.method = GetLe16(h + CENTRAL_METHOD);
  e.time = GetLe16(h + CENTRAL_TIME);
  e.date = GetLe16(h + CENTRAL_DATE);
  e.crc = GetLe32(h + CENTRAL_CRC32);
  e.compressed = GetLe32(h + CENTRAL_COMPRESSED_SIZE);
  e.uncompressed = GetLe32(h + CENTRAL_UNCOMPRESSED_SIZE);
  e.internal_attr = GetLe16(h + CENTRAL_INTERNAL_ATTRIBUTES);
  e.external_attr = GetLe32(h + CENTRAL_EXTERNAL_ATTRIBUTES);
  e.local_offset = GetLe32(h + CENTRAL_LOCAL_OFFSET);
  const uint8_t* p = h + CENTRAL_RECORD_SIZE;
  e.name.assign(reinterpret_cast<const char*>(p), name_len);
  e.central_extra.assign(p + name_len, p + name_len + extra_len);
  e.comment.assign(p + name_len + extra_len, p + name_len + extra_len + comment_len);
  // Has to follow the assignments above, since it looks for markers in the 32-bit fields and reads
  // the copied extra field.
  ResolveZip64(in.path(), r, r.header_pos + CENTRAL_RECORD_SIZE + name_len);
  at += total;
  return r;
}

}  // namespace

Bytes WithoutZip64(const Bytes& extra) {
  Bytes out;
  size_t i = 0;
  while (i + ZIP_EXTRA_HEADER_SIZE <= extra.size()) {
    size_t len = GetLe16(&extra[i + 2]);
    size_t next = i + ZIP_EXTRA_HEADER_SIZE + len;
    if (next > extra.size()) break;
    if (GetLe16(&extra[i]) != ZIP64_EXTRA_ID) AppendBytes(out, &extra[i], next - i);
    i = next;
  }
  // A malformed tail is dropped rather than copied: the stub passes over the
  // extra field by its length, but other readers parse it.
  return out;
}

ArchiveLayout ReadArchiveLayout(const InputFile& in) {
  ArchiveLayout a;
  a.end_pos = FindEndRecord(in);
  Bytes end = in.ReadAt(a.end_pos, END_RECORD_SIZE, "end record");
  if (GetLe16(&end[END_DISK_NUMBER]) != 0 || GetLe16(&end[END_CENTRAL_DISK]) != 0) {
    Fail(in.path(), "archive spans several disks");
  }
  a.comment = in.ReadAt(a.end_pos + END_RECORD_SIZE, GetLe16(&end[END_COMMENT_LENGTH]), "comment");
  uint64_t entries = GetLe16(&end[END_ENTRIES_TOTAL]);
  a.cd_size = GetLe32(&end[END_CENTRAL_SIZE]);
  uint64_t stated_cd = GetLe32(&end[END_CENTRAL_OFFSET]);
  // The directory ends where the end records begin: at the Zip64 end record if there is one, else
  // at the plain one.
  uint64_t cd_end = a.end_pos;
  uint8_t sig[4];
  if (a.end_pos >= ZIP64_LOCATOR_SIZE) {
    in.ReadAt(a.end_pos - ZIP64_LOCATOR_SIZE, sig, 4, "Zip64 locator");
    if (GetLe32(sig) == ZIP64_LOCATOR_SIGNATURE) {
      ReadZip64End(in, a, &entries);
      stated_cd = a.cd_pos;
      cd_end = a.zip64_end_pos;
    }
  }
  if (a.cd_size > cd_end) Fail(in.path(), "central directory size exceeds the file");
  // The directory is found by its size, counted back from its end, and the stated offset only
  // yields the delta. With 500 bytes put in front, a stated 1000 is really 1500, so delta is 500
  // and an entry stored at 0 is read at 500.
  a.cd_pos = cd_end - a.cd_size;
  a.delta = static_cast<int64_t>(a.cd_pos) - static_cast<int64_t>(stated_cd);
  if (a.cd_size > (uint64_t{1} << 31)) Fail(in.path(), "central directory too large");
  Bytes cd = in.ReadAt(a.cd_pos, static_cast<size_t>(a.cd_size), "central directory");
  for (size_t at = 0; at < cd.size();) {
    CentralRecord r = ParseCentral(in, cd, at, a.cd_pos);
    r.entry.local_offset =
        static_cast<uint64_t>(static_cast<int64_t>(r.entry.local_offset) + a.delta);
    a.records.push_back(std::move(r));
  }
  // A wrong count is only noted, because the entries come from walking the directory to its end,
  // not from the count.
  if (a.records.size() != entries) {
    Note(in.path(), "the end record counts " + std::to_string(entries) +
                        " entries, the central directory holds " +
                        std::to_string(a.records.size()));
  }
  return a;
}

}  // namespace mksfx
