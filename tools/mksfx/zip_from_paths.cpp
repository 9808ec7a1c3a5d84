// Folder walk and parallel compression.  The walk lists every entry first, in
// order; worker threads then compress whole files while the writer puts the
// finished ones out in that order.  Files held in memory, read or compressed,
// stay within a byte budget; a file too large for it is streamed by the
// writer itself with zlib.
#include "zip_from_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "format/zip_format.h"
#include "host_compat.h"
#include "package_checks.h"
#include "tool_error.h"
#include "tools/rawdeflate/raw_deflate.h"

namespace mksfx {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint32_t kDosFolderAttr = 0x10;
constexpr size_t kHeadBytes = 4;
// Whole files up to this size are compressed by the workers; all the files
// read or compressed but not yet written stay within the budget.
constexpr uint64_t kWholeFileLimit = 64u << 20;
constexpr uint64_t kMemoryBudget = 512u << 20;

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

struct Item {
  std::string path;
  ZipEntry entry;
  bool folder = false;
  uint64_t size = 0;  // as the walk saw it
  FileStamp stamp;    // the size and time the walk saw
  bool whole() const { return !folder && size <= kWholeFileLimit; }
  uint64_t cost() const { return whole() ? 2 * size + 1 : 0; }
};

// A compressed file, ready to be written.
struct Packed {
  bool done = false;
  std::string error_file, error;  // a failure, told by the writer in order
  uint16_t method = ZIP_METHOD_STORED;
  uint32_t crc = 0;
  uint64_t size = 0;
  Bytes data;
  Bytes head;
};

class Walk {
 public:
  Walk(const OutputFile& out, const PackSettings& settings) : out_(out), settings_(settings) {}

  void AddTop(const std::string& given) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(given), ec).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    std::string name = p.filename().string();
    if (ec || name.empty() || name == "." || name == "..") {
      Fail(given, "cannot name it in the archive; give the files inside it instead");
    }
    // What -L may follow a link to: the tree given, or what a given link
    // leads to.
    top_ = fs::canonical(given, ec);
    Add(given, name);
  }

  // Every link passed over, or that -L could not follow, in one message.
  void RefuseLinks() const {
    if (!unfollowed_.empty()) {
      Fail(Joined(unfollowed_),
           "-L follows a link only to a file or folder inside the tree "
           "being packed: " +
               Joined(reasons_));
    }
    if (links_.size() == 1) {
      Fail(links_[0],
           "is a symbolic link; links are not stored: give the file it points to, "
           "or -L to store what it leads to");
    }
    if (!links_.empty()) {
      Fail(Joined(links_),
           "are symbolic links, which are not stored: give the files they point "
           "to, or -L to store what they lead to");
    }
  }

  std::vector<Item>& items() { return items_; }

 private:
  static std::string Joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) all += (all.empty() ? "" : ", ") + part;
    return all;
  }

  // -L: `st` becomes what the link leads to, as cp -L takes it; false when it
  // leads nowhere, out of the tree or into a folder being walked.
  bool Follow(const std::string& path, struct stat* st) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    std::string why;
    if (ec) {
      why = ec == std::errc::too_many_symbolic_link_levels ? "loops" : "leads to no file";
    } else if (::stat(target.string().c_str(), st) != 0) {
      why = "cannot be read: " + std::string(strerror(errno));
    } else if (top_.empty() || !IsInside(target, top_)) {
      why = "leads out of the tree (to " + target.string() + ")";
    } else if (S_ISDIR(st->st_mode) && walking_.count(IdentityOfStat(*st)) != 0) {
      why = "loops (leads to a folder that holds it)";
    }
    if (why.empty()) return true;
    unfollowed_.push_back(path);
    reasons_.push_back(path + " " + why);
    return false;
  }

  static bool IsInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
  }

  static std::pair<uint64_t, uint64_t> IdentityOfStat(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }

  void Add(const std::string& path, const std::string& name) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) Fail(path, "cannot read: " + std::string(strerror(errno)));
    if (S_ISLNK(st.st_mode)) {
      if (!settings_.dereference) {
        links_.push_back(path);
        return;
      }
      if (!Follow(path, &st)) return;
    }
    if (out_.IsSameFile(IdentityOf(path))) return;  // the package being written
    if (S_ISDIR(st.st_mode)) {
      AddFolder(path, name, st);
    } else if (S_ISREG(st.st_mode)) {
      CheckNoZip64(path, name, static_cast<uint64_t>(st.st_size), "its size");
      Item item{path, MakeEntry(path, name, st), false, static_cast<uint64_t>(st.st_size),
                StampOf(st)};
      item.entry.method = ZIP_METHOD_DEFLATED;
      item.entry.version_needed = ZIP_VERSION_DEFLATED;
      items_.push_back(std::move(item));
    } else {
      Fail(path, "is neither a regular file nor a folder");
    }
  }

  ZipEntry MakeEntry(const std::string& path, const std::string& name, const struct stat& st) {
    CheckEntryName(path, name, true);
    if (!names_.insert(name).second) {
      Fail(path, "archive name \"" + name + "\" is given twice");
    }
    ZipEntry e;
    e.name = name;
    e.version_made_by = (ZIP_HOST_UNIX << 8) | ZIP_VERSION_DEFLATED;
    e.version_needed = ZIP_VERSION_STORED;
    e.flags = IsUtf8NonAscii(name) ? ZIP_FLAG_UTF8 : 0;
    int64_t time = static_cast<int64_t>(st.st_mtime);
    if (settings_.latest_time) time = std::min(time, *settings_.latest_time);
    DosDateTime(time, &e.date, &e.time, settings_.latest_time.has_value());
    uint32_t mode = static_cast<uint32_t>(st.st_mode) & (S_IFMT | 0777);
#ifdef _WIN32
    mode = WindowsMode(path, mode);
#endif
    e.external_attr = mode << 16;
    return e;
  }

