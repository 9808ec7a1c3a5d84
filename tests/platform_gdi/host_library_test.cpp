// Without the display, font and image libraries (hidden by the test-only
// setting) the program still draws text with its built-in font, refuses PNG
// icons cleanly, and has no X11 display.  Run in a fresh process each, since
// the libraries are loaded once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/own_windows/gdi/fonts_face.h"
#include "platform/own_windows/gdi/gdi_host_library.h"
#include "platform/shell.h"
#include "surface_fixture.h"

namespace {

using namespace plat;

class HostLibraries : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { unsetenv("SFX_TEST_NO_DISPLAY_LIBS"); }
};

TEST_F(HostLibraries, PresentUnlessHidden) {
  EXPECT_NE(OpenHostLibrary("libfreetype.so.6"), nullptr);
  setenv("SFX_TEST_NO_DISPLAY_LIBS", "1", 1);
  EXPECT_EQ(OpenHostLibrary("libfreetype.so.6"), nullptr);
  EXPECT_EQ(OpenHostLibrary("libX11.so.6"), nullptr);
  setenv("SFX_TEST_NO_DISPLAY_LIBS", "0", 1);
  EXPECT_NE(OpenHostLibrary("libX11.so.6"), nullptr);
  // A list hides the libraries it names, and only those.
  setenv("SFX_TEST_NO_DISPLAY_LIBS", "libharfbuzz.so.0,libpng16.so.16", 1);
  EXPECT_EQ(OpenHostLibrary("libharfbuzz.so.0"), nullptr);
  EXPECT_EQ(OpenHostLibrary("libpng16.so.16"), nullptr);
  EXPECT_NE(OpenHostLibrary("libfreetype.so.6"), nullptr);
}

// Exits 0 when everything the child checks holds; the failing check's number
// otherwise.
int CheckWithoutLibraries() {
  setenv("DISPLAY", ":71", 1);
  if (OpenX11Display() != nullptr) return 2;
  LOGFONT lf{};
  lf.lfHeight = -8;
  std::strcpy(lf.lfFaceName, "Helv");
  if (!gdi::OpenFont(lf)->Builtin()) return 3;
  // The built-in font draws text in the text colour.
  gditest::TestSurface s(60, 20);
  HDC dc = CreateSurfaceDC(&s.surface(), 0, 0, RECT{0, 0, 60, 20});
  HFONT font = CreateFontIndirect(&lf);
  SelectObject(dc, font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  if (tm.tmHeight != 12 || LOWORD(GetTextExtent(dc, "Setup", 5)) != 30) return 4;
  SetTextColor(dc, RGB(0, 0, 255));
  TextOut(dc, 2, 2, "Setup \xAE", 7);
  if (s.Find([](uint32_t p) { return p == 0x0000FF; }).count < 20) return 5;
  DeleteDC(dc);
  DeleteObject(font);
  // BMP icons still decode; PNG icons are refused.
  auto bmp = gditest::ReadFile(gditest::IconFolder() + "/bits8.ico");
  auto png = gditest::ReadFile(gditest::IconFolder() + "/png.ico");
  if (ExtractIconFromMemory(bmp.data(), bmp.size(), 0) <= 1) return 6;
  if (ExtractIconFromMemory(png.data(), png.size(), 0) != 1) return 7;
  return 0;
}

TEST_F(HostLibraries, EverythingWorksWithoutThem) {
  setenv("SFX_TEST_NO_DISPLAY_LIBS", "1", 1);
  EXPECT_EXIT(std::exit(CheckWithoutLibraries()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
