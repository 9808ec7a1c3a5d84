// Inflate and CRC-32 throughput, memory to memory: our decoder (in-memory
// mode of the stages), zlib's raw inflate and libdeflate on the same streams,
// and our CRC-32 against zlib's crc32 (over whole files and over the 2048-byte
// pieces the OutputStage hands it).  The mixed corpus is a folder (every
// regular file under it, in path order) or, without --mixed, a pick of files
// on the machine; the large corpus is one file.  Times are
// medians of the thread's processor time, the decoders taking turns.
//   inflate_bench [--mixed DIR] [--large PATH] [--repeat N]
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "inflate/crc32.h"
#include "inflate/inflate.h"
#include "startup/sfx_state.h"
#include "tools/rawdeflate/raw_deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct Item {
  Bytes data;
  Bytes stream;
};

Bytes ReadFile(const fs::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes data(limit);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(limit));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

Bytes Deflate(const Bytes& data, int level) {
  return rawdeflate::Compress(data, {level, 8});
}

// Every regular file under `folder`, in path order, each read whole.
std::vector<Item> FolderCorpus(const fs::path& folder) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Item> items;
  for (const auto& path : paths) {
    Item item;
    item.data = ReadFile(path, static_cast<size_t>(fs::file_size(path)));
    item.stream = Deflate(item.data, 6);
    items.push_back(std::move(item));
  }
  return items;
}

// Regular files under the roots, sorted by path, the first `count` of at least
// 512 bytes; each read up to 4 MB.
std::vector<Item> MixedCorpus(size_t count) {
  std::vector<fs::path> paths;
  for (const char* root : {"/usr/share/doc", "/usr/share/perl5", "/usr/lib/x86_64-linux-gnu",
                           "/usr/bin", "/usr/share/common-licenses", "/usr/include"}) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file(error) && !it->is_symlink(error) && it->file_size(error) >= 512) {
        paths.push_back(it->path());
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  // Spread the picks over the whole sorted list.
  std::vector<Item> items;
  size_t step = std::max<size_t>(1, paths.size() / count);
  for (size_t i = 0; i < paths.size() && items.size() < count; i += step) {
    Item item;
    item.data = ReadFile(paths[i], 4 << 20);
    item.stream = Deflate(item.data, 6);
    items.push_back(std::move(item));
  }
  return items;
}

// Our decoder in the stages' in-memory mode (whose input length is 16-bit,
// so the corpus cuts larger files into pieces whose streams fit).
int OursInflate(const Item& item, uint8_t* out) {
  sfx.input_next = const_cast<uint8_t*>(item.stream.data());
  sfx.input_left = static_cast<uint16_t>(item.stream.size());
  sfx.compressed_left = 0;
  sfx.output_next = out;
  sfx.output_end = out + item.data.size();
  sfx.inflate_to_memory = 1;
  int result = InflateStream();
  sfx.inflate_to_memory = 0;
  return result;
}

