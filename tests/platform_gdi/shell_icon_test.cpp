// ExtractIcon on icon files made by an independent writer (make_icons.py):
// every depth, PNG images, the choice among sizes, and hostile variations.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/gdi.h"
#include "platform/own_windows/gdi/gdi_objects.h"
#include "platform/shell.h"
#include "surface_fixture.h"

namespace {

using namespace plat;

uint32_t PaletteColor(int i) {
  return (((i * 37) & 255u) << 16) | (((i * 91) & 255u) << 8) | ((i * 13 + 50) & 255u);
}

// The pattern make_icons.py documents, as 0xAARRGGBB.
uint32_t Expected(int bits, int x, int y) {
  if (bits == 32) {
    uint32_t rgb = (((x * 8) & 255u) << 16) | (((y * 8) & 255u) << 8) | ((x * y) & 255u);
    return (static_cast<uint32_t>(((x + y) * 4) & 255) << 24) | rgb;
  }
  if (x < 4 && y < 4) return 0;
  if (bits == 24) {
    return 0xFF000000 | (((x * 8) & 255u) << 16) | (((y * 8) & 255u) << 8) | ((x * y) & 255u);
  }
  return 0xFF000000 | PaletteColor((x + 2 * y) % (1 << bits));
}

std::vector<uint8_t> Icon(const char* name) {
  return gditest::ReadFile(gditest::IconFolder() + "/" + name);
}

// The decoded pixels of the icon in `data`; empty when it does not decode.
const gdi::IconImage* Decode(const std::vector<uint8_t>& data, HICON* handle) {
  *handle = ExtractIconFromMemory(data.data(), data.size(), 0);
  return *handle > 1 ? gdi::FindIcon(*handle) : nullptr;
}

TEST(ShellIcon, EveryBmpDepthDecodesToItsPattern) {
  for (int bits : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    std::string name = "bits" + std::to_string(bits) + ".ico";
    HICON icon;
    const gdi::IconImage* image = Decode(Icon(name.c_str()), &icon);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 32);
    ASSERT_EQ(image->height, 32);
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (image->argb[y * 32 + x] != Expected(bits, x, y) && wrong++ < 3) {
          ADD_FAILURE() << std::hex << "at " << x << "," << y << ": " << image->argb[y * 32 + x]
                        << " want " << Expected(bits, x, y);
        }
      }
    }
    EXPECT_TRUE(DestroyIconImage(icon));
  }
}

TEST(ShellIcon, PngImageDecodesThroughLibpng) {
  HICON icon;
  const gdi::IconImage* image = Decode(Icon("png.ico"), &icon);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->width, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint32_t want = (static_cast<uint32_t>((x * 16) | 15) << 24) |
                      (static_cast<uint32_t>(x * 16) << 16) | (static_cast<uint32_t>(y * 16) << 8) |
                      128;
      ASSERT_EQ(image->argb[y * 16 + x], want) << x << "," << y;
    }
  }
  DestroyIconImage(icon);
}

TEST(ShellIcon, TheNearestTo32PixelsIsChosen) {
  HICON icon;
  const gdi::IconImage* image = Decode(Icon("sizes.ico"), &icon);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 32);
  EXPECT_EQ(image->argb[5 * 32 + 7], Expected(4, 7, 5));
  DestroyIconImage(icon);
}

TEST(ShellIcon, ExtractIconReadsTheFileAndCountsIndexes) {
  std::string path = gditest::IconFolder() + "/bits4.ico";
  HICON icon = ExtractIcon(0, path.c_str(), 0);
  ASSERT_GT(icon, 1);
  EXPECT_TRUE(IconSize(icon, nullptr, nullptr));
  DestroyIconImage(icon);
  EXPECT_EQ(ExtractIcon(0, path.c_str(), 1), 0);  // one icon in an icon file
  EXPECT_EQ(ExtractIcon(0, (gditest::IconFolder() + "/missing.ico").c_str(), 0), 1);
  // An icon file followed by unrelated bytes, as the start-up writes it.
  auto padded = Icon("bits4.ico");
  padded.resize(3414, 0);
  icon = ExtractIconFromMemory(padded.data(), padded.size(), 0);
  EXPECT_GT(icon, 1);
  DestroyIconImage(icon);
}