#ifdef _WIN32
  // Windows keeps no POSIX modes: its stat repeats the owner's bits for the
  // group and others, and marks only .exe, .com, .bat and .cmd files as
  // programs.  Stored as a Linux package wants them: no write bits but the
  // owner's, and a file that starts as a script (#!) or an ELF program is
  // executable.
  static uint32_t WindowsMode(const std::string& path, uint32_t mode) {
    mode &= ~static_cast<uint32_t>(022);
    if (!S_ISREG(mode)) return mode;
    uint8_t start[4] = {};
    int fd = ::open(path.c_str(), O_RDONLY | kOpenBinary);
    if (fd >= 0) {
      int got = ::read(fd, start, sizeof start);
      ::close(fd);
      bool script = got >= 2 && start[0] == '#' && start[1] == '!';
      bool elf =
          got == 4 && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F';
      if (script || elf) mode |= 0111;
    }
    return mode;
  }
#endif

  void AddFolder(const std::string& path, const std::string& name, const struct stat& st) {
    Item item{path, MakeEntry(path, name + "/", st), true, 0, {}};
    walking_.insert(IdentityOfStat(st));
    item.entry.external_attr |= kDosFolderAttr;
    items_.push_back(std::move(item));
    std::vector<std::string> children;
    std::error_code ec;
    for (const auto& child : std::filesystem::directory_iterator(path, ec)) {
      children.push_back(child.path().filename().string());
    }
    if (ec) Fail(path, "cannot list the folder: " + ec.message());
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) Add(path + "/" + child, name + "/" + child);
    walking_.erase(IdentityOfStat(st));
  }

  const OutputFile& out_;
  const PackSettings& settings_;
  std::vector<Item> items_;
  std::set<std::string> names_;
  std::filesystem::path top_;                        // of the path being added
  std::set<std::pair<uint64_t, uint64_t>> walking_;  // folders open in the walk
  std::vector<std::string> links_;                   // passed over without -L
  std::vector<std::string> unfollowed_, reasons_;    // -L could not follow them
};

