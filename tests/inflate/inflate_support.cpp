// Helpers of the decoder tests (see inflate_support.h).
#include "tests/inflate/inflate_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "inflate/crc32.h"
#include "state/sfx_state.h"
#include "state/test_control.h"
#include "tools/rawdeflate/raw_deflate.h"

namespace {

// Xorshift step that updates the caller's state in place, so equal seeds give equal sequences. The
// state must start nonzero: zero maps to itself and every draw would then be 0.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// Watches the decode under way from a thread of its own: a decode still
// running at its deadline cannot be stopped from outside, so the program
// ends there, saying which test it was in.
class DecodeWatch {
 public:
  DecodeWatch() : thread_([this] { Watch(); }) {}
  // The flag is set under the mutex so the watcher cannot miss it between testing stop_ and going
  // to sleep. The join is needed because destroying a joinable std::thread terminates the program.
  ~DecodeWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }

  // The deadline is fixed here from the bound in force, so a later SetBound moves only the
  // deadlines of later calls.
  void Arm(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = std::move(what);
    deadline_ = std::chrono::steady_clock::now() + bound_;
    armed_ = true;
    changed_.notify_one();
  }

  // No notification is needed: the watcher wakes at the old deadline at the latest, finds armed_
  // false and goes back to an untimed wait. If Arm came first, it takes up the new deadline
  // instead.
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
  }

  void SetBound(std::chrono::milliseconds bound) {
    std::lock_guard<std::mutex> lock(mutex_);
    bound_ = bound;
  }

 private:
  // Holds the mutex except while waiting. Every wake-up goes back to the top and tests all
  // conditions afresh, so spurious wake-ups do no harm.
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!armed_) {
        changed_.wait(lock);
      } else if (std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "%s: the decoder did not return within %lld ms; it loops\n",
                     what_.c_str(), static_cast<long long>(bound_.count()));
        std::fflush(stderr);
        // _Exit runs no static destructors. A plain exit from this thread would destroy the static
        // DecodeWatch, whose destructor needs the mutex held here and then joins this same thread.
        // It need not flush streams either, hence the fflush before it.
        std::_Exit(EXIT_FAILURE);
      } else {
        changed_.wait_until(lock, deadline_);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;  // armed, disarmed or told to stop
  std::chrono::milliseconds bound_{60000};
  std::chrono::steady_clock::time_point deadline_;
  std::string what_;
  bool armed_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

// The thread starts with the first call and is joined when the static is destroyed at normal exit.
DecodeWatch& Watch() {
  static DecodeWatch watch;
  return watch;
}

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "a decode outside any test";
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

void SetDecodeBound(std::chrono::milliseconds bound) {
  Watch().SetBound(bound);
}

Bytes ZlibDeflate(const Bytes& data, const ZlibOptions& options) {
  rawdeflate::Deflater deflater(
      {options.level, options.mem_level, options.strategy, options.window_bits});
  Bytes out;
  auto keep = [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
  size_t done = 0;
  // Runs at least once, so empty input still gets a Feed of 0 bytes with Z_FINISH and yields a
  // complete stream. With 150000 bytes and flush_every 7777 there are 20 pieces: 19 end in the
  // chosen flush, the last, of 2237 bytes, in Z_FINISH.
  do {
    size_t piece = data.size() - done;
    if (options.flush_every != 0 && piece > options.flush_every) piece = options.flush_every;
    const uint8_t* at = data.data() + done;
    done += piece;
    bool last = done == data.size();
    int flush = last ? Z_FINISH : options.flush_every != 0 ? options.flush : Z_NO_FLUSH;
    deflater.Feed(at, piece, flush, keep);
  } while (done != data.size());
  return out;
}

Bytes ZlibInflate(const Bytes& stream) {
  return rawdeflate::ExpandAll(stream.data(), stream.size());
}

Bytes TextSample(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the ",   "setup ",  "archive ", "of ",    "window ", "entry ",  "and ",   "a ",
      "file ",  "folder ", "decoder ", "block ", "\r\n",    "length ", "code ",  "tree ",
      "bytes ", "to ",     "is ",      "which ", "for ",    "when ",   "table ", "stream "};
  Bytes out;
  out.reserve(size);
  uint32_t state = seed * 2654435761u + 1;
  while (out.size() < size) {
    const char* word = kWords[NextRandom(state) % (sizeof kWords / sizeof kWords[0])];
    // The last word is cut short where needed, so the result has exactly the requested size; the
    // digits below are cut the same way.
    for (const char* p = word; *p != 0 && out.size() < size; ++p) out.push_back(*p);
    if (NextRandom(state) % 50 == 0) {
      uint32_t number = NextRandom(state) % 100000;
      for (char c : std::to_string(number)) {
        if (out.size() < size) out.push_back(static_cast<uint8_t>(c));
      }
    }
  }
  return out;
}

Bytes BinarySample(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t state = seed * 40503u + 7;
  for (size_t i = 0; i < size; ++i) {
    // Records of 16 bytes with counters, small values and some noise.
    switch (i % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
        // Record number, low byte first: record 300 (0x12C) starts at i = 4800 with 2C 01 00 00.
        out[i] = static_cast<uint8_t>((i / 16) >> (8 * (i % 4)));
        break;
      case 4:
        out[i] = static_cast<uint8_t>(NextRandom(state) % 4);
        break;
      case 9:
        out[i] = static_cast<uint8_t>(NextRandom(state) % 64);
        break;
      default:
        // Bytes 5 to 7 of a record are 0; bytes 8 and 10 to 15 are 0xFF.
        out[i] = static_cast<uint8_t>(i % 16 < 8 ? 0 : 0xFF);
    }
  }
  return out;
}

Bytes NoiseSample(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t state = seed * 69069u + 12345;
  for (auto& byte : out) byte = static_cast<uint8_t>(NextRandom(state) >> 7);
  return out;
}

// Fills each byte from bit 0 upwards: Bits(1, 1) then Bits(2, 2) on an empty writer gives 0x05.
// The count must not exceed 32, the width of the value being shifted.
void BitWriter::Bits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i, ++bit_total_) {
    if (bit_total_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1)
      bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1 << (bit_total_ % 8)));
  }
}

