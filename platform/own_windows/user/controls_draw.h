// Drawing helpers of the predefined controls and the message box: text with a
// '&' mnemonic, frames in the flat and the chiselled 3-D look, the focus
// rectangle, the face colours.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/windows_namespace.h"

namespace PLAT_WINDOWS_NS::controls {

void Fill(HDC dc, const RECT& r, COLORREF color);
// A rectangle's outline, one pixel wide, inside r.
void Frame(HDC dc, const RECT& r, COLORREF color);
// Raised (or, pressed, sunken) bevel one pixel wide inside r.
void Bevel(HDC dc, const RECT& r, COLORREF light, COLORREF dark);
// The dotted focus rectangle.
void FocusRect(HDC dc, const RECT& r);

// The text without its '&' marks and the index of the underlined letter (-1).
std::string StripMnemonic(const std::string& text, int* underline);
// Draws text with the mnemonic's letter underlined; (x, y) is the top left.
// Without `prefix` (SS_NOPREFIX, a message box's text) every '&' is shown.
void PrefixedText(HDC dc, int x, int y, const std::string& text, COLORREF color,
                  bool prefix = true);
// Width and height of the text as PrefixedText draws it.
void PrefixedExtent(HDC dc, const std::string& text, int* width, int* height, bool prefix = true);

// The text broken into lines: at CR LF or LF, and between words where a line
// would pass `width` pixels (a word longer than the line is cut); tabs are
// expanded to the next stop of every eighth character.
std::vector<std::string> WrapLines(HDC dc, const std::string& text, int width, bool prefix = true);
int LineHeight(HDC dc);

// The display's DPI (96 without a display): what the controls' and boxes'
// sizes in pixels, given for 96, grow with.
int DisplayDpi();

// The background of a dialog and its statics: grey with the 3-D look, else white.
COLORREF DialogFace();

}  // namespace PLAT_WINDOWS_NS::controls
