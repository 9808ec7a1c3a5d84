// Raw DEFLATE streams (no zlib or gzip framing) made and read with zlib, for
// the tools, the tests and the benchmarks; the stub's own decoder never uses
// it.  One-shot calls for whole buffers, and a streaming deflater and inflater
// for data that comes in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rawdeflate {

using Bytes = std::vector<uint8_t>;
// Receives each piece of output as it is made.
using Sink = std::function<void(const uint8_t* data, size_t size)>;

struct Options {
  int level = 9;      // zlib's best compression
  int mem_level = 9;  // zlib's memLevel
  int strategy = 0;   // zlib's Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, ...
  int window_bits = 15;
};

// `data` compressed in one go.  Throws std::runtime_error when zlib refuses
// the options.
Bytes Compress(const uint8_t* data, size_t size, const Options& options = {});
inline Bytes Compress(const Bytes& data, const Options& options = {}) {
  return Compress(data.data(), data.size(), options);
}

// How an inflation went.
struct Outcome {
  size_t produced = 0;    // bytes of output
  bool ended = false;     // the stream's final block was reached
  bool damaged = false;   // zlib found the stream invalid
  size_t input_left = 0;  // input bytes not used (after the end, or not reached)
  // The input was exactly one stream.
  bool whole() const { return ended && input_left == 0; }
};

// Inflates `stream` into `out`, at most `capacity` bytes.
Outcome ExpandInto(const uint8_t* stream, size_t size, uint8_t* out, size_t capacity);
// The stream inflated, at most `limit` bytes of it.
Bytes Expand(const uint8_t* stream, size_t size, size_t limit, Outcome* outcome = nullptr);
// All that the stream gives until it ends, fails or runs out of input.
Bytes ExpandAll(const uint8_t* stream, size_t size, Outcome* outcome = nullptr);

// Compresses data given in pieces.
class Deflater {
 public:
  explicit Deflater(const Options& options = {});
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `size` bytes, then flushes with zlib's `flush` mode (Z_NO_FLUSH,
  // Z_SYNC_FLUSH, Z_FULL_FLUSH, ...); every byte of output made goes to
  // `sink`.  After Z_FINISH the stream is complete.
  void Feed(const uint8_t* data, size_t size, int flush, const Sink& sink);
  // Bytes of output made so far.
  uint64_t total_out() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

// Inflates a stream given in pieces.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  enum class State { kMore, kEnded, kDamaged };
  // Inflates `size` more bytes of the stream, every byte of output to `sink`.
  // kMore: all input used and the stream goes on; kEnded: the final block was
  // reached (`input_left()` bytes of this piece lie behind it); kDamaged: zlib
  // refuses the data.  Once ended or damaged, further calls change nothing.
  State Feed(const uint8_t* data, size_t size, const Sink& sink);
  size_t input_left() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace rawdeflate
