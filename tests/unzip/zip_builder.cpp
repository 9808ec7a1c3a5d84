// Hand-made ZIP archives: local entries, central directory and end record
// written field by field, so that each test can get exactly one thing wrong.
#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {
namespace {

// Writes the low byte first, as ZIP fields require, and drops everything above 16 bits: 0x1234
// gives 34 12, and a length of 65536 would be written as 0.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// The low half goes first, so 0x04034B50 comes out as 50 4B 03 04, the bytes "PK\x03\x04".
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Any method but 8 keeps the data as it is, so a test can put an unsupported method number in the
// headers without needing a compressor for it.
std::string Compressed(const Entry& entry) {
  return entry.method == 8 ? Deflate(entry.data) : entry.data;
}

}  // namespace

uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Negative window bits make zlib write a raw deflate stream without its own header and checksum,
// which is the form a ZIP entry holds.
std::string Deflate(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The whole input is compressed by a single deflate call, so the buffer must hold the worst case
  // from the start; anything but Z_STREAM_END throws. The string is cut to the real length
  // afterwards.
  std::string out(deflateBound(&stream, data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// One pass fills two strings, the local entries and the central directory, which are joined only
// at the end, so their order can be switched without touching the fields.
std::string Build(const std::vector<Entry>& entries, const Options& options) {
  std::string locals;
  std::string central;
  for (const Entry& entry : entries) {
    const std::string data = Compressed(entry);
    // The CRC covers the uncompressed data. An override goes into the local header, the descriptor
    // and the central record alike.
    const uint32_t crc = entry.crc.value_or(Crc32(entry.data));
    const uint32_t size = static_cast<uint32_t>(data.size());
    // An override changes the local header alone. For 5 stored bytes and an override of 9, the
    // local header says 9 while the descriptor and the central record say 5.
    const uint32_t local_size = entry.compressed_size.value_or(size);
    // This only zeroes three local fields. The flags and the descriptor itself are set separately
    // by the entry.
    const bool deferred = entry.sizes_in_descriptor_only;
    // Taken before anything is appended, so it points at this entry's signature; the first entry
    // gets 0.
    const uint32_t offset = static_cast<uint32_t>(locals.size());

    Put32(locals, 0x04034B50);
    Put16(locals, 20);
    Put16(locals, entry.flags);
    Put16(locals, entry.method);
    Put16(locals, entry.time);
    Put16(locals, entry.date);
    Put32(locals, deferred ? 0 : crc);
    Put32(locals, deferred ? 0 : local_size);
    Put32(locals, deferred ? 0 : static_cast<uint32_t>(entry.data.size()));
    Put16(locals, static_cast<uint32_t>(entry.name.size()));
    Put16(locals, static_cast<uint32_t>(entry.extra.size()));
    locals += entry.name;
    locals += entry.extra;
    locals += data;
    if (entry.descriptor != Descriptor::kNone) {
      if (entry.descriptor == Descriptor::kWithSignature) Put32(locals, 0x08074B50);
      Put32(locals, crc);
      Put32(locals, size);
      Put32(locals, static_cast<uint32_t>(entry.data.size()));
    }

    // A separate central name makes the two records disagree while the local header keeps
    // entry.name.
    const std::string& name = entry.central_name ? *entry.central_name : entry.name;
    Put32(central, 0x02014B50);
    Put16(central, entry.made_by);
    Put16(central, 20);
    Put16(central, entry.flags);
    Put16(central, entry.method);
    Put16(central, entry.time);
    Put16(central, entry.date);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, static_cast<uint32_t>(entry.data.size()));
    Put16(central, static_cast<uint32_t>(name.size()));
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, entry.external_attributes);
    Put32(central, offset);
    central += name;
  }
  // Clearing comes before the end record is built, so its size field becomes 0, while its entry
  // counts still give the number of entries.
  if (!options.central_directory) central.clear();

  std::string end;
  if (options.end_record) {
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<uint32_t>(entries.size()));
    Put16(end, static_cast<uint32_t>(entries.size()));
    Put32(end, static_cast<uint32_t>(central.size()));
    Put32(end, static_cast<uint32_t>(options.central_first ? 0 : locals.size()));
    Put16(end, static_cast<uint32_t>(options.comment.size()));
    end += options.comment;
  }
  const std::string body = options.central_first ? central + locals : locals + central;
  return body + end + options.trailer;
}

}  // namespace ziptest
