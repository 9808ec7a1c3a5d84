// Assembling a self-extracting file: the stub with its SfxRecord filled in,
// the configuration block, the ZIP archive, and the stub CRC-32 last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "config_block.h"
#include "pe_resources.h"
#include "pe_signing.h"
#include "zip_from_paths.h"

namespace mksfx {

enum class ArchiveSource { kPaths, kZip, kZipAsIs };

struct PackageOptions {
  std::string out;
  std::string stub;
  ConfigTexts texts;  // the icon is read from icon_path
  std::string icon_path;
  std::string helper;
  bool wait = false;
  bool ctl3d = false;
  bool lfn_warn = false;
  bool no_stub_crc = false;
  bool no_end_check = false;
  bool no_progress = false;
  ArchiveSource source = ArchiveSource::kPaths;
  std::vector<std::string> inputs;
  PackSettings pack;     // for PATH...
  SignSettings sign;     // the finished package signed when wanted
  VersionTexts version;  // a Windows package's version resource
};

void MakePackage(const PackageOptions& options);

// Offset of the SfxRecord: the only place of its signature, else an error.
size_t FindOnlyRecord(const Bytes& stub, const std::string& file);
// Offset of the first signature, as the stub finds it; npos when there is none.
size_t FindFirstRecord(const Bytes& data);

}  // namespace mksfx
