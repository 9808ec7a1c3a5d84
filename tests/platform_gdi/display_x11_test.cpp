// The X11 display against a real server (Xvfb): windows, presenting a
// surface and only what changed of it, exposures, input injected with
// xdotool, the close request, the wait with a timeout, and a server that goes
// away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/user.h"
#include "surface_fixture.h"
#include "x11_probe.h"

namespace {

using namespace plat;

// Starts an X server for each test, opens the display on it and checks the result from outside, by
// reading root window pixels and injecting input. Tests create a window through ShowWindow, which
// returns once the window's exposure has arrived, then present a surface, let WaitForInput send it
// and read the screen. Events come from one queue: WaitFor drops those of other kinds, so a test
// must wait for events in the order they arrive.
class X11DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "Xvfb could not be started";
    // OpenX11Display takes no argument and finds its server through DISPLAY, so this has to come
    // first.
    setenv("DISPLAY", server_.name().c_str(), 1);
    display_ = OpenX11Display();
    ASSERT_NE(display_, nullptr);
  }

  // The next event of `kind`, passing over others; kNone when none came in time.
  DisplayEvent WaitFor(DisplayEventKind kind, int timeout_ms = 5000) {
    // The deadline is looked at between waits of up to 100 ms, so a timeout can run over by about
    // that much.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    DisplayEvent e;
    while (std::chrono::steady_clock::now() < deadline) {
      if (display_->NextEvent(&e, 100) && e.kind == kind) return e;
    }
    return DisplayEvent{};
  }

  int ShowWindow(const char* title, int x, int y, int w, int h) {
    int id = display_->CreateWindow(x, y, w, h, title, 0);
    EXPECT_GT(id, 0);
    display_->ShowWindow(id, true);
    // Until the window is on the screen, pixels read or clicks sent at its place would miss it.
    EXPECT_EQ(WaitFor(DisplayEventKind::kExpose).window, id);
    return id;
  }

  // Changed pixels go out with the next frame, at the latest when the
  // program waits for input.
  void WaitForInput() {
    // An event that arrives here is thrown away, so this must not stand between an action and the
    // WaitFor meant to see its event.
    DisplayEvent e;
    display_->NextEvent(&e, 20);
  }

  uint32_t PixelAt(int x, int y) {
    // Lies outside the 24-bit colours the tests use, so a failed read cannot pass for one of them.
    uint32_t pixel = 0xFFFFFFFF;
    EXPECT_TRUE(gditest::RootPixel(server_.name(), x, y, &pixel));
    return pixel;
  }

  void Xdotool(const std::string& args) {
    gditest::RunCommand("DISPLAY=" + server_.name() + " xdotool " + args);
  }

  // Declared before display_ and therefore destroyed after it: the connection closes while the
  // server still runs.
  gditest::Xvfb server_;
  std::unique_ptr<Display> display_;
};

TEST_F(X11DisplayTest, PresentedPixelsReachTheScreen) {
  EXPECT_STREQ(display_->Name(), "x11");
  EXPECT_EQ(display_->ScreenWidth(), 1024);
  EXPECT_EQ(display_->ScreenHeight(), 768);
  EXPECT_EQ(display_->LogPixelsY(), 96);
  int id = ShowWindow("present", 100, 80, 120, 90);
  gditest::TestSurface s(120, 90, 0x3366CC);
  // The square covers x 60 to 69 and y 40 to 49 of the window; with the window at (100, 80),
  // screen point (165, 125) is window point (65, 45), inside it.
  for (int y = 40; y < 50; ++y) {
    for (int x = 60; x < 70; ++x) s.surface().pixels[y * 120 + x] = 0xF0A010;
  }
  display_->Present(id, s.surface(), 0, 0, 120, 90);
  WaitForInput();
  EXPECT_EQ(PixelAt(110, 90), 0x3366CCu);
  EXPECT_EQ(PixelAt(165, 125), 0xF0A010u);
  // Presenting a part changes only that part.
  s.Fill(0x000000);
  // The whole surface is black now, but only screen x 100 to 119 and y 80 to 99 may turn black.
  display_->Present(id, s.surface(), 0, 0, 20, 20);
  WaitForInput();
  EXPECT_EQ(PixelAt(105, 85), 0u);
  EXPECT_EQ(PixelAt(165, 125), 0xF0A010u);
  display_->DestroyWindow(id);
}

// What the server was sent is not sent again: pixels painted over by
// another client stay until the program's own change them, or until the
// server asks for them (an exposure), which the display answers itself.
TEST_F(X11DisplayTest, OnlyChangedPixelsAreSentAndExposuresAreAnswered) {
  int id = ShowWindow("changes", 100, 80, 120, 90);
  gditest::TestSurface s(120, 90, 0x3366CC);
  display_->Present(id, s.surface(), 0, 0, 120, 90);
  WaitForInput();
  ASSERT_EQ(PixelAt(110, 90), 0x3366CCu);

  // With false no exposure follows the painting, so the display has no reason to repair it.
  ASSERT_TRUE(gditest::PaintOver(server_.name(), "changes", 0x00FF00, false));
  display_->Present(id, s.surface(), 0, 0, 120, 90);
  WaitForInput();
  EXPECT_EQ(PixelAt(110, 90), 0x00FF00u) << "unchanged pixels were sent again";

  // Window point (60, 45) is screen point (160, 125). The green left at (110, 90) shows that a
  // changed pixel does not bring the whole rectangle with it.
  s.surface().pixels[45 * 120 + 60] = 0xF0A010;
  display_->Present(id, s.surface(), 0, 0, 120, 90);
  WaitForInput();
  EXPECT_EQ(PixelAt(160, 125), 0xF0A010u);
  EXPECT_EQ(PixelAt(110, 90), 0x00FF00u);

  ASSERT_TRUE(gditest::PaintOver(server_.name(), "changes", 0x00FF00, true));
  // No Present follows: the old colours can return only from what the display kept.
  EXPECT_EQ(WaitFor(DisplayEventKind::kExpose).window, id);
  WaitForInput();
  EXPECT_EQ(PixelAt(110, 90), 0x3366CCu);
  EXPECT_EQ(PixelAt(160, 125), 0xF0A010u);
}

