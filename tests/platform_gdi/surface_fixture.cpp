// Test surfaces, DCs over them and the icon files the tests read.
#include "surface_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_folder.h"

namespace gditest {

TestSurface::TestSurface(int width, int height, uint32_t fill)
    : pixels_(static_cast<size_t>(width) * height, fill) {
  surface_.pixels = pixels_.data();
  surface_.width = width;
  surface_.height = height;
}

void TestSurface::Fill(uint32_t pixel) {
  std::fill(pixels_.begin(), pixels_.end(), pixel);
}

Ink TestSurface::Find(const std::function<bool(uint32_t)>& is_ink) const {
  Ink ink;
  for (int y = 0; y < surface_.height; ++y) {
    for (int x = 0; x < surface_.width; ++x) {
      if (!is_ink(At(x, y))) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      ++ink.count;
    }
  }
  return ink;
}

ScopedDC::ScopedDC(TestSurface& s, int origin_x, int origin_y)
    : ScopedDC(s, origin_x, origin_y,
               plat::RECT{0, 0, static_cast<int16_t>(s.surface().width),
                          static_cast<int16_t>(s.surface().height)}) {}

ScopedDC::ScopedDC(TestSurface& s, int origin_x, int origin_y, const plat::RECT& clip)
    : dc_(plat::CreateSurfaceDC(&s.surface(), origin_x, origin_y, clip)) {}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int status = pclose(p);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

namespace {

// A folder of this process's own, since CTest runs the tests side by side.
struct IconDir {
  testsupport::TempFolder folder{"sfx-gdi-icons"};
  std::string path = folder.str();
  IconDir() { RunCommand("python3 " SFX_GDI_TEST_DIR "/make_icons.py '" + path + "'"); }
};

}  // namespace

const std::string& IconFolder() {
  static const IconDir dir;
  return dir.path;
}

// Text and device contexts must not depend on a display the machine may have:
// the headless display draws as a real one does and needs no server.
class BatchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { setenv("SFX_UI", "headless", 1); }
};
const auto* const kBatch = ::testing::AddGlobalTestEnvironment(new BatchEnvironment);

}  // namespace gditest
