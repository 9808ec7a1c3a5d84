// A file system kept in memory behind DOS3Call, for tests and fuzz targets:
// a whole extraction run (the program's own file, the folders it makes, the
// files it writes) without touching the disk.
//
// InstallMemoryDos makes it the DOS service table, empty but for the root
// folder; ResetMemoryDos drops everything and puts the host services back.
// Paths are taken as the host services take them ('\' or '/', a leading "C:",
// relative to the current folder, which starts at the root), and kept as
// given: names are compared byte for byte and ".." is an ordinary name, so a
// name that climbs is seen as what it is, not resolved away.
//
// The services: 716Ch, 3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 5700h/5701h, 39h/7139h,
// 3Ah, 3Bh/713Bh, 41h, 4301h, 0Eh, 19h, 1Ah, 2Fh, 4Eh/4Fh, 714Eh/714Fh/71A1h,
// 71A0h and 7160h, with the host's answers and error codes.  With the classic
// setting every 71xxh answers 7100h.
//
// Output is bounded: a file cannot grow past `file_bytes`, nor all files
// together past `total_bytes`; a write that reaches a bound writes what fits
// and returns that short count, as a full disk does.  Only the first
// `kept_bytes` of a file are stored; the rest are counted (and read back as
// zeros), so a test can write a huge file without holding it.
//
// The file calls (open, create, delete, attributes) on paths under a host
// folder named by MemoryDosPassThrough, and the calls on the handles they
// open, go to the host services instead: for the few files that must exist
// on the host (the icon file the shell reads by name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace plat {

struct MemoryDosLimits {
  DWORD file_bytes = 1u << 20;
  DWORD total_bytes = 4u << 20;
  DWORD kept_bytes = 0xFFFFFFFFu;
};

// What the file system holds, by normalised path ('/' separators, no "."
// parts, no repeated or trailing '/', rooted at "/").
struct MemoryDosEntry {
  std::string path;
  bool folder = false;
  DWORD size = 0;
  WORD date = 0, time = 0;
};

void InstallMemoryDos(const MemoryDosLimits& limits = MemoryDosLimits{});
void ResetMemoryDos();
void MemoryDosCall(DosRegs& regs);

// 71xxh answers 7100h (a system without long-name services).
void SetMemoryDosClassic(bool on);
// Host paths under `host_folder` (nullptr: none) go to the host services.
void MemoryDosPassThrough(const char* host_folder);

// Adds a file (its folders made as needed) or a folder chain; false when a
// file stands where a folder must be.
bool MemoryDosAddFile(const char* path, const void* data, size_t size);
bool MemoryDosAddFolder(const char* path);

// The stored bytes of a file (at most kept_bytes of it); false when missing.
bool MemoryDosReadFile(const char* path, std::string& content);
std::vector<MemoryDosEntry> MemoryDosEntries();
// Bytes held by all files together, as the bound counts them.
DWORD MemoryDosTotalBytes();
// Handles of the memory file system still open.
size_t MemoryDosOpenHandles();
// The normalised form of a DOS path as this file system keys it ("" when it
// names no path, such as another drive).
std::string MemoryDosKey(const char* path);

}  // namespace plat
