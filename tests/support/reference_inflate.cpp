// The straightforward decoder, written from RFC 1951 alone and sharing no code
// or constant with the production decoder but its input and output (the
// stages' NextInputByte and CopyWindowOut, the state record's bit buffer and
// window).  A code is kept as the RFC's canonical description (how many codes
// of each length, the symbols in code order) and decoded one bit at a time, so
// that a fault in the production table builder, its entries or its constant
// tables shows as a difference.
//
// Where a damaged stream ends must match too (the bits consumed), and there
// the production decoder's documented steps decide: a symbol is looked up
// with the root's l bits (the request, raised to the shortest code and
// lowered to the longest), a longer code goes on through links of l bits
// each, and a lookup stops without consuming the entry it fails on: an
// invalid code, or bits that the input does not have.  Bits past the end of
// the input read as 0 for a lookup, as in a bit buffer filled from its low
// end; a step that would consume one ends the stream with 1.
#include "tests/support/reference_inflate.h"

#include <cstdint>

#include "inflate/stages.h"
#include "state/sfx_state.h"

// Named, so that these steps never clash with the production decoder's.
namespace reference {

constexpr uint32_t kWindow = 32768;
constexpr int kMaxCodeLength = 15;

// RFC 1951 3.2.5: lengths 257..285 and distances 0..29, base and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// RFC 1951 3.2.7: the order of the code-length code's lengths.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// --- bits, least significant first (RFC 1951 3.1.1) ---

// Takes input bytes until n bits are held or the input is done.
void Fill(int n) {
  while (sfx.bit_count < n) {
    if (NextInputByte(&sfx.input_byte) == 0) return;
    sfx.bit_buffer |= uint64_t{static_cast<uint8_t>(sfx.input_byte)} << sfx.bit_count;
    sfx.bit_count = static_cast<uint16_t>(sfx.bit_count + 8);
  }
}

// Bit i ahead of the next one; 0 past what is held.
uint32_t BitAhead(int i) {
  return i < sfx.bit_count ? static_cast<uint32_t>(sfx.bit_buffer >> i) & 1 : 0;
}

void Consume(int n) {
  sfx.bit_buffer >>= n;
  sfx.bit_count = static_cast<uint16_t>(sfx.bit_count - n);
}

// The next n bits as a number, first bit lowest; false, nothing consumed,
// when the input ends first.
bool Take(int n, uint32_t* value) {
  Fill(n);
  if (sfx.bit_count < n) return false;
  *value = 0;
  for (int i = 0; i < n; ++i) *value |= BitAhead(i) << i;
  Consume(n);
  return true;
}

// --- canonical Huffman codes (RFC 1951 3.2.2) ---

struct Code {
  int count[kMaxCodeLength + 1] = {};   // codes of each length
  int first[kMaxCodeLength + 1] = {};   // the first code of each length, as a number
  int offset[kMaxCodeLength + 1] = {};  // where that length's symbols start in `symbols`
  uint16_t symbols[288] = {};           // the symbols in the order of their codes
  int shortest = 0, longest = 0;        // 0: no code at all
  int root_bits = 0;
  uint16_t valid_below = 0;  // symbols from here on decode as invalid (286, 287; 30, 31)
};

constexpr int kComplete = 0, kIncomplete = 1, kOversubscribed = 2;

// Builds `code` from the lengths of n symbols, with `request` as the root
// lookup bits asked for.  An incomplete code is kept (its free patterns are
// invalid) and reported, unless it is a single one-bit code.
int MakeCode(const uint8_t* lengths, int n, int request, uint16_t valid_below, Code* code) {
  *code = Code{};
  code->valid_below = valid_below;
  for (int symbol = 0; symbol < n; ++symbol) ++code->count[lengths[symbol]];
  code->count[0] = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    if (code->count[length] == 0) continue;
    if (code->shortest == 0) code->shortest = length;
    code->longest = length;
  }
  if (code->longest == 0) return kComplete;
  // Patterns left free at each length: over-subscribed when they run out.
  int64_t left = 1;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    left = left * 2 - code->count[length];
    if (left < 0) return kOversubscribed;
  }
  // The RFC's next_code: each length's codes follow the shorter ones'.
  int next = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    next = (next + code->count[length - 1]) << 1;
    code->first[length] = next;
    code->offset[length] = length == 1 ? 0 : code->offset[length - 1] + code->count[length - 1];
  }
  int placed[kMaxCodeLength + 1] = {};
  for (int symbol = 0; symbol < n; ++symbol) {
    int length = lengths[symbol];
    if (length != 0) {
      code->symbols[code->offset[length] + placed[length]++] = static_cast<uint16_t>(symbol);
    }
  }
  code->root_bits = request < code->shortest  ? code->shortest
                    : request > code->longest ? code->longest
                                              : request;
  return left > 0 && code->longest != 1 ? kIncomplete : kComplete;
}

// One symbol; false for an invalid code, a code whose bits are missing, or no
// code at all, consuming what the production decoder's lookup consumes then.
bool DecodeSymbol(const Code& code, uint32_t* symbol) {
  if (code.longest == 0) return false;
  Fill(code.longest);
  int held = sfx.bit_count < code.longest ? sfx.bit_count : code.longest;
  // The bits read as the code's bits, first bit most significant.
  int length = code.longest;
  bool valid = false;
  int value = 0;
  for (int bits = 1; bits <= code.longest; ++bits) {
    value = value << 1 | static_cast<int>(BitAhead(bits - 1));
    int index = value - code.first[bits];
    if (index >= 0 && index < code.count[bits]) {
      length = bits;
      *symbol = code.symbols[code.offset[bits] + index];
      valid = *symbol < code.valid_below;
      break;
    }
  }
  // The links of l bits each on the way to the code's entry.
  int l = code.root_bits;
  int links = (length - 1) / l;
  if (links * l > held) {
    Consume(held / l * l);
    return false;
  }
  Consume(links * l);
  if (!valid || length > held) return false;
  Consume(length - links * l);
  return true;
}

