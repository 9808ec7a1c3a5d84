// The archive writer shared by the folder packer and the archive rewriter.
#include "zip_sink.h"

#include <ctime>

#include "format/zip_format.h"
#include "host_compat.h"
#include "tool_error.h"

namespace mksfx {

namespace {

// The run of fields that local and central headers have in common, from the
// version needed to the extra field's length.
void PutSharedFields(Bytes& h, const ZipEntry& e, const Bytes& extra) {
  // The order and widths here are the format's own. The fields make 26 bytes, and with the 4-byte
  // signature the 30 of a fixed local header. The casts lose nothing as long as CheckFits has
  // passed the entry. The extra field is a parameter because local and central ones differ.
  AppendLe16(h, e.version_needed);
  AppendLe16(h, e.flags);
  AppendLe16(h, e.method);
  AppendLe16(h, e.time);
  AppendLe16(h, e.date);
  AppendLe32(h, e.crc);
  AppendLe32(h, static_cast<uint32_t>(e.compressed));
  AppendLe32(h, static_cast<uint32_t>(e.uncompressed));
  AppendLe16(h, static_cast<uint16_t>(e.name.size()));
  AppendLe16(h, static_cast<uint16_t>(extra.size()));
}

}  // namespace

void CheckNoZip64(const std::string& file, const std::string& entry, uint64_t value,
                  const char* what) {
  // The marker value itself is refused too: 0xFFFFFFFF in a 32-bit field tells readers to look in
  // a Zip64 block. 4294967294 is the largest value that passes.
  if (value >= ZIP64_MARKER_32) {
    Fail(file, "entry \"" + entry + "\": " + what +
                   " is 4 GiB or more, which needs Zip64; the stub reads no Zip64");
  }
}

// Packs a time into the DOS fields, clamped to the years 1980 to 2107. For example, 15 March 2024,
// 13:45:31 gives the date 44 << 9 | 3 << 5 | 15 = 22639 and the time 13 << 11 | 45 << 5 | 15 =
// 28079. Seconds are stored halved, so an odd one is rounded down.
void DosDateTime(int64_t unix_time, uint16_t* date, uint16_t* time, bool utc) {
  std::time_t t = static_cast<std::time_t>(unix_time);
  std::tm tm{};
  std::tm* got = utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm);
  // tm_year counts from 1900, so 80 is 1980. Earlier times and failed conversions become midnight
  // on 1 January 1980.
  if (got == nullptr || tm.tm_year < 80) {
    *date = static_cast<uint16_t>((0 << 9) | (1 << 5) | 1);
    *time = 0;
    return;
  }
  if (tm.tm_year > 207) {  // the last DOS year is 2107
    tm.tm_year = 207;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Guards the narrowing casts in the header writers, so it has to run after the last change to an
// entry and before its header is built.
void ZipSink::CheckFits(const ZipEntry& e) const {
  const std::string& file = out_.path();
  CheckNoZip64(file, e.name, e.compressed, "its compressed size");
  CheckNoZip64(file, e.name, e.uncompressed, "its size");
  CheckNoZip64(file, e.name, e.local_offset, "its offset in the package");
  if (e.name.size() > 0xFFFF || e.local_extra.size() > 0xFFFF || e.central_extra.size() > 0xFFFF ||
      e.comment.size() > 0xFFFF) {
    Fail(file, "entry \"" + e.name.substr(0, 80) + "\": name, extra field or comment too long");
  }
}

Bytes ZipSink::LocalHeader(const ZipEntry& e) const {
  Bytes h;
  AppendLe32(h, ZIP_LOCAL_SIGNATURE);
  PutSharedFields(h, e, e.local_extra);
  AppendBytes(h, e.name.data(), e.name.size());
  AppendBytes(h, e.local_extra.data(), e.local_extra.size());
  return h;
}

// Writes the header at the current position; the entry's data must follow before the next call.
// The returned index is what UpdateEntry and SetHead take.
size_t ZipSink::AddEntry(const ZipEntry& entry) {
  if (entries_.size() >= ZIP64_MARKER_16) {
    Fail(out_.path(), "more than 65534 entries need Zip64; the stub reads no Zip64");
  }
  ZipEntry e = entry;
  // The sizes stand in the header and no descriptor is written, so the flag must not announce one.
  e.flags = static_cast<uint16_t>(e.flags & ~ZIP_FLAG_DATA_DESCRIPTOR);
  e.local_offset = out_.position();
  CheckFits(e);
  out_.Write(LocalHeader(e));
  entries_.push_back(std::move(e));
  return entries_.size() - 1;
}

// For sizes known only after the data is written. Name and extra field stay as added, so just the
// fixed part is overwritten in place and the data behind it does not move.
void ZipSink::UpdateEntry(size_t index, uint16_t method, uint32_t crc, uint64_t compressed,
                          uint64_t uncompressed) {
  ZipEntry& e = entries_.at(index);
  e.method = method;
  e.crc = crc;
  e.compressed = compressed;
  e.uncompressed = uncompressed;
  // Lowers the version but does not raise it, so an entry that may end up deflated has to be added
  // with the deflate version.
  if (method == ZIP_METHOD_STORED && e.version_needed == ZIP_VERSION_DEFLATED) {
    e.version_needed = ZIP_VERSION_STORED;
  }
  CheckFits(e);
  Bytes h = LocalHeader(e);
  out_.WriteAt(e.local_offset, h.data(), LOCAL_RECORD_SIZE);
}

// Call it after the last entry's data, as the directory starts at the current position. Central
// records follow in the order of the AddEntry calls.
uint64_t ZipSink::Finish(const Bytes& comment) {
  uint64_t cd_offset = out_.position();
  CheckNoZip64(out_.path(), "(central directory)", cd_offset, "the central directory's offset");
  for (const ZipEntry& e : entries_) {
    Bytes h;
    AppendLe32(h, ZIP_CENTRAL_SIGNATURE);
    AppendLe16(h, e.version_made_by);
    PutSharedFields(h, e, e.central_extra);
    AppendLe16(h, static_cast<uint16_t>(e.comment.size()));
    AppendLe16(h, 0);  // disk number start
    AppendLe16(h, e.internal_attr);
    AppendLe32(h, e.external_attr);
    AppendLe32(h, static_cast<uint32_t>(e.local_offset));
    AppendBytes(h, e.name.data(), e.name.size());
    AppendBytes(h, e.central_extra.data(), e.central_extra.size());
    AppendBytes(h, e.comment.data(), e.comment.size());
    out_.Write(h);
  }
  uint64_t end_offset = out_.position();
  CheckNoZip64(out_.path(), "(end record)", end_offset, "the end record's offset");
  Bytes end;
  AppendLe32(end, ZIP_END_SIGNATURE);
  // This disk and the directory's disk are both 0: a single-part archive, as ReadArchiveLayout
  // demands.
  AppendLe16(end, 0);
  AppendLe16(end, 0);
  AppendLe16(end, static_cast<uint16_t>(entries_.size()));
  AppendLe16(end, static_cast<uint16_t>(entries_.size()));
  AppendLe32(end, static_cast<uint32_t>(end_offset - cd_offset));
  AppendLe32(end, static_cast<uint32_t>(cd_offset));
  // An overlong comment is cut, not refused, because its length must fit the 16-bit field.
  size_t comment_length = comment.size() > END_MAX_COMMENT ? END_MAX_COMMENT : comment.size();
  AppendLe16(end, static_cast<uint16_t>(comment_length));
  AppendBytes(end, comment.data(), comment_length);
  out_.Write(end);
  return end_offset;
}

// The head stays in memory with the entry; neither header contains it.
void ZipSink::SetHead(size_t index, const Bytes& head) {
  ZipEntry& e = entries_.at(index);
  e.head_known = true;
  e.head = head;
}

uint64_t ZipSink::total_uncompressed() const {
  uint64_t sum = 0;
  for (const ZipEntry& e : entries_) sum += e.uncompressed;
  return sum;
}

}  // namespace mksfx