// The calling thread's processor time: other work on a shared machine moves
// it far less than the wall clock.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The runs of one corpus take turns, so that a change in the machine's load
// falls on all of them alike; each reports its median processor time.
struct Contest {
  std::vector<std::function<void()>> runs;
  std::vector<std::vector<double>> times;
  size_t Add(std::function<void()> run) {
    runs.push_back(std::move(run));
    times.emplace_back();
    return runs.size() - 1;
  }
  void Race(int repeat) {
    for (int r = 0; r < std::max(repeat, 1); ++r) {
      for (size_t i = 0; i < runs.size(); ++i) {
        double start = ThreadSeconds();
        runs[i]();
        times[i].push_back(ThreadSeconds() - start);
      }
    }
  }
  double Median(size_t i) {
    std::vector<double> sorted = times[i];
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// The OutputStage runs the CRC over 2048-byte pieces.
constexpr size_t kPiece = 2048;

void Report(const char* corpus, const std::vector<Item>& items, int repeat) {
  size_t total = 0, compressed = 0, largest = 0;
  for (const auto& item : items) {
    total += item.data.size();
    compressed += item.stream.size();
    largest = std::max(largest, item.data.size());
  }
  Bytes out(largest + 64);
  bool same = true;
  // Every decoder's output is checked once, outside the timed runs.
  for (const auto& item : items) {
    if (OursInflate(item, out.data()) != 0 ||
        std::memcmp(out.data(), item.data.data(), item.data.size()) != 0)
      same = false;
  }
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  Contest contest;
  size_t ours = contest.Add([&] {
    for (const auto& item : items) {
      if (OursInflate(item, out.data()) != 0) same = false;
    }
  });
  size_t zlib = contest.Add([&] {
    for (const auto& item : items) {
      rawdeflate::Outcome outcome =
          rawdeflate::ExpandInto(item.stream.data(), item.stream.size(), out.data(), out.size());
      if (!outcome.ended) same = false;
    }
  });
  size_t deflate = contest.Add([&] {
    for (const auto& item : items) {
      size_t actual = 0;
      if (libdeflate_deflate_decompress(decompressor, item.stream.data(), item.stream.size(),
                                        out.data(), out.size(), &actual) != LIBDEFLATE_SUCCESS)
        same = false;
    }
  });
  uint32_t sink = 0;
  size_t crc_ours = contest.Add([&] {
    for (const auto& item : items) {
      sfx.running_crc = 0xFFFFFFFF;
      UpdateCrc(item.data.data(), item.data.size());
      sink ^= sfx.running_crc;
    }
  });
  size_t crc_zlib = contest.Add([&] {
    for (const auto& item : items)
      sink ^=
          static_cast<uint32_t>(crc32(0, item.data.data(), static_cast<uInt>(item.data.size())));
  });
  size_t crc_ours_pieces = contest.Add([&] {
    for (const auto& item : items) {
      sfx.running_crc = 0xFFFFFFFF;
      for (size_t at = 0; at < item.data.size(); at += kPiece)
        UpdateCrc(item.data.data() + at, std::min(kPiece, item.data.size() - at));
      sink ^= sfx.running_crc;
    }
  });
  size_t crc_zlib_pieces = contest.Add([&] {
    for (const auto& item : items) {
      uLong crc = 0;
      for (size_t at = 0; at < item.data.size(); at += kPiece)
        crc = crc32(crc, item.data.data() + at,
                    static_cast<uInt>(std::min(kPiece, item.data.size() - at)));
      sink ^= static_cast<uint32_t>(crc);
    }
  });
  contest.Race(repeat);
  libdeflate_free_decompressor(decompressor);
  if (sink == 0x5A5A5A5A) std::puts("");
  for (const auto& item : items) {
    sfx.running_crc = 0xFFFFFFFF;
    UpdateCrc(item.data.data(), item.data.size());
    if ((sfx.running_crc ^ 0xFFFFFFFFu) !=
        crc32(0, item.data.data(), static_cast<uInt>(item.data.size())))
      same = false;
  }
  double mb = static_cast<double>(total) / 1e6;
  auto rate = [&](size_t run) { return mb / contest.Median(run); };
  auto ratio = [&](size_t run, size_t other) {
    return contest.Median(other) / contest.Median(run);
  };
  std::printf("%s: %zu streams, %.1f MB -> %.1f MB compressed, medians of %d runs%s\n", corpus,
              items.size(), mb, static_cast<double>(compressed) / 1e6, std::max(repeat, 1),
              same ? "" : "  (MISMATCH)");
  std::printf(
      "  inflate  ours %7.0f MB/s  zlib %7.0f MB/s  libdeflate %7.0f MB/s  ours/zlib %.2f  "
      "ours/libdeflate %.2f\n",
      rate(ours), rate(zlib), rate(deflate), ratio(ours, zlib), ratio(ours, deflate));
  std::printf("  crc-32   ours %7.0f MB/s  zlib %7.0f MB/s  ours/zlib %.2f  (whole streams)\n",
              rate(crc_ours), rate(crc_zlib), ratio(crc_ours, crc_zlib));
  std::printf("  crc-32   ours %7.0f MB/s  zlib %7.0f MB/s  ours/zlib %.2f  (2048-byte pieces)\n",
              rate(crc_ours_pieces), rate(crc_zlib_pieces),
              ratio(crc_ours_pieces, crc_zlib_pieces));
}

// Cuts data into pieces whose streams fit the 16-bit in-memory input.
std::vector<Item> Pieces(const Bytes& data) {
  std::vector<Item> items;
  size_t piece = 160 << 10;
  for (size_t at = 0; at < data.size();) {
    Item item;
    size_t size = std::min(data.size() - at, piece);
    for (;;) {
      item.data.assign(data.begin() + static_cast<long>(at),
                       data.begin() + static_cast<long>(at + size));
      item.stream = Deflate(item.data, 6);
      if (item.stream.size() <= 0xFFFF) break;
      size /= 2;
    }
    at += size;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  BuildCrcTable();  // as the stub's start-up does
  std::string large = "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1";
  std::string folder;
  size_t large_limit = 256 << 20;
  int repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = argv[i + 1];
      large_limit = static_cast<size_t>(fs::file_size(large));
    }
    if (std::strcmp(argv[i], "--mixed") == 0) folder = argv[i + 1];
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
  }
  sfx.inflate_window = new uint8_t[INFLATE_WINDOW_ALLOC]();
  std::vector<Item> mixed = folder.empty() ? MixedCorpus(1500) : FolderCorpus(folder);
  // Streams of the in-memory runner are 16-bit long; larger ones are cut.
  std::vector<Item> fitted;
  for (auto& item : mixed) {
    if (item.stream.size() <= 0xFFFF) {
      fitted.push_back(std::move(item));
    } else {
      for (auto& piece : Pieces(item.data)) fitted.push_back(std::move(piece));
    }
  }
  Report("mixed", fitted, repeat);
  Report("large", Pieces(ReadFile(large, large_limit)), repeat);
  delete[] sfx.inflate_window;
  return 0;
}
