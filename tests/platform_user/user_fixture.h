// Shared pieces of the window-system tests: the program's dialog template built
// from its table, a template block, a clock the tests move, recording window
// and dialog procedures, and a fixture that starts each test on a fresh display.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/headless.h"
#include "platform/testing/test_host.h"
#include "platform/types.h"
#include "platform/user.h"

namespace usertest {

// Little-endian template writer.
class Bytes {
 public:
  Bytes& U8(uint8_t v);
  Bytes& U16(uint16_t v);
  Bytes& U32(uint32_t v);
  Bytes& Str(const std::string& s);  // with its NUL
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

struct ItemSpec {
  int16_t x, y, w, h;
  uint16_t id;
  uint32_t style;
  uint8_t class_code;  // 0: class_name is written as a string
  std::string class_name;
  bool icon_ordinal;  // text is 0xFF + ordinal
  uint16_t ordinal;
  std::string text;
};

// The program's 176-byte dialog: header, font and seven controls.
std::vector<uint8_t> MainDialogTemplate();
std::vector<ItemSpec> MainDialogItems();
std::vector<uint8_t> BuildTemplate(uint32_t style, int16_t x, int16_t y, int16_t w, int16_t h,
                                   const std::vector<ItemSpec>& items,
                                   const std::string& caption = "");

// A zero-filled 1024-byte moveable block holding `bytes`, as the program makes it.
plat::HGLOBAL TemplateBlock(const std::vector<uint8_t>& bytes);

// The clock the tests move (plat::SetTickCountForTest).
void UseFakeClock();
void AdvanceClock(plat::DWORD ms);

struct Seen {
  plat::HWND hwnd;
  plat::UINT message;
  plat::WPARAM wParam;
  plat::LPARAM lParam;
};

// A window class "UserTestWindow" whose procedure records every message and
// passes it on to DefWindowProc (unless `on_message` says it was handled), and a
// stand-in "Meter" class for the template's class name.
void RegisterTestClasses();
extern std::vector<Seen> g_window_log;
extern std::function<bool(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM)> g_on_message;
plat::HWND CreateTestWindow(int x, int y, int w, int h, plat::DWORD style = plat::WS_POPUP,
                            plat::HWND parent = 0, plat::WORD id = 0);

// A dialog procedure that records; `g_on_dialog` decides (return its result).
// Without it: WM_INITDIALOG returns 1 and the first WM_COMMAND ends the dialog
// with its id.
extern std::vector<Seen> g_dialog_log;
extern std::function<plat::BOOL(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM)> g_on_dialog;
plat::BOOL RecordingDialogProc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                               plat::LPARAM lParam);
std::vector<plat::WPARAM> CommandsSeen();

// Each test starts with no windows, an empty queue and the display `mode`.
class UserTest : public ::testing::Test {
 protected:
  explicit UserTest(const char* mode = "headless") : mode_(mode) {}
  void SetUp() override;
  void TearDown() override;

 private:
  const char* mode_;
};

class BatchTest : public UserTest {
 protected:
  BatchTest() : UserTest("batch") {}
};

// Pixels of a window as presented, in the window's own client coordinates.
uint32_t PixelOf(plat::HWND window, int x, int y);
// How many pixels of the window's client area have the colour.
int CountColor(plat::HWND window, uint32_t rgb);
// Pumps the queue until it is empty (paints included).
void Pump();

}  // namespace usertest
