// The texts drawn on the surfaces, kept by where they were placed, for a
// display that shows text instead of pixels: it reads what a control of the
// program's own drew.
#include <string>
#include <vector>

#include "platform/own_windows/gdi/gdi_objects.h"

namespace PLAT_WINDOWS_NS::gdi {
namespace {

struct DrawnText {
  const Surface* surface = nullptr;
  int x = 0, y = 0;  // the reference point, in surface coordinates
  std::string text;
};

// Enough for every text of a few dialogs; the oldest goes first.
constexpr size_t kKept = 64;

std::vector<DrawnText>& Texts() {
  static std::vector<DrawnText> texts;
  return texts;
}

}  // namespace

void RecordDrawnText(const Surface* surface, int x, int y, const char* text, size_t count) {
  auto& texts = Texts();
  std::erase_if(texts,
                [&](const DrawnText& t) { return t.surface == surface && t.x == x && t.y == y; });
  if (texts.size() >= kKept) texts.erase(texts.begin());
  texts.push_back(DrawnText{surface, x, y, std::string(text, count)});
}

std::string DrawnTextIn(const Surface* surface, const RECT& area) {
  const auto& texts = Texts();
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    if (it->surface == surface && it->x >= area.left && it->x < area.right && it->y >= area.top &&
        it->y < area.bottom) {
      return it->text;
    }
  }
  return std::string();
}

}  // namespace PLAT_WINDOWS_NS::gdi
