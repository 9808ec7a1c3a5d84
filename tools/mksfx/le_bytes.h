// Little-endian field access for the formats the tool reads and writes.  The
// tool keeps its own copy rather than pulling in the stub's platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mksfx {

using Bytes = std::vector<uint8_t>;

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) {
  return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}
inline void SetLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void SetLe32(uint8_t* p, uint32_t v) {
  SetLe16(p, static_cast<uint16_t>(v));
  SetLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void SetLe64(uint8_t* p, uint64_t v) {
  SetLe32(p, static_cast<uint32_t>(v));
  SetLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Appending writers, for building records field by field.
inline void PutLe16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(Bytes& out, uint32_t v) {
  PutLe16(out, static_cast<uint16_t>(v));
  PutLe16(out, static_cast<uint16_t>(v >> 16));
}
inline void PutBytes(Bytes& out, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

}  // namespace mksfx
