// Which font a LOGFONT gets: the platform's face names mapped to families
// this system has, FreeType when it can be had, else the built-in font.
#include <strings.h>

#include <cstring>

#include "platform/display.h"
#include "platform/own_windows/gdi/fonts_face.h"

namespace PLAT_WINDOWS_NS::gdi {

std::string FamilyForFace(const char* face_name) {
  // The platform's screen faces have no namesake here; a sans face stands in.
  static const char* const kSansFaces[] = {"MS Sans Serif", "Helv", "MS Shell Dlg", "System", ""};
  std::string face(face_name ? face_name : "");
  for (const char* sans : kSansFaces) {
    if (strcasecmp(face.c_str(), sans) == 0) return "sans-serif";
  }
  return face;
}

std::shared_ptr<Font> OpenFont(const LOGFONT& lf) {
  char face[sizeof(lf.lfFaceName) + 1] = {};
  std::memcpy(face, lf.lfFaceName, sizeof(lf.lfFaceName));
  bool bold = lf.lfWeight >= 600;
  // Batch mode shows nothing, so it must not load font libraries at all: the
  // stub runs there on machines that have none; nor does a display that shows
  // no pixels need them.
  if (BatchMode() || !CurrentDisplay()->ShowsPixels()) return BuiltinFont();
  std::shared_ptr<Font> font = OpenFreeTypeFont(FamilyForFace(face), lf.lfHeight, bold);
  return font ? font : BuiltinFont();
}

}  // namespace PLAT_WINDOWS_NS::gdi
