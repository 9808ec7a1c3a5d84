// The bidirectional algorithm and Arabic shaping of FriBidi, bound with dlsym
// on first use: its declarations are ours, from its documented interface.
#include "platform/own_windows/gdi/fonts_bidi.h"

#include <algorithm>

#include "platform/display.h"
#include "platform/own_windows/gdi/gdi_host_library.h"

namespace PLAT_WINDOWS_NS::gdi {
namespace {

using FriBidiChar = uint32_t;
using FriBidiStrIndex = int;
using FriBidiParType = uint32_t;
using FriBidiLevel = signed char;
// The paragraph's direction from its first strong character.
constexpr FriBidiParType kFriBidiParOn = 0x00000040;
// What a ligature leaves where the characters it joined stood.
constexpr uint32_t kFriBidiFill = 0xFEFF;

using Log2Vis = FriBidiLevel (*)(const FriBidiChar*, FriBidiStrIndex, FriBidiParType*, FriBidiChar*,
                                 FriBidiStrIndex*, FriBidiStrIndex*, FriBidiLevel*);

// Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic and their
// presentation forms: the characters that make a line need the algorithm.
bool RightToLeft(uint32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFC) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

Log2Vis Bound() {
  static const Log2Vis log2vis = [] {
    Log2Vis f = nullptr;
    BindHostSymbol(OpenHostLibrary("libfribidi.so.0"), "fribidi_log2vis", &f);
    return f;
  }();
  return log2vis;
}

}  // namespace

std::vector<uint32_t> VisualOrder(const std::vector<uint32_t>& logical) {
  // Batch mode draws nothing and must load no display library.
  if (BatchMode() || std::none_of(logical.begin(), logical.end(), RightToLeft)) return logical;
  Log2Vis log2vis = Bound();
  if (log2vis == nullptr) return logical;
  std::vector<FriBidiChar> visual(logical.size());
  FriBidiParType direction = kFriBidiParOn;
  // Reorders and, as its default, shapes Arabic into its presentation forms.
  if (log2vis(logical.data(), static_cast<FriBidiStrIndex>(logical.size()), &direction,
              visual.data(), nullptr, nullptr, nullptr) == 0) {
    return logical;
  }
  std::erase(visual, kFriBidiFill);
  return visual;
}

std::optional<std::vector<BidiRun>> VisualRuns(const std::vector<uint32_t>& logical) {
  if (std::none_of(logical.begin(), logical.end(), RightToLeft)) {
    return std::vector<BidiRun>{{0, logical.size(), false}};
  }
  Log2Vis log2vis = BatchMode() ? nullptr : Bound();
  if (log2vis == nullptr) return std::nullopt;
  const auto n = static_cast<FriBidiStrIndex>(logical.size());
  std::vector<FriBidiChar> visual(logical.size());
  std::vector<FriBidiStrIndex> visual_to_logical(logical.size());
  std::vector<FriBidiLevel> levels(logical.size());
  FriBidiParType direction = kFriBidiParOn;
  // Only the order and the levels are used: the shaper shapes the logical
  // characters, not FriBidi's presentation forms.
  if (log2vis(logical.data(), n, &direction, visual.data(), nullptr, visual_to_logical.data(),
              levels.data()) == 0) {
    return std::nullopt;
  }
  std::vector<BidiRun> runs;
  for (FriBidiStrIndex v = 0; v < n;) {
    FriBidiLevel level = levels[visual_to_logical[v]];
    FriBidiStrIndex end = v;
    FriBidiStrIndex low = n;
    FriBidiStrIndex high = -1;
    for (; end < n && levels[visual_to_logical[end]] == level; ++end) {
      low = std::min(low, visual_to_logical[end]);
      high = std::max(high, visual_to_logical[end]);
    }
    // A run of one level is a stretch of the logical text, turned round or not.
    if (high - low + 1 != end - v) return std::nullopt;
    runs.push_back({static_cast<size_t>(low), static_cast<size_t>(end - v), (level & 1) != 0});
    v = end;
  }
  return runs;
}

}  // namespace PLAT_WINDOWS_NS::gdi
