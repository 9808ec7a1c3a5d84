// Folder walk and per-file compression: deflate at the best level, stored when
// deflate does not make the entry smaller.
#include "zip_from_paths.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "format/zip_format.h"
#include "tool_error.h"
#include "tools/rawdeflate/raw_deflate.h"

namespace mksfx {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint32_t kDosFolderAttr = 0x10;

// Names that are valid UTF-8 and not plain ASCII get the UTF-8 flag, so that
// other zip tools show them as they were on disk.
bool IsUtf8NonAscii(const std::string& s) {
  bool any_high = false;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) continue;
    size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    if (extra == 0 || i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    any_high = true;
    i += extra;
  }
  return any_high;
}

class PathPacker {
 public:
  PathPacker(OutputFile& out, ZipSink& sink) : out_(out), sink_(sink) {
    struct stat st {};
    if (::stat(out.path().c_str(), &st) == 0) {
      have_target_ = true;
      target_dev_ = st.st_dev;
      target_ino_ = st.st_ino;
    }
  }

  void AddTop(const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(given), ec).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    std::string name = p.filename().string();
    if (ec || name.empty() || name == "." || name == "..") {
      Fail(given, "cannot name it in the archive; give the files inside it instead");
    }
    Add(given, name);
  }

 private:
  void Add(const std::string& path, const std::string& name) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) Fail(path, "cannot read: " + std::string(strerror(errno)));
    if (out_.IsSameFile(st.st_dev, st.st_ino) ||
        (have_target_ && st.st_dev == target_dev_ && st.st_ino == target_ino_)) {
      return;  // the package being written, or the one it replaces
    }
    if (S_ISLNK(st.st_mode)) {
      Fail(path, "is a symbolic link; links are not stored, give the file it points to");
    }
    if (S_ISDIR(st.st_mode)) {
      AddFolder(path, name, st);
    } else if (S_ISREG(st.st_mode)) {
      AddFile(path, name, st);
    } else {
      Fail(path, "is neither a regular file nor a folder");
    }
  }

  ZipEntry MakeEntry(const std::string& path, const std::string& name, const struct stat& st) {
    if (name.size() > kMaxEntryName) {
      Fail(path, "archive name is " + std::to_string(name.size()) +
                     " bytes long; the stub takes at most 261");
    }
    if (!names_.insert(name).second) {
      Fail(path, "archive name \"" + name + "\" is given twice");
    }
    ZipEntry e;
    e.name = name;
    e.version_made_by = (ZIP_HOST_UNIX << 8) | ZIP_VERSION_DEFLATED;
    e.version_needed = ZIP_VERSION_STORED;
    e.flags = IsUtf8NonAscii(name) ? ZIP_FLAG_UTF8 : 0;
    DosDateTime(static_cast<int64_t>(st.st_mtime), &e.date, &e.time);
    uint32_t mode = static_cast<uint32_t>(st.st_mode) & (S_IFMT | 0777);
    e.external_attr = mode << 16;
    return e;
  }

  void AddFolder(const std::string& path, const std::string& name, const struct stat& st) {
    ZipEntry e = MakeEntry(path, name + "/", st);
    e.external_attr |= kDosFolderAttr;
    sink_.AddEntry(e);
    std::vector<std::string> children;
    std::error_code ec;
    for (const auto& child : std::filesystem::directory_iterator(path, ec)) {
      children.push_back(child.path().filename().string());
    }
    if (ec) Fail(path, "cannot list the folder: " + ec.message());
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) Add(path + "/" + child, name + "/" + child);
  }

  void AddFile(const std::string& path, const std::string& name, const struct stat& st) {
    CheckNoZip64(path, name, static_cast<uint64_t>(st.st_size), "its size");
    ZipEntry e = MakeEntry(path, name, st);
    e.method = ZIP_METHOD_DEFLATED;
    e.version_needed = ZIP_VERSION_DEFLATED;
    size_t index = sink_.AddEntry(e);
    uint64_t data_start = out_.position();
    uint64_t size = 0;
    uint32_t crc = 0;
    uint64_t compressed = Deflate(path, name, &size, &crc);
    if (compressed >= size) {
      out_.Truncate(data_start);
      compressed = size = CopyStored(path, name, &crc);
      sink_.UpdateEntry(index, ZIP_METHOD_STORED, crc, compressed, size);
    } else {
      sink_.UpdateEntry(index, ZIP_METHOD_DEFLATED, crc, compressed, size);
    }
  }

  // Deflates the file to the output; returns the compressed size.
  uint64_t Deflate(const std::string& path, const std::string& name, uint64_t* size,
                   uint32_t* crc) {
    InputFile in(path);
    rawdeflate::Deflater deflater;
    std::vector<uint8_t> input(kChunk);
    uLong running = crc32(0L, Z_NULL, 0);
    size_t got = 0;
    *size = 0;
    do {
      got = in.ReadSome(input.data(), input.size());
      *size += got;
      CheckNoZip64(path, name, *size, "its size");
      running = crc32(running, input.data(), static_cast<uInt>(got));
      deflater.Feed(input.data(), got, got == 0 ? Z_FINISH : Z_NO_FLUSH,
                    [&](const uint8_t* data, size_t n) { out_.Write(data, n); });
    } while (got != 0);
    *crc = static_cast<uint32_t>(running);
    return deflater.total_out();
  }

  uint64_t CopyStored(const std::string& path, const std::string& name, uint32_t* crc) {
    InputFile in(path);
    std::vector<uint8_t> buffer(kChunk);
    uLong running = crc32(0L, Z_NULL, 0);
    uint64_t size = 0;
    for (size_t got; (got = in.ReadSome(buffer.data(), buffer.size())) > 0;) {
      size += got;
      CheckNoZip64(path, name, size, "its size");
      running = crc32(running, buffer.data(), static_cast<uInt>(got));
      out_.Write(buffer.data(), got);
    }
    *crc = static_cast<uint32_t>(running);
    return size;
  }

  OutputFile& out_;
  ZipSink& sink_;
  std::set<std::string> names_;
  bool have_target_ = false;
  dev_t target_dev_ = 0;
  ino_t target_ino_ = 0;
};

}  // namespace

void WriteZipFromPaths(const std::vector<std::string>& paths, OutputFile& out, ZipSink& sink) {
  PathPacker packer(out, sink);
  for (const std::string& path : paths) packer.AddTop(path);
}

}  // namespace mksfx
