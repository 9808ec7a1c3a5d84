// Reads a package the way the stub does: the first signature is the record,
// the block lies between config_offset and stub_length.
#include "package_info.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "config_block.h"
#include "file_io.h"
#include "format/zip_format.h"
#include "pe_signing.h"
#include "sfx_package.h"
#include "state/sfx_record.h"
#include "tool_error.h"
#include "zip_reader.h"

namespace mksfx {

namespace {

// The record is searched for in the first part of the file only; a stub is
// far smaller than this.
constexpr uint64_t kSearchLimit = 64u << 20;

// Working on unsigned bytes keeps the range test right for values above 0x7F: as a signed char
// they would be negative and print with extra digits. A name holding the UTF-8 bytes C3 A9 comes
// out as \xc3\xa9, so the result is plain ASCII and stays on one line whatever the field holds.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    char buf[8];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// `digits` is a minimum width filled with zeros: Hex(0x1f, 4) gives "0x001f". A larger value is
// not cut.
std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*x", digits, v);
  return buf;
}

// Each name brings its own leading space, so the caller can append the result straight after the
// number. A set bit without a row in the table shows only in that number.
std::string OptionNames(uint16_t options) {
  static const struct {
    uint16_t bit;
    const char* name;
  } kNames[] = {{SFXOPT_CTL3D, "CTL3D"},
                {SFXOPT_WAITHELPER, "WAITHELPER"},
                {SFXOPT_LFNWARN, "LFNWARN"},
                {SFXOPT_TITLE, "TITLE"},
                {SFXOPT_WAIT, "WAIT"}};
  std::string out;
  for (const auto& n : kNames) {
    if (options & n.bit) out += std::string(" ") + n.name;
  }
  return out;
}

std::string CrcVerdict(const InputFile& in, size_t rec, uint32_t stub_crc, uint32_t stub_length) {
  if (stub_crc == 0) return "not checked";
  if (stub_length < rec + SFXREC_SIZE || stub_length > in.size()) return "stub_length is wrong";
  Bytes stub = in.ReadAt(0, stub_length, "stub");
  PutLe32(&stub[rec + SFXREC_STUB_CRC], 0);
  // As the stub computes it: a Windows image's signing fields left out.
  const uint32_t crc = StubCrc(stub, Bytes{});
  return crc == stub_crc ? "matches" : "does not match (computed " + Hex(crc, 8) + ")";
}

std::string EndVerdict(const InputFile& in, uint32_t eocd) {
  if (eocd == 0) return "not checked";
  // The size is tested first because the subtraction would wrap for a file under 4 bytes. In a
  // 100-byte file, offset 96 is the last one where a signature still fits.
  if (in.size() < 4 || eocd > in.size() - 4) return "past the end of the file";
  Bytes sig = in.ReadAt(eocd, 4, "end record");
  return GetLe32(sig.data()) == ZIP_END_SIGNATURE ? "end record found" : "no end record there";
}

// The icon file with a larger image that lies before the configuration block.
std::string LargerIconSize(const InputFile& in, uint32_t config_offset) {
  const char* const none =
      "none (no image larger than the dialog's for displays at a higher scale)";
  if (config_offset < LARGE_ICON_TRAILER_SIZE) return none;
  const uint32_t trailer_at = config_offset - LARGE_ICON_TRAILER_SIZE;
  Bytes trailer = in.ReadAt(trailer_at, LARGE_ICON_TRAILER_SIZE, "larger icon");
  for (size_t i = 0; i < 8; ++i) {
    if (trailer[4 + i] != LargeIconMagicByte(i)) return none;
  }
  const uint32_t length = GetLe32(trailer.data());
  if (length == 0 || length > LARGE_ICON_MAX || length > trailer_at) {
    return "damaged (its stated length does not fit; the stub passes over it)";
  }
  return std::to_string(length) +
         " bytes (the dialog's image and a larger one, right before the configuration block)";
}

void PrintConfig(const InputFile& in, const std::string& file, uint32_t config_offset,
                 uint32_t stub_length, uint16_t options, std::ostream& os) {
  if (config_offset == 0) {
    os << "config: none\n";
    return;
  }
  if (config_offset > stub_length || stub_length > in.size()) {
    Fail(file, "config_offset and stub_length do not frame a configuration block");
  }
  Bytes block = in.ReadAt(config_offset, stub_length - config_offset, "configuration block");
  ConfigTexts t = ParseConfigBlock(block, (options & SFXOPT_TITLE) != 0, file);
  os << "config_compressed: " << block.size() << " (bytes of the configuration block)\n";
  os << "about: " << Quote(t.about) << "\n";
  os << "command: " << Quote(t.command) << "\n";
  os << "note: " << Quote(t.note) << "\n";
  os << "description: " << Quote(t.description) << "\n";
  if (t.has_title) os << "title: " << Quote(t.title) << "\n";
  os << "icon: " << (t.has_icon ? std::to_string(t.icon.size()) + " bytes" : "none") << "\n";
  os << "larger_icon: " << LargerIconSize(in, config_offset) << "\n";
}

std::string MethodName(uint16_t method) {
  if (method == 0) return "stored";
  if (method == 8) return "deflated";
  return "method " + std::to_string(method);
}

// Unpacks the MS-DOS fields: seven bits of years since 1980, four of month and five of day; then
// five of hour and six of minute. Date 0x5A21 gives 45, 1 and 1, so 2025-01-01; time 0x6C80 gives
// 13:36. The low five bits of the time, the seconds, are dropped. Values are not range checked:
// date 0 prints as 1980-00-00.
std::string DosStamp(uint16_t date, uint16_t time) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31, time >> 11, (time >> 5) & 63);
  return buf;
}

