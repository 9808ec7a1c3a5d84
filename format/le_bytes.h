// Little-endian reads and writes of the file formats' fields, for the stub and
// the tools alike.  Each takes any byte type (uint8_t, char, volatile bytes of
// the SfxRecord) so that a field is read where it lies, without copies.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename Byte>
concept FormatByte = sizeof(Byte) == 1;

template <FormatByte Byte>
inline constexpr uint16_t GetLe16(const Byte* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}
template <FormatByte Byte>
inline constexpr uint32_t GetLe32(const Byte* p) {
  return static_cast<uint32_t>(GetLe16(p)) | (static_cast<uint32_t>(GetLe16(p + 2)) << 16);
}
template <FormatByte Byte>
inline constexpr uint64_t GetLe64(const Byte* p) {
  return static_cast<uint64_t>(GetLe32(p)) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32);
}

template <FormatByte Byte>
inline constexpr void PutLe16(Byte* p, uint16_t v) {
  p[0] = static_cast<Byte>(v & 0xFF);
  p[1] = static_cast<Byte>(v >> 8);
}
template <FormatByte Byte>
inline constexpr void PutLe32(Byte* p, uint32_t v) {
  PutLe16(p, static_cast<uint16_t>(v));
  PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
template <FormatByte Byte>
inline constexpr void PutLe64(Byte* p, uint64_t v) {
  PutLe32(p, static_cast<uint32_t>(v));
  PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Appending writers, for building records field by field into a byte vector
// or a string.
template <typename Buffer>
inline void AppendLe16(Buffer& out, uint16_t v) {
  using Byte = typename Buffer::value_type;
  out.push_back(static_cast<Byte>(v & 0xFF));
  out.push_back(static_cast<Byte>(v >> 8));
}
template <typename Buffer>
inline void AppendLe32(Buffer& out, uint32_t v) {
  AppendLe16(out, static_cast<uint16_t>(v));
  AppendLe16(out, static_cast<uint16_t>(v >> 16));
}
template <typename Buffer>
inline void AppendLe64(Buffer& out, uint64_t v) {
  AppendLe32(out, static_cast<uint32_t>(v));
  AppendLe32(out, static_cast<uint32_t>(v >> 32));
}
template <typename Buffer>
inline void AppendBytes(Buffer& out, const void* data, size_t n) {
  const auto* p = static_cast<const typename Buffer::value_type*>(data);
  out.insert(out.end(), p, p + n);
}
