// Lines are laid out either shaped, run by run, or glyph after glyph.  Only
// lines with characters whose look depends on their neighbours are shaped, so
// that every other line is drawn exactly as the font's glyphs put side by side.
#include "platform/own_windows/gdi/fonts_line.h"

#include <algorithm>
#include <optional>

#include "platform/own_windows/gdi/fonts_bidi.h"
#include "platform/own_windows/gdi/fonts_shape.h"

namespace PLAT_WINDOWS_NS::gdi {
namespace {

// Right-to-left scripts, combining marks, the scripts of South and South-East
// Asia (Devanagari to Myanmar, Khmer, Balinese and their kin), Hangul jamo and
// the joiners.
bool NeedsShaping(uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x109F) ||
         (c >= 0x1100 && c <= 0x11FF) || (c >= 0x1780 && c <= 0x17FF) ||
         (c >= 0x1A00 && c <= 0x1BFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x200C && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xA800 && c <= 0xA9FF) || (c >= 0xAA00 && c <= 0xAAFF) ||
         (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE20 && c <= 0xFE2F) ||
         (c >= 0xFE70 && c <= 0xFEFC) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x11000 && c <= 0x11FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// A stretch of one script inside a run of one direction.
struct ScriptRun {
  size_t start = 0;
  size_t count = 0;
  uint32_t script = hb::HB_SCRIPT_COMMON;
};

// The bidi run split where the script changes; spaces, digits and marks go
// with the script before them (at the start: the one after them).
std::vector<ScriptRun> ScriptRuns(const std::vector<uint32_t>& line, const BidiRun& run) {
  std::vector<ScriptRun> runs;
  for (size_t i = run.start; i < run.start + run.count; ++i) {
    uint32_t script = ScriptOf(line[i]);
    bool joins = !runs.empty() && (TakesNeighboursScript(script) || script == runs.back().script ||
                                   TakesNeighboursScript(runs.back().script));
    if (!joins) {
      runs.push_back({i, 0, script});
    } else if (TakesNeighboursScript(runs.back().script)) {
      runs.back().script = script;
    }
    ++runs.back().count;
  }
  return runs;
}

std::optional<LaidOutLine> Shaped(Font& font, const std::vector<uint32_t>& logical) {
  std::optional<std::vector<BidiRun>> bidi = VisualRuns(logical);
  if (!bidi) return std::nullopt;
  LaidOutLine line;
  long pen = 0;
  for (const BidiRun& run : *bidi) {
    std::vector<ScriptRun> scripts = ScriptRuns(logical, run);
    // A right-to-left run's last characters are drawn leftmost.
    if (run.rtl) std::reverse(scripts.begin(), scripts.end());
    for (const ScriptRun& s : scripts) {
      if (!font.ShapeRun(logical, s.start, s.count, run.rtl, s.script, &line.glyphs, &pen)) {
        return std::nullopt;
      }
    }
  }
  line.width = static_cast<int>((pen + 32) >> 6);
  return line;
}

LaidOutLine GlyphByGlyph(Font& font, const std::vector<uint32_t>& logical, const int16_t* dx,
                         size_t bytes) {
  std::vector<uint32_t> cps = VisualOrder(logical);
  if (cps.size() != bytes || cps != logical) dx = nullptr;
  LaidOutLine line;
  line.glyphs.reserve(cps.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    const Glyph& g = font.GlyphOf(cps[i]);
    line.glyphs.push_back({&g, line.width, 0});
    line.width += dx ? dx[i] : g.advance;
  }
  return line;
}

}  // namespace

LaidOutLine LayOutLine(Font& font, const std::vector<uint32_t>& logical, const int16_t* dx,
                       size_t bytes) {
  if (!font.Builtin() && std::any_of(logical.begin(), logical.end(), NeedsShaping)) {
    if (std::optional<LaidOutLine> shaped = Shaped(font, logical)) return *std::move(shaped);
  }
  return GlyphByGlyph(font, logical, dx, bytes);
}

}  // namespace PLAT_WINDOWS_NS::gdi
