// Shared helpers of the decoder tests: raw DEFLATE streams from zlib, a bit
// writer for hand-made streams, and runs of either decoder in in-memory mode
// that capture what a caller can observe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ZlibOptions {
  int level = 6;
  int strategy = 0;  // Z_DEFAULT_STRATEGY
  int window_bits = 15;
  int mem_level = 8;
  // Every flush_every input bytes a flush of this kind (0: none).
  size_t flush_every = 0;
  int flush = 0;
};

// A raw DEFLATE stream (no zlib wrapper) of `data`.
Bytes ZlibDeflate(const Bytes& data, const ZlibOptions& options = {});
// zlib's raw inflate, for the comparison in the tests.
Bytes ZlibInflate(const Bytes& stream);

// Deterministic sample data: words with repeats, binary with structure, noise.
Bytes TextSample(size_t size, uint32_t seed = 1);
Bytes BinarySample(size_t size, uint32_t seed = 1);
Bytes NoiseSample(size_t size, uint32_t seed = 1);

// LSB-first bit writer; Huffman codes are written from their first bit.
class BitWriter {
 public:
  void Bits(uint32_t value, int count);
  void Code(uint32_t code, int length);
  // Fixed-code literal/length symbol (0..287) and distance code (0..31).
  void FixedSymbol(int symbol);
  void FixedDistance(int code) { Code(static_cast<uint32_t>(code), 5); }
  void AlignToByte();
  void Byte(uint8_t value) { Bits(value, 8); }
  Bytes Finish();
  size_t BitCount() const { return bit_total_; }

 private:
  Bytes bytes_;
  size_t bit_total_ = 0;
};

// What a caller can observe after one in-memory inflation.
struct DecodeRun {
  int result = -1;
  Bytes output;  // the bytes that reached the caller's block
  Bytes window;  // the InflateWindow afterwards (history for the next stream)
  // Where the decoder stopped: the window position and the input bits it
  // consumed (bytes taken from the input less the bits still buffered).
  uint32_t window_pos = 0;
  uint64_t bits_used = 0;
};

// Both decoders agree on everything observable, the point of failure included.
void ExpectSameRun(const DecodeRun& fast, const DecodeRun& reference, const std::string& what);

using Decoder = int (*)();

// Sets up the stages' in-memory mode over `stream` with an output block of
// `capacity` bytes (guarded on both sides), the window preset to
// `window_before` (zeros when empty), and runs `decoder`.  A decoder that has
// not returned within the decode bound ends the test program with a message
// naming the test: a decoder that loops on damaged data fails at once rather
// than at the test runner's own timeout.
DecodeRun RunInMemory(Decoder decoder, const Bytes& stream, size_t capacity,
                      const Bytes& window_before = {});
// The decode bound: 60 s unless set (any decode of these tests takes well
// under a second, under the sanitizers too).
void SetDecodeBound(std::chrono::milliseconds bound);

// Allocates the start-up buffers the stages and the decoder use.
void SetUpBuffers();
void ReleaseBuffers();

// Canonical codes (RFC 1951 3.2.2) of a list of code lengths, as an encoder
// assigns them.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths);

// Writes a dynamic block's header: HLIT, HDIST, the code-length code (all 19
// lengths stored) and the literal/length and distance lengths, each one as a
// plain code-length symbol 0..15.
struct DynamicCode {
  std::vector<int> literal_lengths;   // HLIT entries
  std::vector<int> distance_lengths;  // HDIST entries
  std::vector<uint32_t> literal_codes, distance_codes;
};
DynamicCode WriteDynamicHeader(BitWriter& writer, bool final_block,
                               std::vector<int> literal_lengths, std::vector<int> distance_lengths);
// The parts of that header: the fields up to the code-length code, and one
// code-length symbol (0..18; the caller writes a repeat's extra bits).
void WriteDynamicPrefix(BitWriter& writer, bool final_block, int hlit, int hdist);
void CodeLengthSymbol(BitWriter& writer, int symbol);
// The code-length code used by WriteDynamicHeader: 0..12 four bits, 13..18 five.
extern const int kCodeLengthLengths[19];
