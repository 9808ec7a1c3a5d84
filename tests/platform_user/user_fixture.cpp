// Shared pieces of the window-system tests.
#include "user_fixture.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/process.h"
#include "platform/testing/test_host.h"

namespace usertest {

using namespace plat;

// Builds binary dialog templates, provides a clock moved by hand, registers window classes that
// log, and resets shared state around each test. The Bytes writers append to one vector and return
// the object, which lets BuildTemplate chain whole records. The window and dialog procedures log a
// message before they ask the g_on_message or g_on_dialog hook, so handled messages are recorded
// too. Logs, hooks, tick source and display are shared by the whole process, which is why SetUp
// puts them into a known state before each test.
Bytes& Bytes::U8(uint8_t v) {
  data_.push_back(v);
  return *this;
}
Bytes& Bytes::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  return U8(static_cast<uint8_t>(v >> 8));
}
// Low half first, and U16 in turn writes its low byte first, so 0x90C800C4 becomes C4 00 C8 90.
Bytes& Bytes::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v));
  return U16(static_cast<uint16_t>(v >> 16));
}
Bytes& Bytes::Str(const std::string& s) {
  for (char c : s) U8(static_cast<uint8_t>(c));
  // The terminator is written for an empty string as well, so an empty caption or text still takes
  // one byte.
  return U8(0);
}

// The columns follow the field order of ItemSpec. The last row has class code 0, so its class is
// written by name; "meter" finds the registered "Meter" because class names are matched without
// regard to case.
std::vector<ItemSpec> MainDialogItems() {
  return {
      {215, 6, 50, 14, 1, 0x50010001, 0x80, "", false, 0, "&Setup"},
      {215, 24, 50, 14, 2, 0x50010000, 0x80, "", false, 0, "Cancel"},
      {215, 42, 50, 14, 112, 0x50010000, 0x80, "", false, 0, "&About"},
      {30, 6, 180, 40, 101, 0x50020000, 0x82, "", false, 0, ""},
      {30, 50, 180, 8, 109, 0x50000002, 0x82, "", false, 0, ""},
      {6, 6, 18, 20, 120, 0x50000003, 0x82, "", true, 120, ""},
      {6, 48, 203, 12, 201, 0x50800000, 0, "meter", false, 0, ""},
  };
}

std::vector<uint8_t> BuildTemplate(uint32_t style, int16_t x, int16_t y, int16_t w, int16_t h,
                                   const std::vector<ItemSpec>& items, const std::string& caption) {
  Bytes b;
  // The item count is a single byte, so a template can hold at most 255 items.
  b.U32(style).U8(static_cast<uint8_t>(items.size()));
  b.U16(static_cast<uint16_t>(x)).U16(static_cast<uint16_t>(y));
  b.U16(static_cast<uint16_t>(w)).U16(static_cast<uint16_t>(h));
  b.U8(0).U8(0).Str(caption);  // no menu, the dialog class
  // The font fields exist only when the style has DS_SETFONT. Written without it, or left out with
  // it, they would shift each item that follows.
  if (style & DS_SETFONT) b.U16(8).Str("MS Sans Serif");
  for (const ItemSpec& it : items) {
    b.U16(static_cast<uint16_t>(it.x)).U16(static_cast<uint16_t>(it.y));
    b.U16(static_cast<uint16_t>(it.w)).U16(static_cast<uint16_t>(it.h));
    b.U16(it.id).U32(it.style);
    if (it.class_code != 0)
      b.U8(it.class_code);
    else
      b.Str(it.class_name);
    if (it.icon_ordinal)
      b.U8(0xFF).U16(it.ordinal);
    else
      b.Str(it.text);
    b.U8(0);  // no creation data
  }
  return b.data();
}

std::vector<uint8_t> MainDialogTemplate() {
  // The style contains DS_SETFONT (0x40), so the size adds up as 16 bytes of header, 16 of font
  // and 144 for the seven items, 176 in all.
  return BuildTemplate(0x90C800C4, 90, 132, 271, 70, MainDialogItems());
}