struct Hostile {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> change;
};

TEST(ShellIcon, DamagedFilesAreRefusedWithoutOverruns) {
  // bits4.ico: directory at 0, its one entry at 6, BITMAPINFOHEADER at 22.
  const Hostile cases[] = {
      {"empty", [](auto& d) { d.clear(); }},
      {"text",
       [](auto& d) {
         d.assign({'M', 'Z', 'x', 'x', 'x', 'x', 'x', 'x'});
       }},
      {"cursor type", [](auto& d) { d[2] = 2; }},
      {"reserved set", [](auto& d) { d[0] = 1; }},
      {"more entries than bytes", [](auto& d) { PutLe16(&d[4], 60000); }},
      {"offset past the end", [](auto& d) { PutLe32(&d[6 + 12], 0xFFFFFFF0u); }},
      {"size past the end", [](auto& d) { PutLe32(&d[6 + 8], 0xFFFFFFFFu); }},
      {"truncated image", [](auto& d) { d.resize(d.size() - 200); }},
      {"header size huge", [](auto& d) { PutLe32(&d[22], 0x7FFFFFFF); }},
      {"width 0", [](auto& d) { PutLe32(&d[22 + 4], 0); }},
      {"width huge", [](auto& d) { PutLe32(&d[22 + 4], 100000); }},
      {"negative height", [](auto& d) { PutLe32(&d[22 + 8], static_cast<uint32_t>(-64)); }},
      {"height huge", [](auto& d) { PutLe32(&d[22 + 8], 0x7FFFFFFE); }},
      {"2 bits", [](auto& d) { PutLe16(&d[22 + 14], 2); }},
      {"compressed", [](auto& d) { PutLe32(&d[22 + 16], 1); }},
      {"palette too big", [](auto& d) { PutLe32(&d[22 + 32], 17); }},
  };
  auto good = Icon("bits4.ico");
  ASSERT_EQ(good.size(), 766u);
  int before = gdi::LiveObjects();
  for (const Hostile& c : cases) {
    std::vector<uint8_t> d = good;
    c.change(d);
    // Exact-size copies so that ASan sees any read past the end.
    std::vector<uint8_t> exact(d.begin(), d.end());
    HICON icon = ExtractIconFromMemory(exact.empty() ? nullptr : exact.data(), exact.size(), 0);
    EXPECT_EQ(icon, 1) << c.what;
  }
  EXPECT_EQ(gdi::LiveObjects(), before);

  // A PNG image wider than an icon may be, and one cut short.
  auto wide = Icon("png_wide.ico");
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(ExtractIconFromMemory(wide.data(), wide.size(), 0), 1);
  auto png = Icon("png.ico");
  std::vector<uint8_t> cut(png.begin(), png.end() - 30);
  PutLe32(&cut[6 + 8], static_cast<uint32_t>(cut.size() - 22));
  EXPECT_EQ(ExtractIconFromMemory(cut.data(), cut.size(), 0), 1);
  // A directory with no entries holds no icon of index 0.
  std::vector<uint8_t> none = {0, 0, 1, 0, 0, 0};
  EXPECT_EQ(ExtractIconFromMemory(none.data(), none.size(), 0), 0);
}

TEST(ShellIcon, CorruptBestImageFallsBackToAnother) {
  auto d = Icon("sizes.ico");
  // Entry 1 is the 32x32 image; spoil its bit count.
  size_t offset = GetLe32(&d[6 + 16 + 12]);
  PutLe16(&d[offset + 14], 3);
  HICON icon;
  const gdi::IconImage* image = Decode(d, &icon);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 48);  // nearest of the rest, the larger first
  DestroyIconImage(icon);
}

}  // namespace
