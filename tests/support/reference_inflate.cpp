// The straightforward decoder, step by step as the decoder's algorithm reads:
// "need", "low bits" and "drop" over a 32-bit bit buffer fed one byte at a
// time by NextInputByte, a table walk per symbol and byte-by-byte copies.  Bits
// past the end of the input stand in only for unused look-ahead: a step that
// consumes one ends the stream with 1.
#include "tests/support/reference_inflate.h"

#include <cstdint>

#include "inflate/huff_table.h"
// The production decoder's names are in view here as they are in the fuzz
// target, which builds this file into its own unit.  Its DecodeHuffmanData
// takes the same HuffEntry pointers, so argument-dependent lookup offers it
// beside this file's step (and prefers its exact 16-bit parameters): every
// call of a step below that takes a table names reference:: explicitly.
#include "inflate/inflate.h"
#include "inflate/stages.h"
#include "state/sfx_state.h"

// Named, so that these steps never clash with the production decoder's.
namespace reference {

constexpr uint32_t kWindow = 32768;

void Need(int n) {
  while (sfx.bit_count < n) {
    if (NextInputByte(&sfx.input_byte) == 0) return;
    sfx.bit_buffer =
        static_cast<uint32_t>(sfx.bit_buffer | (uint32_t{sfx.input_byte} << sfx.bit_count));
    sfx.bit_count = static_cast<uint16_t>(sfx.bit_count + 8);
  }
}

uint32_t Low(int n) {
  return static_cast<uint32_t>(sfx.bit_buffer) & kLowBitMasks[n];
}

// False when the bits to drop were never there.
bool Drop(int n) {
  if (n > sfx.bit_count) return false;
  sfx.bit_buffer = static_cast<uint32_t>(sfx.bit_buffer) >> n;
  sfx.bit_count = static_cast<uint16_t>(sfx.bit_count - n);
  return true;
}

bool Take(int n, uint32_t* value) {
  Need(n);
  *value = Low(n);
  return Drop(n);
}

// 0, or 1 when the in-memory block overflowed.
int WindowOutput(uint8_t byte) {
  sfx.inflate_window[sfx.window_pos++] = byte;
  if (sfx.window_pos < kWindow) return 0;
  sfx.window_pos = 0;
  return CopyWindowOut(kWindow) != 0;
}

// A symbol through the root and its links; nullptr for an invalid code or
// missing bits.
const HuffEntry* Lookup(const HuffEntry* table, int lookup_bits) {
  if (table == nullptr) return nullptr;
  Need(lookup_bits);
  const HuffEntry* entry = &table[Low(lookup_bits)];
  while (entry->op() > 16) {
    if (entry->op() == OP_INVALID) return nullptr;
    if (!Drop(entry->bits())) return nullptr;
    int n = entry->op() - 16;
    Need(n);
    entry = &LinkedEntry(table, *entry, Low(n));
  }
  if (!Drop(entry->bits())) return nullptr;
  return entry;
}

int DecodeHuffmanData(const HuffEntry* literals, const HuffEntry* distances, int literal_bits,
                      int distance_bits) {
  for (;;) {
    const HuffEntry* entry = Lookup(literals, literal_bits);
    if (entry == nullptr) return 1;
    if (entry->op() == OP_LITERAL) {
      if (WindowOutput(static_cast<uint8_t>(entry->value())) != 0) return 1;
      continue;
    }
    if (entry->op() == OP_END_OF_BLOCK) return 0;
    uint32_t extra;
    if (!Take(entry->op(), &extra)) return 1;
    uint32_t length = entry->value() + extra;
    entry = Lookup(distances, distance_bits);
    if (entry == nullptr) return 1;
    if (!Take(entry->op(), &extra)) return 1;
    uint32_t distance = entry->value() + extra;
    uint32_t source = (sfx.window_pos - distance) % kWindow;
    while (length != 0) {
      source %= kWindow;
      uint32_t further = source > sfx.window_pos ? source : sfx.window_pos;
      uint32_t piece = length < kWindow - further ? length : kWindow - further;
      length -= piece;
      while (piece-- != 0) sfx.inflate_window[sfx.window_pos++] = sfx.inflate_window[source++];
      if (sfx.window_pos == kWindow) {
        sfx.window_pos = 0;
        if (CopyWindowOut(kWindow) != 0) return 1;
      }
    }
  }
}

int DecodeWithTables(HuffEntry* literals, uint16_t literal_bits, HuffEntry* distances,
                     uint16_t distance_bits) {
  int result =
      reference::DecodeHuffmanData(literals, distances, literal_bits, distance_bits) != 0 ? 1 : 0;
  FreeHuffTable(literals);
  FreeHuffTable(distances);
  return result;
}

int CopyStoredBlock() {
  Drop(sfx.bit_count % 8);
  uint32_t length, complement;
  if (!Take(16, &length) || !Take(16, &complement)) return 1;
  if (length != (~complement & 0xFFFF)) return 1;
  while (length-- != 0) {
    uint32_t byte;
    if (!Take(8, &byte)) return 1;
    if (WindowOutput(static_cast<uint8_t>(byte)) != 0) return 1;
  }
  return 0;
}

int DecodeFixedBlock() {
  uint16_t lengths[288];
  for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  HuffEntry* literals;
  uint16_t literal_bits = FIXED_LITERAL_LOOKUP_BITS;
  int result =
      BuildHuffTable(lengths, 288, 257, kLengthBases, kLengthExtras, &literals, &literal_bits);
  if (result != 0) return result;
  for (int i = 0; i < 30; ++i) lengths[i] = 5;
  HuffEntry* distances;
  uint16_t distance_bits = FIXED_DISTANCE_LOOKUP_BITS;
  result =
      BuildHuffTable(lengths, 30, 0, kDistanceBases, kDistanceExtras, &distances, &distance_bits);
  if (result > 1) {
    FreeHuffTable(literals);
    return result;
  }
  return DecodeWithTables(literals, literal_bits, distances, distance_bits);
}

// Reads the HLIT + HDIST code lengths through the code-length code.
int ReadCodeLengths(uint32_t hclen, uint16_t* lengths, uint32_t total) {
  uint16_t code_lengths[19] = {};
  for (uint32_t i = 0; i < hclen + 4; ++i) {
    uint32_t length;
    if (!Take(3, &length)) return 1;
    code_lengths[kCodeLengthOrder[i]] = static_cast<uint16_t>(length);
  }
  HuffEntry* table;
  uint16_t bits = CODE_LENGTH_LOOKUP_BITS;
  int result = BuildHuffTable(code_lengths, 19, 19, nullptr, nullptr, &table, &bits);
  if (result != 0) {
    if (result == 1) FreeHuffTable(table);
    return result;
  }
  uint32_t i = 0;
  uint16_t last = 0;
  while (i < total) {
    const HuffEntry* entry = Lookup(table, bits);
    if (entry == nullptr) break;
    uint32_t symbol = entry->value(), repeat, extra;
    if (symbol < 16) {
      lengths[i++] = last = static_cast<uint16_t>(symbol);
      continue;
    }
    uint16_t fill = 0;
    if (symbol == 16) {
      if (!Take(2, &extra)) break;
      repeat = 3 + extra;
      fill = last;
    } else if (symbol == 17) {
      if (!Take(3, &extra)) break;
      repeat = 3 + extra;
    } else {
      if (!Take(7, &extra)) break;
      repeat = 11 + extra;
    }
    if (i + repeat > total) break;
    while (repeat-- != 0) lengths[i++] = fill;
    last = fill;
  }
  FreeHuffTable(table);
  return i == total ? 0 : 1;
}

int DecodeDynamicBlock() {
  uint32_t hlit, hdist, hclen;
  if (!Take(5, &hlit) || !Take(5, &hdist) || !Take(4, &hclen)) return 1;
  hlit += 257;
  hdist += 1;
  if (hlit > 286 || hdist > 30) return 1;
  uint16_t lengths[316];
  int result = ReadCodeLengths(hclen, lengths, hlit + hdist);
  if (result != 0) return result;
  HuffEntry* literals;
  uint16_t literal_bits = LITERAL_LOOKUP_BITS;
  result = BuildHuffTable(lengths, static_cast<uint16_t>(hlit), 257, kLengthBases, kLengthExtras,
                          &literals, &literal_bits);
  if (result != 0) {
    if (result == 1) FreeHuffTable(literals);
    return result;
  }
  HuffEntry* distances;
  uint16_t distance_bits = DISTANCE_LOOKUP_BITS;
  result = BuildHuffTable(lengths + hlit, static_cast<uint16_t>(hdist), 0, kDistanceBases,
                          kDistanceExtras, &distances, &distance_bits);
  if (result != 0) {
    if (result == 1) FreeHuffTable(distances);
    FreeHuffTable(literals);
    return result;
  }
  return DecodeWithTables(literals, literal_bits, distances, distance_bits);
}

int DecodeBlock(bool* final_block) {
  uint32_t final_flag, type;
  if (!Take(1, &final_flag) || !Take(2, &type)) return 1;
  *final_block = final_flag != 0;
  switch (type) {
    case 0:
      return CopyStoredBlock();
    case 1:
      return DecodeFixedBlock();
    case 2:
      return DecodeDynamicBlock();
    default:
      return 2;
  }
}

}  // namespace reference

int ReferenceInflateStream() {
  sfx.bit_buffer = 0;
  sfx.bit_count = 0;
  sfx.window_pos = 0;
  bool final_block = false;
  while (!final_block) {
    int result = reference::DecodeBlock(&final_block);
    if (result != 0) return result;
  }
  return CopyWindowOut(sfx.window_pos) != 0 ? 1 : 0;
}
