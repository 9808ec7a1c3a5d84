// One whole extraction run over an archive kept in memory, and the checks
// every run must pass whatever the archive holds: a known result, no file
// left open, and nothing made outside the target folder.  Used by the fuzz
// target and by the tests that replay what it found.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/extract/memory_package.h"
#include "platform/strings.h"
#include "platform/testing/dos_memory.h"
#include "state/sfx_state.h"
#include "unzip/walker.h"

namespace fuzzrun {

inline constexpr char kTargetFolder[] = "C:\\SFXMEM\\OUT";
inline constexpr char kTargetKey[] = "/SFXMEM/OUT";

// Output bounds: no file past 256 KB, no more than 1 MB written in a run.
inline constexpr plat::DWORD kFileBound = 256u << 10;
inline constexpr plat::DWORD kOutputBound = 1u << 20;

struct ExtractionOutcome {
  int result = -1;
  size_t files = 0;     // regular files under the target folder afterwards
  std::string problem;  // empty when every check held
};

inline bool HasClimbingPart(const std::string& key) {
  return key.find("/../") != std::string::npos ||
         (key.size() >= 3 && key.compare(key.size() - 3, 3, "/..") == 0);
}

// Checks what the file system holds after a run; the first problem found.
inline std::string CheckMemoryTree(size_t& files) {
  const std::string inside = std::string(kTargetKey) + "/";
  for (const plat::MemoryDosEntry& entry : plat::MemoryDosEntries()) {
    if (entry.path == "/SFXMEM" || entry.path == kTargetKey) continue;
    if (entry.path == plat::MemoryDosKey(kImagePath)) continue;
    if (entry.path.compare(0, inside.size(), inside) != 0) {
      return "made outside the target folder: " + entry.path;
    }
    if (HasClimbingPart(entry.path)) return "made through a \"..\" part: " + entry.path;
    if (entry.size > kFileBound) return "a file past the bound: " + entry.path;
    if (!entry.folder) ++files;
  }
  return "";
}

// Extracts `archive` (the bytes behind a 64-byte image head) into the target
// folder of a fresh memory file system.  `classic`: the system offers no
// long-name services, so names are cleaned for the short-name services.
inline ExtractionOutcome RunInMemory(const uint8_t* archive, size_t size, bool classic) {
  PrepareStartupState();
  plat::MemoryDosLimits limits;
  limits.file_bytes = kFileBound;
  limits.total_bytes = static_cast<plat::DWORD>(kImageHead + size) + kOutputBound;
  plat::InstallMemoryDos(limits);
  plat::SetMemoryDosClassic(classic);
  ExtractionOutcome outcome;
  plat::MemoryDosAddFolder(kTargetFolder);
  if (!OpenMemoryImage(archive, size)) {
    outcome.problem = "the image could not be opened";
    plat::ResetMemoryDos();
    return outcome;
  }
  plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, static_cast<uint32_t>(kImageHead));
  plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, static_cast<uint32_t>(size));
  // Without the trailing separator in one mode and with it in the other.
  plat::lstrcpy(sfx.target_folder, kTargetFolder);
  if (classic) plat::lstrcat(sfx.target_folder, "\\");
  sfx.dialog_window = 0;
  sfx.meter_shown = 0;
  sfx.output_handle = 0;
  sfx.bytes_done = 0;
  sfx.bytes_at_last_meter = 0;

  outcome.result = RunExtraction();
  CloseMemoryImage();
  if (outcome.result < 0 || outcome.result > 2) {
    outcome.problem = "unknown result " + std::to_string(outcome.result);
  } else if (sfx.output_handle != 0) {
    outcome.problem = "the output file stayed open";
  } else if (plat::MemoryDosOpenHandles() != 0) {
    outcome.problem = "a handle stayed open";
  } else if (sfx.extract_busy != 0) {
    outcome.problem = "extract_busy stayed set";
  } else {
    outcome.problem = CheckMemoryTree(outcome.files);
  }
  plat::ResetMemoryDos();
  return outcome;
}

}  // namespace fuzzrun
