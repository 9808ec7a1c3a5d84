// Decoding of the strings handed to the text calls.
#include "platform/own_windows/gdi/fonts_decode.h"

#include "platform/printable_text.h"

namespace PLAT_WINDOWS_NS::gdi {
namespace {

// Windows-1252's 0x80..0x9F; the five unassigned bytes map to U+FFFD.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

bool DecodeUtf8(const uint8_t* p, size_t count, std::vector<uint32_t>* out) {
  for (size_t i = 0; i < count;) {
    uint32_t cp;
    size_t n = plat::Utf8Sequence(p + i, count - i, &cp);
    if (n == 0) return false;
    out->push_back(cp);
    i += n;
  }
  return true;
}

}  // namespace

std::vector<uint32_t> DecodeText(const char* text, size_t count) {
  std::vector<uint32_t> out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  out.reserve(count);
  if (DecodeUtf8(p, count, &out)) return out;
  out.clear();
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = p[i];
    out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
  }
  return out;
}

std::string TextAsUtf8(const std::string& text) {
  std::string out;
  for (uint32_t c : DecodeText(text.data(), text.size())) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static constexpr uint8_t kLead[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[extra] | (c >> (6 * extra)));
    for (int shift = 6 * (extra - 1); shift >= 0; shift -= 6)
      out += static_cast<char>(0x80 | ((c >> shift) & 0x3F));
  }
  return out;
}

}  // namespace PLAT_WINDOWS_NS::gdi