// A file read is packed only when it is what the walk listed: as many bytes
// read, to its end, as it had then, and the same size and time afterwards.
// Anything else means something wrote to it meanwhile, and what was read may
// be half old and half new.
void CheckUnchanged(const Item& item, const InputFile& in, uint64_t read, bool longer) {
  FileStamp now = in.StampNow();
  if (!longer && read == item.size && now == item.stamp) return;
  std::string what = longer || read > item.size ? "grew" : read < item.size ? "shrank" : "changed";
  Fail(item.path, what + " while being read (" + std::to_string(item.size) +
                      " bytes when listed, " + (longer ? "more than " : "") + std::to_string(read) +
                      " read, " + std::to_string(now.size) +
                      " now); pack it when nothing writes to it");
}

Bytes ReadUpTo(InputFile& in, uint64_t limit, bool* longer) {
  Bytes data(static_cast<size_t>(std::min(in.size(), limit)));
  size_t have = 0;
  for (size_t got; have < data.size() && (got = in.ReadSome(&data[have], data.size() - have)) > 0;)
    have += got;
  data.resize(have);
  uint8_t probe;
  *longer = in.ReadSome(&probe, 1) > 0;
  return data;
}

Packed PackWhole(const Item& item, const CompressLevel& how) {
  Packed p;
  bool longer = false;
  InputFile in(item.path);
  Bytes data = ReadUpTo(in, kWholeFileLimit, &longer);
  CheckUnchanged(item, in, data.size(), longer);
  p.size = data.size();
  p.crc = Crc32(0, data.data(), data.size());
  p.head.assign(data.begin(), data.begin() + static_cast<long>(std::min(data.size(), kHeadBytes)));
  Bytes deflated = DeflateBytes(data.data(), data.size(), how);
  if (deflated.empty()) {
    p.data = std::move(data);
  } else {
    p.method = ZIP_METHOD_DEFLATED;
    p.data = std::move(deflated);
  }
  return p;
}

// The workers and the writer meet here.  A worker claims the next file in
// order once the budget has room for it (or nothing else is held, so that a
// file larger than the budget still goes); the writer frees the budget as it
// writes.
class Pipeline {
 public:
  Pipeline(std::vector<Item>& items, const CompressLevel& how) : items_(items), how_(how) {
    results_.resize(items.size());
  }

  void Work() {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          while (next_ < items_.size() && !items_[next_].whole()) ++next_;
          if (next_ >= items_.size() || stop_) return;
          uint64_t cost = items_[next_].cost();
          if (held_ == 0 || held_ + cost <= kMemoryBudget) break;
          room_.wait(lock);
        }
        i = next_++;
        held_ += items_[i].cost();
      }
      Packed p;
      try {
        p = PackWhole(items_[i], how_);
      } catch (const ToolError& e) {
        p.error_file = e.file();
        p.error = e.what();
      } catch (const std::exception& e) {
        p.error_file = items_[i].path;
        p.error = e.what();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      p.done = true;
      results_[i] = std::move(p);
      ready_.notify_all();
    }
  }

  // Waits for file i, takes it out and frees its share of the budget.
  Packed Take(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return results_[i].done; });
    Packed p = std::move(results_[i]);
    results_[i] = Packed{};
    held_ -= items_[i].cost();
    room_.notify_all();
    return p;
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    room_.notify_all();
  }

 private:
  std::vector<Item>& items_;
  const CompressLevel& how_;
  std::vector<Packed> results_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  size_t next_ = 0;
  uint64_t held_ = 0;
  bool stop_ = false;
};

// A file beyond the whole-file limit, deflated by zlib as a stream, stored
// when that is not smaller.
class Streamer {
 public:
  Streamer(OutputFile& out, ZipSink& sink, const CompressLevel& how)
      : out_(out), sink_(sink), how_(how) {}

