// End record search (the last one whose comment reaches the end of the file,
// else the last one at all), Zip64 end records, and the central entries.
#include "zip_reader.h"

#include <algorithm>

#include "tool_error.h"
#include "zip_format.h"

namespace mksfx {

namespace {

uint64_t FindEndRecord(const InputFile& in) {
  uint64_t size = in.size();
  if (size < zip::kEndSize) Fail(in.path(), "too short to be a ZIP archive");
  uint64_t span = std::min<uint64_t>(size, zip::kEndSize + zip::kMaxComment);
  Bytes tail = in.ReadAt(size - span, static_cast<size_t>(span), "end record");
  uint64_t base = size - span;
  bool found_any = false;
  uint64_t any_pos = 0;
  for (size_t i = tail.size() - zip::kEndSize + 1; i-- > 0;) {
    if (Le32(&tail[i]) != zip::kEndSig) continue;
    uint64_t end = base + i + zip::kEndSize + Le16(&tail[i + zip::ER_COMMENT_LENGTH]);
    if (end == size) return base + i;
    if (end < size && !found_any) {
      found_any = true;
      any_pos = base + i;
    }
  }
  if (!found_any) Fail(in.path(), "no ZIP end record found; not a ZIP archive");
  return any_pos;
}

void ReadZip64End(const InputFile& in, ArchiveLayout& a, uint64_t* entries) {
  a.locator_pos = a.end_pos - zip::kZip64LocatorSize;
  Bytes loc = in.ReadAt(a.locator_pos, zip::kZip64LocatorSize, "Zip64 locator");
  uint64_t stated = Le64(&loc[zip::Z64L_RECORD_OFFSET]);
  uint8_t sig[4];
  uint64_t candidates[2] = {stated, a.locator_pos >= zip::kZip64EndMinSize
                                        ? a.locator_pos - zip::kZip64EndMinSize
                                        : stated};
  for (uint64_t pos : candidates) {
    if (pos + zip::kZip64EndMinSize > a.locator_pos) continue;
    in.ReadAt(pos, sig, 4, "Zip64 end record");
    if (Le32(sig) == zip::kZip64EndSig) {
      Bytes rec = in.ReadAt(pos, zip::kZip64EndMinSize, "Zip64 end record");
      a.zip64 = true;
      a.zip64_end_pos = pos;
      *entries = Le64(&rec[zip::Z64E_TOTAL_ENTRIES]);
      a.cd_size = Le64(&rec[zip::Z64E_CD_SIZE]);
      a.cd_pos = Le64(&rec[zip::Z64E_CD_OFFSET]);  // stated; corrected by the caller
      return;
    }
  }
  Fail(in.path(), "Zip64 locator points at no Zip64 end record");
}

// Resolves the 0xFFFFFFFF fields of a central header from its Zip64 block.
void ResolveZip64(const std::string& file, CentralRecord& r, uint64_t extra_pos) {
  ZipEntry& e = r.entry;
  const Bytes& x = e.central_extra;
  for (size_t i = 0; i + zip::kExtraHeaderSize <= x.size();) {
    uint16_t id = Le16(&x[i]);
    size_t len = Le16(&x[i + 2]);
    size_t data = i + zip::kExtraHeaderSize;
    if (data + len > x.size()) break;
    if (id == zip::kZip64ExtraId) {
      r.had_zip64 = true;
      size_t at = data;
      auto take = [&](uint64_t* field, bool wanted, bool is_offset) {
        if (!wanted) return;
        if (at + 8 > data + len) Fail(file, "entry \"" + e.name + "\": Zip64 field too short");
        if (is_offset) {
          r.offset_field_pos = extra_pos + at;
          r.offset_field_size = 8;
        }
        *field = Le64(&x[at]);
        at += 8;
      };
      take(&e.uncompressed, e.uncompressed == zip::kZip64Marker32, false);
      take(&e.compressed, e.compressed == zip::kZip64Marker32, false);
      take(&e.local_offset, e.local_offset == zip::kZip64Marker32, true);
      return;
    }
    i = data + len;
  }
}

CentralRecord ParseCentral(const InputFile& in, const Bytes& cd, size_t& at, uint64_t cd_pos) {
  if (at + zip::kCentralSize > cd.size() || Le32(&cd[at]) != zip::kCentralSig) {
    Fail(in.path(), "central directory damaged at offset " + std::to_string(cd_pos + at));
  }
  const uint8_t* h = &cd[at];
  size_t name_len = Le16(h + zip::CH_NAME_LENGTH);
  size_t extra_len = Le16(h + zip::CH_EXTRA_LENGTH);
  size_t comment_len = Le16(h + zip::CH_COMMENT_LENGTH);
  size_t total = zip::kCentralSize + name_len + extra_len + comment_len;
  if (at + total > cd.size()) {
    Fail(in.path(), "central directory entry at offset " + std::to_string(cd_pos + at) +
                        " runs past the directory's end");
  }
  CentralRecord r;
  r.header_pos = cd_pos + at;
  r.offset_field_pos = r.header_pos + zip::CH_LOCAL_OFFSET;
  ZipEntry& e = r.entry;
  e.version_made_by = Le16(h + zip::CH_VERSION_MADE_BY);
  e.version_needed = Le16(h + zip::CH_VERSION_NEEDED);
  e.flags = Le16(h + zip::CH_FLAGS);
  e.method = Le16(h + zip::CH_METHOD);
  e.time = Le16(h + zip::CH_TIME);
  e.date = Le16(h + zip::CH_DATE);
  e.crc = Le32(h + zip::CH_CRC);
  e.compressed = Le32(h + zip::CH_COMPRESSED);
  e.uncompressed = Le32(h + zip::CH_UNCOMPRESSED);
  e.internal_attr = Le16(h + zip::CH_INTERNAL_ATTR);
  e.external_attr = Le32(h + zip::CH_EXTERNAL_ATTR);
  e.local_offset = Le32(h + zip::CH_LOCAL_OFFSET);
  const uint8_t* p = h + zip::kCentralSize;
  e.name.assign(reinterpret_cast<const char*>(p), name_len);
  e.central_extra.assign(p + name_len, p + name_len + extra_len);
  e.comment.assign(p + name_len + extra_len, p + name_len + extra_len + comment_len);
  ResolveZip64(in.path(), r, r.header_pos + zip::kCentralSize + name_len);
  at += total;
  return r;
}

}  // namespace

Bytes WithoutZip64(const Bytes& extra) {
  Bytes out;
  size_t i = 0;
  while (i + zip::kExtraHeaderSize <= extra.size()) {
    size_t len = Le16(&extra[i + 2]);
    size_t next = i + zip::kExtraHeaderSize + len;
    if (next > extra.size()) break;
    if (Le16(&extra[i]) != zip::kZip64ExtraId) PutBytes(out, &extra[i], next - i);
    i = next;
  }
  // A malformed tail is dropped rather than copied: the stub passes over the
  // extra field by its length, but other readers parse it.
  return out;
}

ArchiveLayout ReadArchiveLayout(const InputFile& in) {
  ArchiveLayout a;
  a.end_pos = FindEndRecord(in);
  Bytes end = in.ReadAt(a.end_pos, zip::kEndSize, "end record");
  if (Le16(&end[zip::ER_DISK]) != 0 || Le16(&end[zip::ER_CD_DISK]) != 0) {
    Fail(in.path(), "archive spans several disks");
  }
  a.comment = in.ReadAt(a.end_pos + zip::kEndSize, Le16(&end[zip::ER_COMMENT_LENGTH]), "comment");
  uint64_t entries = Le16(&end[zip::ER_TOTAL_ENTRIES]);
  a.cd_size = Le32(&end[zip::ER_CD_SIZE]);
  uint64_t stated_cd = Le32(&end[zip::ER_CD_OFFSET]);
  uint64_t cd_end = a.end_pos;
  uint8_t sig[4];
  if (a.end_pos >= zip::kZip64LocatorSize) {
    in.ReadAt(a.end_pos - zip::kZip64LocatorSize, sig, 4, "Zip64 locator");
    if (Le32(sig) == zip::kZip64LocatorSig) {
      ReadZip64End(in, a, &entries);
      stated_cd = a.cd_pos;
      cd_end = a.zip64_end_pos;
    }
  }
  if (a.cd_size > cd_end) Fail(in.path(), "central directory size exceeds the file");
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
  if (a.records.size() != entries) {
    Note(in.path(), "the end record counts " + std::to_string(entries) +
                        " entries, the central directory holds " +
                        std::to_string(a.records.size()));
  }
  return a;
}

}  // namespace mksfx
