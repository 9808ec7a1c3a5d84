// Inflate and CRC-32 throughput, memory to memory: our decoder (in-memory
// mode of the stages), zlib's raw inflate and libdeflate on the same streams,
// and our CRC-32 against zlib's and libdeflate's (over whole files, over the
// 2048-byte pieces the OutputStage hands it, and over such pieces in the cache,
// as the stage's are).  The mixed corpus is a folder (every
// regular file under it, in path order) or, without --mixed, a pick of files
// on the machine; the large corpus is one file.  Times are
// medians of the thread's processor time, the decoders taking turns.
// With --json the figures are also written to PATH, for the report.
//   inflate_bench [--mixed DIR] [--large PATH] [--repeat N] [--json PATH]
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
#include "state/sfx_state.h"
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

// The stage's piece is in the cache, just copied there.  A working set that
// fits the second-level cache of any recent processor, walked piece by piece
// as many times as the corpus holds bytes, gives every side the same hot data.
constexpr size_t kHotSet = 128 << 10;

Bytes HotSet(const std::vector<Item>& items) {
  Bytes set;
  for (const auto& item : items) {
    size_t take = std::min(kHotSet - set.size(), item.data.size());
    set.insert(set.end(), item.data.begin(), item.data.begin() + static_cast<long>(take));
    if (set.size() == kHotSet) break;
  }
  set.resize(kHotSet, 0x5A);
  return set;
}

// Runs `update(crc, piece, size)` over the data in 2048-byte pieces.
template <typename Update>
uint32_t OverPieces(uint32_t crc, const Bytes& data, Update update) {
  for (size_t at = 0; at < data.size(); at += kPiece)
    crc = update(crc, data.data() + at, std::min(kPiece, data.size() - at));
  return crc;
}

uint32_t OursUpdate(uint32_t crc, const uint8_t* data, size_t size) {
  sfx.running_crc = crc;
  UpdateCrc(data, size);
  return sfx.running_crc;
}

uint32_t ZlibUpdate(uint32_t crc, const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

uint32_t LibdeflateUpdate(uint32_t crc, const uint8_t* data, size_t size) {
  return libdeflate_crc32(crc, data, size);
}

// One corpus's figures as JSON members, for --json.
std::string JsonFigures(const char* corpus, double mb, double ours_s, double zlib_s,
                        double libdeflate_s, const double crc[3][3]) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "\"%s\": {\"mb\": %.3f, \"inflate_s\": {\"ours\": %.6f, \"zlib\": %.6f, "
                "\"libdeflate\": %.6f}, \"crc_s\": {\"whole\": [%.6f, %.6f, %.6f], "
                "\"pieces\": [%.6f, %.6f, %.6f], \"in_cache\": [%.6f, %.6f, %.6f]}}",
                corpus, mb, ours_s, zlib_s, libdeflate_s, crc[0][0], crc[0][1], crc[0][2],
                crc[1][0], crc[1][1], crc[1][2], crc[2][0], crc[2][1], crc[2][2]);
  return text;
}

// Races every side on one corpus, prints the figures and returns them as JSON.
std::string Report(const char* corpus, const std::vector<Item>& items, int repeat) {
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
  // The CRC runs: [whole, pieces, in cache] x [ours, zlib, libdeflate].
  uint32_t sink = 0;
  const Bytes hot = HotSet(items);
  const size_t hot_rounds = std::max<size_t>(1, total / kHotSet);
  using UpdateFn = uint32_t (*)(uint32_t, const uint8_t*, size_t);
  const UpdateFn updates[3] = {OursUpdate, ZlibUpdate, LibdeflateUpdate};
  // zlib's and libdeflate's registers are preset and complemented inside.
  const uint32_t presets[3] = {0xFFFFFFFF, 0, 0};
  size_t crc_runs[3][3];
  for (int side = 0; side < 3; ++side) {
    UpdateFn update = updates[side];
    uint32_t preset = presets[side];
    crc_runs[0][side] = contest.Add([&, update, preset] {
      for (const auto& item : items) sink ^= update(preset, item.data.data(), item.data.size());
    });
    crc_runs[1][side] = contest.Add([&, update, preset] {
      for (const auto& item : items) sink ^= OverPieces(preset, item.data, update);
    });
    crc_runs[2][side] = contest.Add([&, update, preset] {
      for (size_t round = 0; round < hot_rounds; ++round) sink ^= OverPieces(preset, hot, update);
    });
  }
  contest.Race(repeat);
  libdeflate_free_decompressor(decompressor);
  if (sink == 0x5A5A5A5A) std::puts("");
  // Every side's CRC, whole and by pieces, is checked once against zlib's.
  for (const auto& item : items) {
    uint32_t expected = ZlibUpdate(0, item.data.data(), item.data.size());
    if (~OursUpdate(0xFFFFFFFF, item.data.data(), item.data.size()) != expected ||
        ~OverPieces(0xFFFFFFFF, item.data, OursUpdate) != expected ||
        LibdeflateUpdate(0, item.data.data(), item.data.size()) != expected ||
        OverPieces(0, item.data, LibdeflateUpdate) != expected)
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
  const char* kinds[3] = {"(whole streams)", "(2048-byte pieces)", nullptr};
  char in_cache[96];
  std::snprintf(in_cache, sizeof in_cache, "(2048-byte pieces in cache: %zu KB walked %zu times)",
                kHotSet >> 10, hot_rounds);
  kinds[2] = in_cache;
  double hot_mb = static_cast<double>(kHotSet * hot_rounds) / 1e6;
  double crc_s[3][3];
  for (int kind = 0; kind < 3; ++kind) {
    const size_t* run = crc_runs[kind];
    for (int side = 0; side < 3; ++side) crc_s[kind][side] = contest.Median(run[side]);
    double bytes = kind == 2 ? hot_mb : mb;
    std::printf("  crc-32   ours %7.0f MB/s  zlib %7.0f MB/s  ours/zlib %.2f  %s\n",
                bytes / crc_s[kind][0], bytes / crc_s[kind][1], ratio(run[0], run[1]), kinds[kind]);
  }
  std::printf(
      "  crc-32   libdeflate %.0f / %.0f / %.0f MB/s  ours/libdeflate %.2f / %.2f / %.2f  "
      "(whole / pieces / in cache)\n",
      mb / crc_s[0][2], mb / crc_s[1][2], hot_mb / crc_s[2][2],
      ratio(crc_runs[0][0], crc_runs[0][2]), ratio(crc_runs[1][0], crc_runs[1][2]),
      ratio(crc_runs[2][0], crc_runs[2][2]));
  return JsonFigures(corpus, mb, contest.Median(ours), contest.Median(zlib),
                     contest.Median(deflate), crc_s);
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
  std::string json;
  size_t large_limit = 256 << 20;
  int repeat = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = argv[i + 1];
      large_limit = static_cast<size_t>(fs::file_size(large));
    }
    if (std::strcmp(argv[i], "--mixed") == 0) folder = argv[i + 1];
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--json") == 0) json = argv[i + 1];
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
  std::string figures = Report("mixed", fitted, repeat);
  figures += ", " + Report("large", Pieces(ReadFile(large, large_limit)), repeat);
  delete[] sfx.inflate_window;
  if (!json.empty()) {
    std::ofstream out(json);
    out << "{" << figures << "}\n";
    if (!out) {
      std::fprintf(stderr, "inflate_bench: cannot write %s\n", json.c_str());
      return 1;
    }
  }
  return 0;
}