  void Write(const Item& item) {
    size_t index = sink_.AddEntry(item.entry);
    uint64_t data_start = out_.position();
    uint64_t size = 0;
    uint32_t crc = 0;
    Bytes head;
    uint64_t compressed = how_.level == 0 ? UINT64_MAX : Deflate(item, &size, &crc, &head);
    if (compressed >= size) {
      out_.Truncate(data_start);
      compressed = size = CopyStored(item, &crc, &head);
      sink_.UpdateEntry(index, ZIP_METHOD_STORED, crc, compressed, size);
    } else {
      sink_.UpdateEntry(index, ZIP_METHOD_DEFLATED, crc, compressed, size);
    }
    sink_.SetHead(index, head);
  }

 private:
  uint64_t Deflate(const Item& item, uint64_t* size, uint32_t* crc, Bytes* head) {
    InputFile in(item.path);
    rawdeflate::Deflater deflater({std::clamp(how_.level, 1, 9), 9});
    std::vector<uint8_t> input(kChunk);
    uint32_t running = 0;
    size_t got = 0;
    *size = 0;
    do {
      got = in.ReadSome(input.data(), input.size());
      if (*size == 0) head->assign(input.begin(), input.begin() + std::min(got, kHeadBytes));
      *size += got;
      CheckNoZip64(item.path, item.entry.name, *size, "its size");
      running = Crc32(running, input.data(), got);
      deflater.Feed(input.data(), got, got == 0 ? Z_FINISH : Z_NO_FLUSH,
                    [&](const uint8_t* data, size_t n) { out_.Write(data, n); });
    } while (got != 0);
    CheckUnchanged(item, in, *size, false);
    *crc = running;
    return deflater.total_out();
  }

  uint64_t CopyStored(const Item& item, uint32_t* crc, Bytes* head) {
    InputFile in(item.path);
    std::vector<uint8_t> buffer(kChunk);
    uint32_t running = 0;
    uint64_t size = 0;
    for (size_t got; (got = in.ReadSome(buffer.data(), buffer.size())) > 0;) {
      if (size == 0) head->assign(buffer.begin(), buffer.begin() + std::min(got, kHeadBytes));
      size += got;
      CheckNoZip64(item.path, item.entry.name, size, "its size");
      running = Crc32(running, buffer.data(), got);
      out_.Write(buffer.data(), got);
    }
    CheckUnchanged(item, in, size, false);
    *crc = running;
    return size;
  }

  OutputFile& out_;
  ZipSink& sink_;
  const CompressLevel& how_;
};

void WriteInOrder(std::vector<Item>& items, Pipeline& pipeline, OutputFile& out, ZipSink& sink,
                  const CompressLevel& how) {
  Streamer streamer(out, sink, how);
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (item.folder) {
      sink.AddEntry(item.entry);
    } else if (!item.whole()) {
      streamer.Write(item);
    } else {
      Packed p = pipeline.Take(i);
      if (!p.error.empty()) Fail(p.error_file, p.error);
      item.entry.method = p.method;
      if (p.method == ZIP_METHOD_STORED) item.entry.version_needed = ZIP_VERSION_STORED;
      item.entry.crc = p.crc;
      item.entry.compressed = p.data.size();
      item.entry.uncompressed = p.size;
      size_t index = sink.AddEntry(item.entry);
      sink.SetHead(index, p.head);
      out.Write(p.data);
    }
  }
}

}  // namespace

void WriteZipFromPaths(const std::vector<std::string>& paths, OutputFile& out, ZipSink& sink,
                       const PackSettings& settings) {
  Walk walk(out, settings);
  for (const std::string& path : paths) walk.AddTop(path);
  walk.RefuseLinks();
  std::vector<Item>& items = walk.items();
  Pipeline pipeline(items, settings.compress);
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < std::max(1u, settings.jobs); ++j) {
    workers.emplace_back([&pipeline] { pipeline.Work(); });
  }
  try {
    WriteInOrder(items, pipeline, out, sink, settings.compress);
  } catch (...) {
    pipeline.Stop();
    for (std::thread& t : workers) t.join();
    throw;
  }
  for (std::thread& t : workers) t.join();
}

}  // namespace mksfx