// Huffman codes go out highest bit first, the reverse of Bits: Code(6, 3) writes 1, 1, 0, which
// lands in an empty byte as 0x03.
void BitWriter::Code(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1, 1);
}

// Symbol 65 becomes 0x71 in 8 bits, 200 becomes 0x1C8 in 9, 256 seven zero bits and 285 0xC5 in 8.
// The extra bits of a length symbol are left to the caller.
void BitWriter::FixedSymbol(int symbol) {
  if (symbol < 144) {
    Code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    Code(0x190 + (symbol - 144), 9);
  } else if (symbol < 280) {
    Code(symbol - 256, 7);
  } else {
    Code(0xC0 + (symbol - 280), 8);
  }
}

void BitWriter::AlignToByte() {
  while (bit_total_ % 8 != 0) Bits(0, 1);
}

// Returns a copy, so the writer can go on; unused high bits of the last byte are 0.
Bytes BitWriter::Finish() {
  return bytes_;
}

void SetUpBuffers() {
  StateTestControl(StateTest::kResetState);
  BuildCrcTable();  // as start-up does before the buffers
  sfx.inflate_window = new uint8_t[INFLATE_WINDOW_ALLOC]();
  sfx.input_buffer = new uint8_t[STAGE_BUFFER_ALLOC]();
  sfx.output_buffer = new uint8_t[STAGE_BUFFER_ALLOC]();
  sfx.message_scratch = new char[MESSAGE_SCRATCH_SIZE]();
}

// Nulling the pointers makes a second call harmless, since delete[] of null does nothing.
void ReleaseBuffers() {
  delete[] sfx.inflate_window;
  delete[] sfx.input_buffer;
  delete[] sfx.output_buffer;
  delete[] sfx.message_scratch;
  sfx.inflate_window = sfx.input_buffer = sfx.output_buffer = nullptr;
  sfx.message_scratch = nullptr;
}

