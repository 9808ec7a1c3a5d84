// Hand-made ZIP archives: local entries, central directory and end record
// written field by field, so that each test can get exactly one thing wrong.
#include "tests/support/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

#include "format/le_bytes.h"
#include "format/zip_format.h"
#include "tools/rawdeflate/raw_deflate.h"

namespace ziptest {
namespace {

std::string Compressed(const Entry& entry) {
  if (entry.payload) return *entry.payload;
  return entry.method == 8 ? Deflate(entry.data) : entry.data;
}

}  // namespace

uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string Deflate(const std::string& data) {
  const rawdeflate::Bytes stream =
      rawdeflate::Compress(reinterpret_cast<const uint8_t*>(data.data()), data.size(), {6, 8});
  return std::string(stream.begin(), stream.end());
}

std::string Build(const std::vector<Entry>& entries, const Options& options) {
  std::string locals;
  std::string central;
  for (const Entry& entry : entries) {
    const std::string data = Compressed(entry);
    const uint32_t crc = entry.crc.value_or(Crc32(entry.data));
    const uint32_t size = static_cast<uint32_t>(data.size());
    const uint32_t local_size = entry.compressed_size.value_or(size);
    const bool deferred = entry.sizes_in_descriptor_only;
    const uint32_t full_size = entry.size.value_or(static_cast<uint32_t>(entry.data.size()));
    const uint32_t offset = static_cast<uint32_t>(locals.size());

    AppendLe32(locals, ZIP_LOCAL_SIGNATURE);
    AppendLe16(locals, 20);
    AppendLe16(locals, entry.flags);
    AppendLe16(locals, entry.method);
    AppendLe16(locals, entry.time);
    AppendLe16(locals, entry.date);
    AppendLe32(locals, deferred ? 0 : crc);
    AppendLe32(locals, deferred ? 0 : local_size);
    AppendLe32(locals, deferred ? 0 : full_size);
    AppendLe16(locals, static_cast<uint32_t>(entry.name.size()));
    AppendLe16(locals, static_cast<uint32_t>(entry.extra.size()));
    locals += entry.name;
    locals += entry.extra;
    locals += data;
    if (entry.descriptor != Descriptor::kNone) {
      if (entry.descriptor == Descriptor::kWithSignature)
        AppendLe32(locals, ZIP_DESCRIPTOR_SIGNATURE);
      AppendLe32(locals, crc);
      AppendLe32(locals, size);
      AppendLe32(locals, full_size);
    }

    const std::string& name = entry.central_name ? *entry.central_name : entry.name;
    AppendLe32(central, ZIP_CENTRAL_SIGNATURE);
    AppendLe16(central, entry.made_by);
    AppendLe16(central, 20);
    AppendLe16(central, entry.flags);
    AppendLe16(central, entry.method);
    AppendLe16(central, entry.time);
    AppendLe16(central, entry.date);
    AppendLe32(central, crc);
    AppendLe32(central, size);
    AppendLe32(central, full_size);
    AppendLe16(central, static_cast<uint32_t>(name.size()));
    AppendLe16(central, 0);  // extra
    AppendLe16(central, 0);  // comment
    AppendLe16(central, 0);  // disk
    AppendLe16(central, 0);  // internal attributes
    AppendLe32(central, entry.external_attributes);
    AppendLe32(central, offset);
    central += name;
  }
  if (!options.central_directory) central.clear();

  std::string end;
  if (options.end_record) {
    AppendLe32(end, ZIP_END_SIGNATURE);
    AppendLe16(end, 0);
    AppendLe16(end, 0);
    AppendLe16(end, static_cast<uint32_t>(entries.size()));
    AppendLe16(end, static_cast<uint32_t>(entries.size()));
    AppendLe32(end, static_cast<uint32_t>(central.size()));
    AppendLe32(end, static_cast<uint32_t>(options.central_first ? 0 : locals.size()));
    AppendLe16(end, static_cast<uint32_t>(options.comment.size()));
    end += options.comment;
  }
  const std::string body = options.central_first ? central + locals : locals + central;
  return body + end + options.trailer;
}

}  // namespace ziptest