// --- the window (RFC 1951 3.2: distances reach back up to 32768 bytes) ---

// 0, or 1 when the in-memory block overflowed.
int PutByte(uint8_t byte) {
  sfx.inflate_window[sfx.window_pos++] = byte;
  if (sfx.window_pos < kWindow) return 0;
  sfx.window_pos = 0;
  return CopyWindowOut(kWindow) != 0;
}

int CopyMatch(uint32_t length, uint32_t distance) {
  while (length-- != 0) {
    uint32_t from = (sfx.window_pos + kWindow - distance) % kWindow;
    if (PutByte(sfx.inflate_window[from]) != 0) return 1;
  }
  return 0;
}

// --- blocks (RFC 1951 3.2.3 to 3.2.7) ---

// 0 at the end of the block, 1 at anything wrong.
int DecodeCompressedData(const Code& literals, const Code& distances) {
  for (;;) {
    uint32_t symbol;
    if (!DecodeSymbol(literals, &symbol)) return 1;
    if (symbol < 256) {
      if (PutByte(static_cast<uint8_t>(symbol)) != 0) return 1;
      continue;
    }
    if (symbol == 256) return 0;
    uint32_t extra, code;
    if (!Take(kLengthExtra[symbol - 257], &extra)) return 1;
    uint32_t length = kLengthBase[symbol - 257] + extra;
    if (!DecodeSymbol(distances, &code)) return 1;
    if (!Take(kDistanceExtra[code], &extra)) return 1;
    if (CopyMatch(length, kDistanceBase[code] + extra) != 0) return 1;
  }
}

int StoredBlock() {
  Consume(sfx.bit_count % 8);
  uint32_t length, complement;
  if (!Take(16, &length) || !Take(16, &complement)) return 1;
  if (length != (~complement & 0xFFFF)) return 1;
  while (length-- != 0) {
    uint32_t byte;
    if (!Take(8, &byte)) return 1;
    if (PutByte(static_cast<uint8_t>(byte)) != 0) return 1;
  }
  return 0;
}

int FixedBlock() {
  uint8_t lengths[288];
  for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  Code literals, distances;
  int result = MakeCode(lengths, 288, 7, 286, &literals);
  if (result != kComplete) return result;
  for (int i = 0; i < 30; ++i) lengths[i] = 5;
  // 30 of the 32 five-bit patterns: incomplete, and accepted.
  result = MakeCode(lengths, 30, 5, 30, &distances);
  if (result == kOversubscribed) return result;
  return DecodeCompressedData(literals, distances);
}

// The HLIT + HDIST lengths through the code-length code; 0, or 1 for a
// missing symbol or a repeat past the end.
int ReadLengths(const Code& code_lengths, uint8_t* lengths, uint32_t total) {
  uint32_t i = 0;
  uint8_t previous = 0;
  while (i < total) {
    uint32_t symbol, extra, repeat;
    if (!DecodeSymbol(code_lengths, &symbol)) return 1;
    if (symbol < 16) {
      lengths[i++] = previous = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t fill = 0;
    if (symbol == 16) {
      if (!Take(2, &extra)) return 1;
      repeat = 3 + extra;
      fill = previous;
    } else if (symbol == 17) {
      if (!Take(3, &extra)) return 1;
      repeat = 3 + extra;
    } else {
      if (!Take(7, &extra)) return 1;
      repeat = 11 + extra;
    }
    if (i + repeat > total) return 1;
    while (repeat-- != 0) lengths[i++] = fill;
    previous = fill;
  }
  return 0;
}

int DynamicBlock() {
  uint32_t hlit, hdist, hclen;
  if (!Take(5, &hlit) || !Take(5, &hdist) || !Take(4, &hclen)) return 1;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  if (hlit > 286 || hdist > 30) return 1;
  uint8_t code_length_lengths[19] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t length;
    if (!Take(3, &length)) return 1;
    code_length_lengths[kLengthOrder[i]] = static_cast<uint8_t>(length);
  }
  Code code_lengths;
  int result = MakeCode(code_length_lengths, 19, 7, 19, &code_lengths);
  if (result != kComplete) return result;
  uint8_t lengths[316];
  if (ReadLengths(code_lengths, lengths, hlit + hdist) != 0) return 1;
  Code literals, distances;
  result = MakeCode(lengths, static_cast<int>(hlit), 9, 286, &literals);
  if (result != kComplete) return result;
  result = MakeCode(lengths + hlit, static_cast<int>(hdist), 6, 30, &distances);
  if (result != kComplete) return result;
  return DecodeCompressedData(literals, distances);
}

int Block(bool* last) {
  uint32_t final_bit, type;
  if (!Take(1, &final_bit) || !Take(2, &type)) return 1;
  *last = final_bit != 0;
  switch (type) {
    case 0:
      return StoredBlock();
    case 1:
      return FixedBlock();
    case 2:
      return DynamicBlock();
    default:
      return 2;
  }
}

}  // namespace reference

int ReferenceInflateStream() {
  sfx.bit_buffer = 0;
  sfx.bit_count = 0;
  sfx.window_pos = 0;
  bool last = false;
  while (!last) {
    int result = reference::Block(&last);
    if (result != 0) return result;
  }
  return CopyWindowOut(sfx.window_pos) != 0 ? 1 : 0;
}
