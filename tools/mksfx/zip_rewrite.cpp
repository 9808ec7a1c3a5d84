// The archive rewriter and the byte-for-byte copier.
#include "zip_rewrite.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "archive_links.h"
#include "as_is_check.h"
#include "format/zip_format.h"
#include "package_checks.h"
#include "tool_error.h"
#include "tools/rawdeflate/raw_deflate.h"
#include "zip_reader.h"

namespace mksfx {

namespace {

constexpr size_t kChunk = 64 * 1024;
// The longest data descriptor: signature, CRC-32 and two 8-byte sizes.
constexpr uint64_t kMaxDescriptor = 24;

std::string Quoted(const std::string& name) {
  return "entry \"" + name + "\"";
}

std::string Entries(size_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

// Either separator marks a folder. The test for an empty name must come first, as back() needs at
// least one character.
bool IsFolderName(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Reads the entry's data, checking it against the central directory's CRC-32
// and size, and hands each piece as read to `copy`; a deflated entry is
// inflated for the check.  Returns the data's first bytes.
Bytes ReadCheckedData(const InputFile& in, uint64_t pos, const ZipEntry& e,
                      const std::function<void(const uint8_t*, size_t)>& copy) {
  constexpr size_t kHead = 4;
  const bool deflated = e.method == ZIP_METHOD_DEFLATED;
  std::optional<rawdeflate::Inflater> inflater;
  if (deflated) inflater.emplace();
  std::vector<uint8_t> buffer(kChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  Bytes head;
  auto count = [&](const uint8_t* data, size_t n) {
    crc = crc32(crc, data, static_cast<uInt>(n));
    size += n;
    head.insert(head.end(), data, data + std::min(n, kHead - head.size()));
  };
  auto state = rawdeflate::Inflater::State::kMore;
  for (uint64_t left = e.compressed; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    in.ReadAt(pos, buffer.data(), n, ("data of " + Quoted(e.name)).c_str());
    copy(buffer.data(), n);
    pos += n;
    left -= n;
    if (!deflated) {
      count(buffer.data(), n);
      continue;
    }
    state = inflater->Feed(buffer.data(), n, count);
    if (state == rawdeflate::Inflater::State::kDamaged) break;
  }
  if (deflated && state != rawdeflate::Inflater::State::kEnded) {
    Fail(in.path(), Quoted(e.name) +
                        ": deflated data is damaged or does not end where its "
                        "compressed size says");
  }
  if (crc != e.crc || size != e.uncompressed) {
    Fail(in.path(), Quoted(e.name) + ": data does not match its CRC-32 or size (damaged archive)");
  }
  return head;
}

// The input bytes one entry takes up, from its local header to the end of its data; "end" is
// exclusive. The name is for messages.
struct Span {
  uint64_t begin, end;
  std::string name;
};

class Rewriter {
 public:
  Rewriter(const std::string& archive, OutputFile& out, ZipSink& sink, bool follow_links)
      : in_(archive), out_(out), sink_(sink), follow_links_(follow_links) {}

  Bytes Run() {
    ArchiveLayout layout = ReadArchiveLayout(in_);
    cd_pos_ = layout.cd_pos;
    RefuseSharedData(layout.records);
    std::map<size_t, LinkExpansion> links = ResolveArchiveLinks(
        in_, layout.records, follow_links_,
        follow_links_ ? "leave them out of the archive" : "give -L to store what they lead to");
    for (size_t i = 0; i < layout.records.size(); ++i) {
      auto link = links.find(i);
      if (link == links.end()) {
        Write(layout.records[i]);
        continue;
      }
      // What the link leads to, under the link's name.
      spans_.push_back(SpanOf(layout.records[i].entry));
      for (const auto& [name, record] : link->second) {
        CentralRecord copy = layout.records[record];
        copy.entry.name = name;
        Write(copy);
      }
    }
    if (layout.zip64) Note(in_.path(), "Zip64 end records dropped (not needed)");
    TellSummary();
    return layout.comment;
  }

 private:
  // Central records whose data overlap would each get their own copy: a few
  // thousand records on one large entry make a package of gigabytes.
  // Where the entry's local header, name, extra field and data lie.
  Span SpanOf(const ZipEntry& e) const {
    Bytes local = in_.ReadAt(e.local_offset, LOCAL_RECORD_SIZE,
                             ("local header of " + Quoted(e.name)).c_str());
    uint64_t data = e.local_offset + LOCAL_RECORD_SIZE + GetLe16(&local[LOCAL_NAME_LENGTH]) +
                    GetLe16(&local[LOCAL_EXTRA_LENGTH]);
    return {e.local_offset, IsFolderName(e.name) ? data : data + e.compressed, e.name};
  }

  // Central records whose data overlap would each get their own copy: a few
  // thousand records on one large entry make a package of gigabytes.
  void RefuseSharedData(const std::vector<CentralRecord>& records) {
    std::vector<Span> spans;
    spans.reserve(records.size());
    for (const CentralRecord& r : records) spans.push_back(SpanOf(r.entry));
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].begin < spans[i - 1].end) {
        Fail(in_.path(), Quoted(spans[i].name) + " and " + Quoted(spans[i - 1].name) +
                             " overlap: their central records point at shared data, which a "
                             "package would hold once for each; refused");
      }
    }
  }

  // Called for files only, as a folder's data is dropped whatever its method. The encryption flag
  // counts if either header sets it.
  void Refuse(const ZipEntry& e, uint16_t local_flags) {
    if ((e.flags | local_flags) & ZIP_FLAG_ENCRYPTED) {
      Fail(in_.path(), Quoted(e.name) + " is encrypted; the stub cannot decrypt it");
    }
    if (e.method != ZIP_METHOD_STORED && e.method != ZIP_METHOD_DEFLATED) {
      Fail(in_.path(), Quoted(e.name) + " uses compression method " + std::to_string(e.method) +
                           "; the stub takes only stored (0) and deflated (8)");
    }
    CheckNoZip64(in_.path(), e.name, e.compressed, "its compressed size");
    CheckNoZip64(in_.path(), e.name, e.uncompressed, "its size");
  }

  void Write(const CentralRecord& r) {
    ZipEntry e = r.entry;
    bool folder = IsFolderName(e.name);
    CheckEntryName(in_.path(), e.name, false);
    Bytes local = in_.ReadAt(e.local_offset, LOCAL_RECORD_SIZE,
                             ("local header of " + Quoted(e.name)).c_str());
    if (!folder) Refuse(e, GetLe16(&local[LOCAL_FLAGS]));
    if (!folder && e.method == ZIP_METHOD_DEFLATED && e.compressed == 0 && e.uncompressed == 0) {
      e.method = ZIP_METHOD_STORED;  // no deflate stream at all: an empty stored file
    }
    if (GetLe32(local.data()) != ZIP_LOCAL_SIGNATURE) {
      Fail(in_.path(),
           Quoted(e.name) + ": no local header at offset " + std::to_string(e.local_offset));
    }
    uint16_t local_flags = GetLe16(&local[LOCAL_FLAGS]);
    size_t name_len = GetLe16(&local[LOCAL_NAME_LENGTH]);
    size_t extra_len = GetLe16(&local[LOCAL_EXTRA_LENGTH]);
    uint64_t data_pos = e.local_offset + LOCAL_RECORD_SIZE + name_len + extra_len;
    Bytes local_extra = in_.ReadAt(e.local_offset + LOCAL_RECORD_SIZE + name_len, extra_len,
                                   ("local header of " + Quoted(e.name)).c_str());
    uint64_t data_end = data_pos + (folder ? 0 : e.compressed);
    if (data_end > cd_pos_) {
      Fail(in_.path(), Quoted(e.name) + ": data runs into the central directory");
    }
    spans_.push_back({e.local_offset, data_end, e.name});

    if ((local_flags | e.flags) & ZIP_FLAG_DATA_DESCRIPTOR)
      ++descriptors_;
    else if (!folder && (GetLe32(&local[LOCAL_CRC32]) != e.crc ||
                         GetLe32(&local[LOCAL_COMPRESSED_SIZE]) != e.compressed)) {
      ++mismatched_;
    }
    Bytes central_extra = WithoutZip64(e.central_extra);
    Bytes kept_local_extra = WithoutZip64(local_extra);
    if (central_extra.size() != e.central_extra.size() ||
        kept_local_extra.size() != local_extra.size()) {
      ++zip64_fields_;
    }
    e.central_extra = std::move(central_extra);
    e.local_extra = std::move(kept_local_extra);
    e.version_needed = std::min<uint16_t>(e.version_needed, ZIP_VERSION_DEFLATED);
    if (folder) {
      if (e.compressed != 0 || e.uncompressed != 0) {
        Note(in_.path(), "folder " + Quoted(e.name) + ": its " + std::to_string(e.compressed) +
                             " data bytes dropped");
      }
      e.method = ZIP_METHOD_STORED;
      e.crc = 0;
      e.compressed = e.uncompressed = 0;
      sink_.AddEntry(e);
      return;
    }
    size_t index = sink_.AddEntry(e);
    sink_.SetHead(index, ReadCheckedData(in_, data_pos, e, [this](const uint8_t* data, size_t n) {
                    out_.Write(data, n);
                  }));
  }

  void TellSummary() {
    const std::string& f = in_.path();
    if (descriptors_ > 0) {
      Note(f, Entries(descriptors_) +
                  ": CRC-32 and sizes from the central directory written into the local "
                  "headers, data descriptors dropped");
    }
    if (mismatched_ > 0) {
      Note(f, std::to_string(mismatched_) +
                  " local headers disagreed with the central "
                  "directory; its values were written");
    }
    if (zip64_fields_ > 0) {
      Note(f, Entries(zip64_fields_) + ": Zip64 extra fields dropped (not needed)");
    }
    std::sort(spans_.begin(), spans_.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    uint64_t reached = 0;  // bytes in front of the first entry are left out too
    for (const Span& s : spans_) {
      // A gap of up to 24 bytes may be a data descriptor and is passed over. If one entry ends at
      // 1000, a next one at 1016 is silent, while one at 1025 reports 25 bytes.
      if (s.begin > reached + kMaxDescriptor) {
        TellLeftOut(reached, s.begin);
      }
      reached = std::max(reached, s.end);
    }
    // The same test for the gap between the last entry and the directory.
    if (cd_pos_ > reached + kMaxDescriptor) TellLeftOut(reached, cd_pos_);
  }

  void TellLeftOut(uint64_t from, uint64_t to) {
    Note(in_.path(), std::to_string(to - from) + " bytes at offset " + std::to_string(from) +
                         " that the central directory does not list were left out");
  }

  InputFile in_;
  OutputFile& out_;
  ZipSink& sink_;
  uint64_t cd_pos_ = 0;
  std::vector<Span> spans_;
  size_t descriptors_ = 0;
  size_t mismatched_ = 0;
  size_t zip64_fields_ = 0;
  bool follow_links_;
};

// An entry the stub reads as it stands is decoded whole and held against its
// CRC-32 and size, as the stub will when it runs; its first bytes are kept
// for the command check.
void CheckAsIsData(const InputFile& in, ZipEntry& e) {
  if (IsFolderName(e.name)) return;
  Bytes local = in.ReadAt(e.local_offset, LOCAL_RECORD_SIZE, "local header");
  uint64_t data = e.local_offset + LOCAL_RECORD_SIZE + GetLe16(&local[LOCAL_NAME_LENGTH]) +
                  GetLe16(&local[LOCAL_EXTRA_LENGTH]);
  e.head = ReadCheckedData(in, data, e, [](const uint8_t*, size_t) {});
  e.head_known = true;
}

// Overwrites an offset already copied to the output. A 4-byte field must stay below the Zip64
// marker, so a larger value fails; an 8-byte field takes the value as it is.
void PatchOffset(OutputFile& out, const std::string& file, uint64_t at, size_t width,
                 uint64_t value) {
  uint8_t field[8];
  if (width == 4) {
    CheckNoZip64(file, "(offset)", value, "a shifted offset");
    PutLe32(field, static_cast<uint32_t>(value));
  } else {
    PutLe64(field, value);
  }
  out.WriteAt(at, field, width);
}

}  // namespace

Bytes RewriteArchive(const std::string& archive, OutputFile& out, ZipSink& sink,
                     bool follow_links) {
  return Rewriter(archive, out, sink, follow_links).Run();
}

CopiedArchive CopyArchiveAsIs(const std::string& archive, OutputFile& out) {
  InputFile in(archive);
  ArchiveLayout a = ReadArchiveLayout(in);
  CheckStubReadsAsIs(in, a);
  uint64_t base = out.position();
  std::vector<uint8_t> buffer(kChunk);
  for (uint64_t pos = 0; pos < in.size();) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(in.size() - pos, buffer.size()));
    in.ReadAt(pos, buffer.data(), n, "archive");
    out.Write(buffer.data(), n);
    pos += n;
  }
  CopiedArchive result;
  for (const CentralRecord& r : a.records) {
    PatchOffset(out, archive, base + r.offset_field_pos, r.offset_field_size,
                r.entry.local_offset + base);
    result.total_size += r.entry.uncompressed;
    result.entries.push_back(r.entry);
    CheckAsIsData(in, result.entries.back());
  }
  PatchOffset(out, archive, base + a.end_pos + END_CENTRAL_OFFSET, 4, a.cd_pos + base);
  result.end_offset = base + a.end_pos;
  CheckNoZip64(archive, "(end record)", result.end_offset, "the end record's offset");
  return result;
}

}  // namespace mksfx
