// What the last opaque, clipped text draws left on their surfaces, so that the
// same draw again paints only what it would change.  Such a draw fills its
// rectangle and inks the text inside it, so each of its pixels depends only on
// the look (place, font, colours, characters) and where the pixel lies: where
// the surface still holds exactly the pixels the look left there, drawing
// them again changes nothing.  The progress bar repaints its whole rectangle
// with the same text at every step and moves its boundary a pixel at most.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display.h"
#include "platform/own_windows/gdi/fonts_face.h"

namespace PLAT_WINDOWS_NS::gdi {

// Everything an opaque, clipped draw's pixels depend on besides its rectangle.
struct TextLook {
  const Surface* surface = nullptr;
  int left = 0;      // the pen's start, surface coordinates
  int baseline = 0;  // surface coordinates
  std::shared_ptr<Font> font;
  uint32_t ink = 0;         // the text's pixel
  uint32_t background = 0;  // the rectangle's pixel
  std::vector<uint32_t> characters;
};

// The part of `area` (surface coordinates) that a draw of `look` must paint:
// `area` less what still shows the pixels this look left there, as one
// rectangle (empty when nothing needs painting).
RECT TextAreaToPaint(const TextLook& look, const RECT& area);

// `area` of the surface now shows `look`, all of it just painted.
void KeepTextArea(const TextLook& look, const RECT& area);

}  // namespace PLAT_WINDOWS_NS::gdi
