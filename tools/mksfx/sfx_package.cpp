// Writes the package into a temporary file beside the target; the record's
// fields are known only once the archive is written, so the record is written
// again at the end, with the CRC-32 computed over the finished stub bytes.
#include "sfx_package.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>

#include "description_fit.h"
#include "file_io.h"
#include "format/zip_format.h"
#include "icon_fit.h"
#include "package_checks.h"
#include "pe_resources.h"
#include "pe_signing.h"
#include "state/sfx_record.h"
#include "tool_error.h"
#include "utf8_paths.h"
#include "windows_names_check.h"
#include "zip_from_paths.h"
#include "zip_rewrite.h"
#include "zip_sink.h"

namespace mksfx {

namespace {

std::array<uint8_t, SFX_SIGNATURE_SIZE> Signature() {
  std::array<uint8_t, SFX_SIGNATURE_SIZE> sig{};
  for (size_t i = 0; i < sig.size(); ++i) sig[i] = SfxSignatureByte(i);
  return sig;
}

// `from` must not exceed the data's size. The result counts from the start of the data, not from
// `from`.
size_t FindFrom(const Bytes& data, size_t from) {
  auto sig = Signature();
  auto it = std::search(data.begin() + static_cast<long>(from), data.end(), sig.begin(), sig.end());
  return it == data.end() ? std::string::npos : static_cast<size_t>(it - data.begin());
}

// Two bits follow from other settings: a non-empty helper name sets WAITHELPER, and has_title sets
// TITLE, which a reader needs to parse the configuration block.
uint16_t OptionBits(const PackageOptions& o) {
  uint16_t bits = 0;
  if (o.ctl3d) bits |= SFXOPT_CTL3D;
  if (!o.helper.empty()) bits |= SFXOPT_WAITHELPER;
  if (o.lfn_warn) bits |= SFXOPT_LFNWARN;
  if (o.texts.has_title) bits |= SFXOPT_TITLE;
  if (o.wait) bits |= SFXOPT_WAIT;
  return bits;
}

// What the record and the command check need from the archive. end_offset becomes eocd_offset, so
// it counts from the start of the package; total_size is 64 bits wide because the sum can outgrow
// the record's field.
struct ArchiveWritten {
  uint64_t end_offset;
  uint64_t total_size;
  std::vector<ZipEntry> entries;
};

// A Windows executable: "MZ", and "PE\0\0" where the DOS header points.
bool IsWindowsStub(const Bytes& stub) {
  constexpr size_t kNewHeaderOffset = 0x3C;
  // Requires 64 bytes, enough to read the pointer at 0x3C. That also keeps `size() - 4` below from
  // wrapping; comparing this way avoids an overflow in `pe + 4`.
  if (stub.size() < kNewHeaderOffset + 4 || stub[0] != 'M' || stub[1] != 'Z') return false;
  uint32_t pe = GetLe32(&stub[kNewHeaderOffset]);
  return pe <= stub.size() - 4 && stub[pe] == 'P' && stub[pe + 1] == 'E' && stub[pe + 2] == 0 &&
         stub[pe + 3] == 0;
}

ArchiveWritten WriteArchive(const PackageOptions& o, OutputFile& out) {
  if (o.source == ArchiveSource::kZipAsIs) {
    CopiedArchive copied = CopyArchiveAsIs(o.inputs.front(), out);
    return {copied.end_offset, copied.total_size, std::move(copied.entries)};
  }
  ZipSink sink(out);
  Bytes comment;
  if (o.source == ArchiveSource::kZip) {
    comment = RewriteArchive(o.inputs.front(), out, sink, o.pack.dereference);
  } else {
    WriteZipFromPaths(o.inputs, out, sink, o.pack);
  }
  uint64_t end = sink.Finish(comment);
  return {end, sink.total_uncompressed(), sink.entries()};
}

// Zero stands for no figure. A total of 4294967295 is still stored; one byte more gives 0 and a
// note.
uint32_t TotalSizeField(const PackageOptions& o, uint64_t total) {
  if (o.no_progress) return 0;
  if (total > UINT32_MAX) {
    Note(o.out, "entries add up to 4 GiB or more; no progress figure is stored");
    return 0;
  }
  return static_cast<uint32_t>(total);
}

// The CRC-32 of the archive as the stub's walk reads it: from its first byte
// to the end of the end record's comment (what lies behind is never read).
uint32_t ArchiveCrc(const OutputFile& out, uint64_t start, uint64_t end_record) {
  uint8_t end[END_RECORD_SIZE];
  out.ReadAt(end_record, end, sizeof end);
  const uint64_t stop = end_record + END_RECORD_SIZE + GetLe16(end + END_COMMENT_LENGTH);
  uLong crc = crc32(0L, Z_NULL, 0);
  Bytes piece(1 << 16);
  for (uint64_t at = start; at < stop;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(stop - at, piece.size()));
    out.ReadAt(at, piece.data(), n);
    crc = crc32(crc, piece.data(), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<uint32_t>(crc);
}

// The larger icon goes right before the configuration block, closed by its
// length and mark, so that it is part of the stub's bytes: the stub CRC covers
// it and the configuration block's offset passes over it.
void AppendLargerIcon(Bytes& stub, const Bytes& icon) {
  if (icon.empty()) return;
  AppendBytes(stub, icon.data(), icon.size());
  AppendLe32(stub, static_cast<uint32_t>(icon.size()));
  for (size_t i = 0; i < 8; ++i) stub.push_back(LargeIconMagicByte(i));
}

}  // namespace

size_t FindFirstRecord(const Bytes& data) {
  return FindFrom(data, 0);
}

size_t FindOnlyRecord(const Bytes& stub, const std::string& file) {
  size_t at = FindFrom(stub, 0);
  if (at == std::string::npos) Fail(file, "no SfxRecord signature in the stub");
  // Searching from the next byte also finds an overlapping match. Readers take the first
  // signature, so a second one would leave it unclear which record to fill in.
  if (FindFrom(stub, at + 1) != std::string::npos) {
    Fail(file, "the SfxRecord signature occurs more than once in the stub");
  }
  if (stub.size() - at < SFXREC_SIZE) Fail(file, "the SfxRecord runs past the stub's end");
  return at;
}

void MakePackage(const PackageOptions& o) {
  CheckFilesBeforeWriting(o);
  CheckSignSettings(o.sign);
  Bytes stub = ReadWholeFile(o.stub);
  MakeStubUnsigned(stub, o.stub);
  if (o.sign.wanted() && !IsWindowsStub(stub)) {
    Fail(o.stub, "--sign-cert: only a Windows stub's package can be signed");
  }
  size_t rec = FindOnlyRecord(stub, o.stub);
  if (o.helper.size() >= SFX_HELPER_MODULE_SIZE) {
    Fail(o.out, "--helper name \"" + o.helper + "\" is " + std::to_string(o.helper.size()) +
                    " bytes; the stub takes at most " + std::to_string(SFX_HELPER_MODULE_SIZE - 1) +
                    " bytes");
  }
  CheckDescriptionFits(o.texts.description);
  bool windows_stub = IsWindowsStub(stub);
  ConfigTexts texts = o.texts;
  texts.note = kConfigNote;
  const Bytes icon = o.icon_path.empty() ? Bytes{} : ReadWholeFile(o.icon_path);
  if (!o.icon_path.empty()) FitIcon(icon, o.icon_path, texts, windows_stub);
  if (!windows_stub && o.version.given()) {
    Fail(o.stub, "--product-name and the other version options are for a Windows stub only");
  }
  // Explorer shows a Windows package by the image's own icon and version.
  if (windows_stub && (!icon.empty() || o.version.given())) {
    try {
      SetPackageResources(stub, o.stub, icon, o.icon_path, o.version, o.texts.title,
                          NameOf(PathOf(o.out).filename()));
    } catch (const ToolError& e) {
      // Asked for a version, the package must have it; an icon alone is
      // still shown in the dialog, whatever Explorer shows.
      if (o.version.given()) throw;
      Note(e.file(), std::string(e.what()) + "; the image keeps the stub's own icon");
    }
  }
  Bytes config = BuildConfigBlock(texts, o.out);
  if (!o.icon_path.empty())
    AppendLargerIcon(stub, LargerIconFile(icon, o.icon_path, texts, windows_stub));

  OutputFile out(o.out);
  out.Write(stub);
  out.Write(config);
  uint64_t stub_length = out.position();
  CheckNoZip64(o.out, "(stub)", stub_length, "the stub");
  ArchiveWritten archive = WriteArchive(o, out);
  if (windows_stub) {
    CheckWindowsNames(o.inputs.size() == 1 ? o.inputs.front() : "the packed files",
                      archive.entries);
  }
  CheckCommand(o.texts.command, archive.entries, windows_stub, o.source == ArchiveSource::kPaths);

  uint8_t* r = &stub[rec];
  PutLe32(r + SFXREC_STUB_CRC, 0);
  PutLe32(r + SFXREC_STUB_LENGTH, static_cast<uint32_t>(stub_length));
  PutLe32(r + SFXREC_CONFIG_OFFSET, static_cast<uint32_t>(stub.size()));
  PutLe32(r + SFXREC_EOCD_OFFSET, o.no_end_check ? 0 : static_cast<uint32_t>(archive.end_offset));
  PutLe32(r + SFXREC_TOTAL_SIZE, TotalSizeField(o, archive.total_size));
  PutLe16(r + SFXREC_OPTIONS, OptionBits(o));
  std::memset(r + SFXREC_HELPER_MODULE, 0, SFX_HELPER_MODULE_SIZE);
  std::copy(o.helper.begin(), o.helper.end(), r + SFXREC_HELPER_MODULE);
  PutLe32(r + SFXREC_ARCHIVE_CRC, ArchiveCrc(out, stub_length, archive.end_offset));
  PutLe16(r + SFXREC_ARCHIVE_CHECK, ARCHIVE_CHECK_CRC32);
  if (!o.no_stub_crc) PutLe32(r + SFXREC_STUB_CRC, StubCrc(stub, config));
  out.WriteAt(rec, r, SFXREC_SIZE);
  out.Commit();
  if (o.sign.wanted()) SignPackage(o.out, o.sign);
}

}  // namespace mksfx
