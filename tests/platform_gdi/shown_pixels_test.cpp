// The copy of what the server shows: which presents change anything, and the
// box of pixels that a frame then sends.
#include "platform/posix/display/shown_pixels.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "surface_fixture.h"

namespace {

using plat::PixelBox;
using plat::ShownPixels;

// Checks how presents compare a surface with the kept copy and gather differences into one pending
// box, which a frame then takes. Each test first presents a whole surface and takes that box,
// since a new copy counts everything as changed. Later boxes then hold only what the test itself
// caused.
struct Change {
  int x, y;
  uint32_t pixel;
};

// The part is an origin with a size, but the box is two corners, the second exclusive: one pixel
// at 7,5 gives 7,5,8,6. An empty box stands for nothing to send.
struct PresentCase {
  const char* name;
  std::vector<Change> changes;  // made after a first present of the whole surface
  int x, y, w, h;               // the part presented then
  bool changed;
  PixelBox box;
};

// The box spans all changes in the part: pixels 3,2 and 20,9 give 3,2,21,10, unchanged pixels
// between them included.
TEST(ShownPixels, APresentSendsTheBoxOfWhatChangedWithinItsPart) {
  const PresentCase cases[] = {
      {"nothing changed", {}, 0, 0, 40, 30, false, {}},
      {"one pixel", {{7, 5, 0x123456}}, 0, 0, 40, 30, true, {7, 5, 8, 6}},
      {"two rows apart", {{3, 2, 1}, {20, 9, 1}}, 0, 0, 40, 30, true, {3, 2, 21, 10}},
      {"a change outside the part waits", {{30, 20, 1}}, 0, 0, 10, 10, false, {}},
      {"the part cut to the surface", {{39, 29, 1}}, 30, 20, 100, 100, true, {39, 29, 40, 30}},
      {"a part wholly outside", {{0, 0, 1}}, 50, 50, 10, 10, false, {}},
      {"a pixel set to what it was", {{4, 4, 0xFFFFFF}}, 0, 0, 40, 30, false, {}},
  };
  for (const PresentCase& c : cases) {
    SCOPED_TRACE(c.name);
    gditest::TestSurface s(40, 30, 0xFFFFFF);
    ShownPixels shown;
    ASSERT_TRUE(plat::TakeChangedPixels(shown, s.surface(), 0, 0, 40, 30));
    PixelBox first = plat::TakePendingPixels(shown);
    EXPECT_EQ(std::make_pair(first.x1, first.y1), std::make_pair(40, 30));
    // Writes straight into rows of 40 pixels, so only the comparison at the next present can
    // notice a change.
    for (const Change& ch : c.changes) s.surface().pixels[ch.y * 40 + ch.x] = ch.pixel;
    EXPECT_EQ(plat::TakeChangedPixels(shown, s.surface(), c.x, c.y, c.w, c.h), c.changed);
    PixelBox box = plat::TakePendingPixels(shown);
    EXPECT_EQ(box.Empty(), c.box.Empty());
    if (!c.box.Empty()) {
      EXPECT_EQ(std::vector<int>({box.x0, box.y0, box.x1, box.y1}),
                std::vector<int>({c.box.x0, c.box.y0, c.box.x1, c.box.y1}));
    }
    EXPECT_TRUE(plat::TakePendingPixels(shown).Empty()) << "taking the box clears it";
  }
}

TEST(ShownPixels, PresentsBeforeAFrameJoinAndLostPartsGoAgain) {
  gditest::TestSurface s(40, 30, 0);
  ShownPixels shown;
  plat::TakeChangedPixels(shown, s.surface(), 0, 0, 40, 30);
  // Without this take, the joined box below would still cover the whole surface.
  plat::TakePendingPixels(shown);
  s.surface().pixels[1 * 40 + 2] = 9;
  plat::TakeChangedPixels(shown, s.surface(), 0, 0, 40, 30);
  s.surface().pixels[8 * 40 + 30] = 9;
  // Only 30,8 differs by now, as the copy already has 2,1 from the present before; the box still
  // grows to hold both.
  plat::TakeChangedPixels(shown, s.surface(), 0, 0, 40, 30);
  PixelBox joined = plat::TakePendingPixels(shown);
  EXPECT_EQ(std::vector<int>({joined.x0, joined.y0, joined.x1, joined.y1}),
            std::vector<int>({2, 1, 31, 9}));
  // What the server lost is sent again although nothing changed here.
  plat::MarkPixelsLost(shown, 10, 10, 5, 100);
  // Rows 10 to 110 are cut to the surface's height of 30.
  PixelBox lost = plat::TakePendingPixels(shown);
  EXPECT_EQ(std::vector<int>({lost.x0, lost.y0, lost.x1, lost.y1}),
            std::vector<int>({10, 10, 15, 30}));
  EXPECT_EQ(shown.pixels[8 * 40 + 30], 9u);
}

// Both surfaces are all zero, so the size alone must make the second one count as changed.
TEST(ShownPixels, ASurfaceOfANewSizeIsNewThroughout) {
  gditest::TestSurface small(20, 10, 0);
  gditest::TestSurface large(30, 15, 0);
  ShownPixels shown;
  plat::TakeChangedPixels(shown, small.surface(), 0, 0, 20, 10);
  plat::TakePendingPixels(shown);
  EXPECT_TRUE(plat::TakeChangedPixels(shown, large.surface(), 0, 0, 30, 15));
  PixelBox box = plat::TakePendingPixels(shown);
  EXPECT_EQ(std::vector<int>({box.x0, box.y0, box.x1, box.y1}), std::vector<int>({0, 0, 30, 15}));
}

}  // namespace