// Returns 0 if the allocation fails; otherwise the block is left unlocked and belongs to the
// caller.
HGLOBAL TemplateBlock(const std::vector<uint8_t>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1024);
  if (block == 0) return 0;
  void* p = GlobalLock(block);
  // Input longer than the block is cut at 1024 bytes; after a shorter one the rest stays zero from
  // GMEM_ZEROINIT.
  std::memcpy(p, bytes.data(), std::min<size_t>(bytes.size(), 1024));
  GlobalUnlock(block);
  return block;
}

namespace {
DWORD g_now = 1000;
DWORD FakeNow() {
  return g_now;
}

LRESULT TestWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  g_window_log.push_back({w, m, wp, lp});
  // A hook that returns true keeps the message from DefWindowProc, and with it the default work,
  // such as validating on WM_PAINT.
  if (g_on_message && g_on_message(w, m, wp, lp)) return 0;
  return DefWindowProc(w, m, wp, lp);
}

LRESULT TestMeterProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProc(w, m, wp, lp);
}
}  // namespace

void UseFakeClock() {
  SetTickCountForTest(FakeNow);
}
void AdvanceClock(DWORD ms) {
  g_now += ms;
}

std::vector<Seen> g_window_log;
std::function<bool(HWND, UINT, WPARAM, LPARAM)> g_on_message;
std::vector<Seen> g_dialog_log;
std::function<BOOL(HWND, UINT, WPARAM, LPARAM)> g_on_dialog;

void RegisterTestClasses() {
  WNDCLASS wc{};
  wc.lpfnWndProc = TestWindowProc;
  // Room for two window words, at offsets 0 and 2.
  wc.cbWndExtra = 4;
  wc.lpszClassName = "UserTestWindow";
  // A system colour used as a class brush is given as its index plus one, so that index 0 is not
  // mistaken for no brush.
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClass(&wc);
  WNDCLASS meter{};
  meter.lpfnWndProc = TestMeterProc;
  meter.cbWndExtra = 4;
  meter.lpszClassName = "Meter";
  RegisterClass(&meter);
}

HWND CreateTestWindow(int x, int y, int w, int h, DWORD style, HWND parent, WORD id) {
  return CreateWindow("UserTestWindow", "test", style, x, y, w, h, parent, id, 0, nullptr);
}

BOOL RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  g_dialog_log.push_back({dialog, message, wParam, lParam});
  if (g_on_dialog) return g_on_dialog(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND) {
    EndDialog(dialog, wParam);
    return TRUE;
  }
  return FALSE;
}

std::vector<WPARAM> CommandsSeen() {
  std::vector<WPARAM> ids;
  for (const Seen& s : g_dialog_log)
    if (s.message == WM_COMMAND) ids.push_back(s.wParam);
  return ids;
}

void UserTest::SetUp() {
  SelectDisplayForTest(mode_);
  RegisterTestClasses();
  SetTickCountForTest(nullptr);
  SetControls3d(0, false);
  g_window_log.clear();
  g_dialog_log.clear();
  g_on_message = nullptr;
  g_on_dialog = nullptr;
}

void UserTest::TearDown() {
  // Hooks may hold references to locals of the test that has just ended, so they are dropped
  // before the display is switched.
  g_on_message = nullptr;
  g_on_dialog = nullptr;
  SelectDisplayForTest("batch");
  SetTickCountForTest(nullptr);
  SetControls3d(0, false);
}

uint32_t PixelOf(HWND window, int x, int y) {
  // Pixels are read from the top-level window, so the point is moved by the distance between the
  // two window corners: with the top at 100,50 and a child at screen 110,70, the child's 3,4 is
  // read at 13,24. The climb must stop at the first window without WS_CHILD, because GetParent of
  // a popup gives its owner.
  HWND top = window;
  while (GetWindowStyle(top) & WS_CHILD) top = GetParent(top);
  RECT w, t;
  GetWindowRect(window, &w);
  GetWindowRect(top, &t);
  return HeadlessPixel(top, x + w.left - t.left, y + w.top - t.top);
}

int CountColor(HWND window, uint32_t rgb) {
  RECT r;
  GetClientRect(window, &r);
  int n = 0;
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x)
      if (PixelOf(window, x, y) == rgb) ++n;
  return n;
}

void Pump() {
  MSG msg;
  // The limit ends the loop if some window is never validated and its paint keeps coming back. A
  // WM_QUIT is consumed and stops pumping, even with paints still pending.
  for (int i = 0; i < 10000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace usertest