DecodeRun RunInMemory(Decoder decoder, const Bytes& stream, size_t capacity,
                      const Bytes& window_before) {
  // input_left is 16 bits wide; a longer stream would be silently truncated by the cast below.
  if (stream.size() > 0xFFFF) throw std::runtime_error("in-memory input is at most 65535 bytes");
  // Clears what an earlier run left, so the result depends only on the arguments. A non-empty
  // window_before must hold at least INFLATE_WINDOW_SIZE bytes, as DecodeRun::window does.
  std::memset(sfx.inflate_window, 0, INFLATE_WINDOW_ALLOC);
  if (!window_before.empty())
    std::memcpy(sfx.inflate_window, window_before.data(), INFLATE_WINDOW_SIZE);
  // The input sits at the end of its own block, so a read past it is caught.
  Bytes input(stream);
  Bytes block(capacity + 2 * kGuard, kGuardByte);
  sfx.input_next = input.empty() ? nullptr : input.data();
  sfx.input_left = static_cast<uint16_t>(input.size());
  sfx.compressed_left = 0;
  sfx.output_next = block.data() + kGuard;
  sfx.output_end = block.data() + kGuard + capacity;
  sfx.output_count = 0;
  sfx.inflate_to_memory = 1;
  DecodeRun run;
  Watch().Arm(CurrentTestName());
  run.result = decoder();
  Watch().Disarm();
  sfx.inflate_to_memory = 0;
  for (size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(block[i], kGuardByte) << "written before the block";
    EXPECT_EQ(block[kGuard + capacity + i], kGuardByte) << "written past the block";
  }
  run.output.assign(block.data() + kGuard, sfx.output_next);
  run.window.assign(sfx.inflate_window, sfx.inflate_window + INFLATE_WINDOW_SIZE);
  run.window_pos = sfx.window_pos;
  // Bits fetched but not yet used are taken off: 100 input bytes with 3 left and 5 bits buffered
  // give 97 * 8 - 5 = 771.
  run.bits_used = (input.size() - sfx.input_left) * 8 - sfx.bit_count;
  return run;
}

// Buffers are compared inside EXPECT_TRUE so that a mismatch does not print their contents.
void ExpectSameRun(const DecodeRun& fast, const DecodeRun& reference, const std::string& what) {
  EXPECT_EQ(fast.result, reference.result) << what;
  EXPECT_TRUE(fast.output == reference.output) << what << ": outputs differ";
  EXPECT_TRUE(fast.window == reference.window) << what << ": windows differ";
  EXPECT_EQ(fast.window_pos, reference.window_pos) << what;
  EXPECT_EQ(fast.bits_used, reference.bits_used) << what;
}

// These lengths form a complete code: 13/16 + 6/32 = 1.
const int kCodeLengthLengths[19] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};

// Lengths must lie in 0..16, as they index the tables. For {2, 1, 3, 3} the first codes of lengths
// 1, 2 and 3 are 0, 2 and 6, giving the codes 10, 0, 110 and 111.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[17] = {};
  for (int length : lengths) ++count[length];
  // Length 0 marks an unused symbol; counting those would shift every code that follows. Their
  // entries in the result stay 0.
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

// The 5-bit fields limit hlit to 257..288 and hdist to 1..32. The 4-bit field is the count less 4,
// so 15 announces all 19 lengths, sent in the order the format prescribes.
void WriteDynamicPrefix(BitWriter& writer, bool final_block, int hlit, int hdist) {
  static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  writer.Bits(final_block ? 1 : 0, 1);
  writer.Bits(2, 2);
  writer.Bits(static_cast<uint32_t>(hlit - 257), 5);
  writer.Bits(static_cast<uint32_t>(hdist - 1), 5);
  writer.Bits(15, 4);
  for (int position : kOrder) writer.Bits(static_cast<uint32_t>(kCodeLengthLengths[position]), 3);
}

// Symbols 0..12 get the four-bit codes 0..12, and 13..18 the five-bit codes 26..31. The table is
// built once, on first use.
void CodeLengthSymbol(BitWriter& writer, int symbol) {
  static const std::vector<uint32_t> codes =
      CanonicalCodes(std::vector<int>(kCodeLengthLengths, kCodeLengthLengths + 19));
  writer.Code(codes[symbol], kCodeLengthLengths[symbol]);
}

// The vector sizes become HLIT and HDIST, so they must suit those fields. The caller writes the
// block's body by passing the returned codes and lengths to BitWriter::Code.
DynamicCode WriteDynamicHeader(BitWriter& writer, bool final_block,
                               std::vector<int> literal_lengths,
                               std::vector<int> distance_lengths) {
  WriteDynamicPrefix(writer, final_block, static_cast<int>(literal_lengths.size()),
                     static_cast<int>(distance_lengths.size()));
  for (int length : literal_lengths) CodeLengthSymbol(writer, length);
  for (int length : distance_lengths) CodeLengthSymbol(writer, length);
  return DynamicCode{literal_lengths, distance_lengths, CanonicalCodes(literal_lengths),
                     CanonicalCodes(distance_lengths)};
}