TEST_F(X11DisplayTest, ClicksAndKeysArriveAsEvents) {
  int id = ShowWindow("input", 100, 80, 120, 90);
  Xdotool("mousemove 130 110 click 1");
  DisplayEvent down = WaitFor(DisplayEventKind::kButtonDown);
  EXPECT_EQ(down.window, id);
  EXPECT_EQ(down.button, 1);
  // Event positions count from the window's corner: 130 - 100 and 110 - 80.
  EXPECT_EQ(down.x, 30);
  EXPECT_EQ(down.y, 30);
  EXPECT_EQ(WaitFor(DisplayEventKind::kButtonUp).button, 1);

  struct KeyCase {
    const char* keys;
    uint16_t vkey;
    uint8_t ch;
    bool alt;
  };
  const KeyCase cases[] = {
      {"Tab", VK_TAB, '\t', false},
      {"Return", VK_RETURN, '\r', false},
      {"Escape", VK_ESCAPE, 0x1B, false},
      {"space", VK_SPACE, ' ', false},
      {"a", 'A', 'a', false},
      {"7", '7', '7', false},
      {"alt+s", 'S', 's', true},
      {"alt+F4", VK_F4, 0, true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.keys);
    Xdotool(std::string("key ") + c.keys);
    DisplayEvent key;
    // Alt combinations send a key-down for Alt itself first, which is skipped. A timeout yields
    // another kind, which ends the loop and fails the checks below.
    do {
      key = WaitFor(DisplayEventKind::kKeyDown);
    } while (key.kind == DisplayEventKind::kKeyDown && key.vkey == VK_MENU);
    EXPECT_EQ(key.vkey, c.vkey);
    EXPECT_EQ(key.ch, c.ch);
    EXPECT_EQ(key.alt, c.alt);
  }
}

TEST_F(X11DisplayTest, CloseButtonAndCursors) {
  int id = ShowWindow("closing", 10, 10, 50, 40);
  display_->SetCursor(id, true);
  display_->SetCursor(id, false);
  display_->SetTitle(id, "closing now");
  // The window is looked up by its new title, so this also proves that SetTitle reached the
  // server.
  ASSERT_TRUE(gditest::SendDeleteWindow(server_.name(), "closing now"));
  EXPECT_EQ(WaitFor(DisplayEventKind::kClose).window, id);
}

TEST_F(X11DisplayTest, OwnedWindowAndMove) {
  int owner = ShowWindow("owner", 10, 10, 200, 150);
  int box = display_->CreateWindow(50, 50, 80, 40, "box", owner);
  ASSERT_GT(box, 0);
  EXPECT_NE(box, owner);
  // Moved and resized while still hidden; (330, 315) below is the middle of the new place and lies
  // outside the old one.
  display_->MoveWindow(box, 300, 300, 60, 30);
  display_->ShowWindow(box, true);
  EXPECT_EQ(WaitFor(DisplayEventKind::kExpose).window, box);
  gditest::TestSurface s(60, 30, 0x00FF00);
  display_->Present(box, s.surface(), 0, 0, 60, 30);
  WaitForInput();
  EXPECT_EQ(PixelAt(330, 315), 0x00FF00u);
}

TEST_F(X11DisplayTest, WaitEndsAtTheTimeout) {
  ShowWindow("quiet", 10, 10, 50, 40);
  DisplayEvent e;
  // Empties the queue first, since a leftover event would end the timed wait early.
  while (display_->NextEvent(&e, 50)) {
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(display_->NextEvent(&e, 150));
  // Leaves 10 ms for rounding in the timeout.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
}

TEST_F(X11DisplayTest, LostServerGivesDisconnectNotExit) {
  int id = ShowWindow("doomed", 10, 10, 50, 40);
  // Xlib by default exits the process when its connection breaks, so reaching the next checks is
  // part of the test.
  server_.Kill();
  DisplayEvent e = WaitFor(DisplayEventKind::kDisconnect);
  EXPECT_EQ(e.kind, DisplayEventKind::kDisconnect);
  // Nothing more comes, and every call on the dead connection is harmless.
  EXPECT_FALSE(display_->NextEvent(&e, 10));
  gditest::TestSurface s(50, 40);
  display_->Present(id, s.surface(), 0, 0, 50, 40);
  EXPECT_EQ(display_->CreateWindow(0, 0, 10, 10, "late", 0), 0);
  // Closes the dead connection within the test body rather than at teardown.
  display_.reset();
}

// Needs no fixture, as no server may answer. DISPLAY stays unset afterwards, which does not
// disturb the other tests because SetUp sets it anew.
TEST(X11Display, NoServerGivesNoDisplay) {
  setenv("DISPLAY", ":70.9", 1);
  EXPECT_EQ(OpenX11Display(), nullptr);
  unsetenv("DISPLAY");
  EXPECT_EQ(OpenX11Display(), nullptr);
}

}  // namespace
