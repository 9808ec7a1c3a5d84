// HuffTable: the decoder's lookup tables, built per block from code lengths.
// A table of 2^j HuffEntry is indexed by the next j bits of the bit buffer;
// codes longer than a table's bits continue in linked subtables.  One build's
// tables share one block: a chain header, the root, then every subtable.
#pragma once

#include <cstdint>

// What an entry is.  0 to 13: a length or distance symbol with that many extra
// bits; 17 to 32: a link to a subtable of op - 16 index bits.
inline constexpr uint8_t OP_END_OF_BLOCK = 15;
inline constexpr uint8_t OP_LITERAL = 16;
inline constexpr uint8_t OP_INVALID = 99;

// Requested root lookup bits; BuildHuffTable adjusts them to the code.
inline constexpr uint16_t LITERAL_LOOKUP_BITS = 9;
inline constexpr uint16_t DISTANCE_LOOKUP_BITS = 6;
inline constexpr uint16_t FIXED_LITERAL_LOOKUP_BITS = 7;
inline constexpr uint16_t FIXED_DISTANCE_LOOKUP_BITS = 5;
inline constexpr uint16_t CODE_LENGTH_LOOKUP_BITS = 7;

inline constexpr int HUFF_COMPLETE = 0;
inline constexpr int HUFF_INCOMPLETE = 1;
inline constexpr int HUFF_OVERSUBSCRIBED = 2;

// An entry packed in one 32-bit word, so that a lookup is one load and the
// symbol loop takes what it needs with a shift or a mask:
//   bits 0-4   the bits the entry consumes: its own code bits, and for a
//              length or distance symbol its extra bits too (one shift drops
//              both); bit 5 is always 0, so a shift by the whole low byte
//              (taken modulo 64) drops exactly these bits
//   bit 6      HUFF_SPECIAL: the end of the block, a link or an invalid code
//   bit 7      HUFF_LITERAL: a literal (or a code-length symbol)
//   bits 8-15  the code bits (bits) for literals, lengths and distances; the
//              op for the special entries
//   bits 16-31 value; a link's value is where its subtable starts, counted in
//              entries from the root's first entry
// An all-zero word is an entry not yet written.
inline constexpr uint32_t HUFF_SPECIAL = 0x40;
inline constexpr uint32_t HUFF_LITERAL = 0x80;

struct HuffEntry {
  uint32_t word;

  static constexpr HuffEntry Make(uint32_t op, uint32_t bits, uint32_t value) {
    uint32_t low = op == OP_LITERAL ? HUFF_LITERAL | bits << 8 | bits
                   : op <= 13       ? bits << 8 | (bits + op)
                                    : HUFF_SPECIAL | op << 8 | bits;
    return HuffEntry{value << 16 | low};
  }
  constexpr uint32_t op() const {
    if (word & HUFF_LITERAL) return OP_LITERAL;
    if (word & HUFF_SPECIAL) return (word >> 8) & 0xFF;
    return (word & 0x1F) - ((word >> 8) & 0xFF);
  }
  constexpr uint32_t bits() const { return word & HUFF_SPECIAL ? word & 0x1F : (word >> 8) & 0xFF; }
  constexpr uint32_t value() const { return word >> 16; }
  // The bits a lookup drops at once: the code's own and any extra bits.
  constexpr uint32_t consumed() const { return word & 0x1F; }
};
static_assert(sizeof(HuffEntry) == 4);

// The entry a link leads to for the `index` bits that follow the link's own.
inline const HuffEntry& LinkedEntry(const HuffEntry* root, const HuffEntry& link, uint32_t index) {
  return root[link.value() + index];
}

// Base values and extra bits of the length symbols 257..287 (286 and 287
// decode as OP_INVALID) and of the distance codes 0..29.
extern const uint16_t kLengthBases[31];
extern const uint8_t kLengthExtras[31];
extern const uint16_t kDistanceBases[30];
extern const uint8_t kDistanceExtras[30];
// The order in which a dynamic block stores the code-length code's lengths.
extern const uint8_t kCodeLengthOrder[19];
// 2^n - 1 for n from 0 to 16.
extern const uint16_t kLowBitMasks[17];

// Builds the tables of the code given by `lengths` of n symbols (symbols below
// s are literals, the end-of-block symbol or code-length symbols; the others
// take bases/extras from s on).  *lookup_bits is the request on entry and the
// root table's bits on return.  Returns HUFF_COMPLETE, HUFF_INCOMPLETE (dummy
// codes were added; a single one-bit code counts as complete) or
// HUFF_OVERSUBSCRIBED (nothing allocated).  *root is nullptr for a code with
// no lengths, and for an incomplete code whose tables would not fit one local
// block (no caller accepts such a code).  When the tables cannot be allocated
// the failure goes out through ReportOutOfMemory and the build does not return.
int BuildHuffTable(const uint16_t* lengths, uint16_t n, uint16_t s, const uint16_t* bases,
                   const uint8_t* extras, HuffEntry** root, uint16_t* lookup_bits);
// Releases the tables of one build, from its root; nullptr does nothing.
void FreeHuffTable(HuffEntry* root);