// The entries as the central directory lists them, in the form of unzip -l.
void PrintEntries(const InputFile& in, std::ostream& os) {
  // Only the file is passed on, not the offsets from the record, so this listing does not depend
  // on eocd_offset being filled in.
  ArchiveLayout a = ReadArchiveLayout(in);
  os << "entries: " << a.records.size() << "\n";
  os << "     Size  Date       Time   Method    Name\n";
  os << "---------  ---------- -----  --------  ----\n";
  uint64_t total = 0;
  char line[64];
  for (const CentralRecord& r : a.records) {
    const ZipEntry& e = r.entry;
    // Only the columns of bounded width go through the fixed buffer. The name can be longer than
    // that, so it is written to the stream separately.
    std::snprintf(line, sizeof line, "%9llu  %s  %-8s  ",
                  static_cast<unsigned long long>(e.uncompressed), DosStamp(e.date, e.time).c_str(),
                  MethodName(e.method).c_str());
    os << line << e.name << "\n";
    total += e.uncompressed;
  }
  std::snprintf(line, sizeof line, "%9llu", static_cast<unsigned long long>(total));
  os << "---------                             ----\n"
     << line << "                             " << a.records.size()
     << (a.records.size() == 1 ? " entry\n" : " entries\n");
}

}  // namespace

void PrintPackageInfo(const std::string& file, std::ostream& os) {
  InputFile in(file);
  Bytes head = in.ReadAt(0, static_cast<size_t>(std::min(in.size(), kSearchLimit)), "file");
  size_t rec = FindFirstRecord(head);
  if (rec == std::string::npos) Fail(file, "no SfxRecord signature; not a self-extracting file");
  if (head.size() - rec < SFXREC_SIZE) Fail(file, "the SfxRecord runs past the file's end");
  const uint8_t* r = &head[rec];
  uint32_t stub_crc = GetLe32(r + SFXREC_STUB_CRC);
  uint32_t stub_length = GetLe32(r + SFXREC_STUB_LENGTH);
  uint32_t config_offset = GetLe32(r + SFXREC_CONFIG_OFFSET);
  uint32_t eocd = GetLe32(r + SFXREC_EOCD_OFFSET);
  uint16_t options = GetLe16(r + SFXREC_OPTIONS);
  std::string helper(reinterpret_cast<const char*>(r + SFXREC_HELPER_MODULE),
                     SFX_HELPER_MODULE_SIZE);
  helper.resize(helper.find('\0') == std::string::npos ? helper.size() : helper.find('\0'));

  os << "record_offset: " << rec << " (where the SfxRecord lies in the file)\n";
  os << "stub_crc: " << Hex(stub_crc, 8)
     << " (CRC-32 of the stub and its configuration: " << CrcVerdict(in, rec, stub_crc, stub_length)
     << ")\n";
  os << "stub_length: " << stub_length << " (stub and configuration; the archive starts here)\n";
  os << "config_offset: " << config_offset << " (where the configuration block starts)\n";
  os << "eocd_offset: " << eocd << " (the archive's end record: " << EndVerdict(in, eocd) << ")\n";
  os << "total_size: " << GetLe32(r + SFXREC_TOTAL_SIZE)
     << " (bytes of all entries, for the progress figure)\n";
  os << "options: " << Hex(options, 4) << OptionNames(options) << "\n";
  os << "helper_module: " << Quote(helper) << "\n";
  os << "reserved: " << Hex(GetLe16(r + 30), 4) << " at 30, "
     << Hex(GetLe16(r + SFXREC_RESERVED_42), 4) << " at 42, "
     << Hex(GetLe16(r + SFXREC_RESERVED_44), 4) << " at 44 (not read by the stub)\n";
  if (GetLe16(r + SFXREC_ARCHIVE_CHECK) == ARCHIVE_CHECK_CRC32) {
    os << "archive_crc: " << Hex(GetLe32(r + SFXREC_ARCHIVE_CRC), 8)
       << " (CRC-32 of the archive up to its end record's comment, checked before the command "
          "runs)\n";
  } else {
    os << "archive_crc: none (a package made before the whole-archive check)\n";
  }
  PrintConfig(in, file, config_offset, stub_length, options, os);
  PrintEntries(in, os);
}

}  // namespace mksfx
