// The Meter window class: two window words (range, position), a synchronous
// repaint on every change, and a bar whose done part and remaining part show the
// status text in swapped colours.
#include "ui/meter.h"

#include <cstdint>
#include <cstring>

#include "platform/gdi.h"
#include "platform/user.h"
#include "ui/status_line.h"

namespace {

constexpr plat::WORD kInitialRange = 100;
constexpr plat::WORD kInitialPos = 50;
constexpr size_t kStatusSize = 100;   // the text the Meter shows: 99 characters at most
constexpr size_t kFormatRoom = 1100;  // what FormatStatus may write before the cut

void Repaint(plat::HWND window) {
  plat::InvalidateRect(window, nullptr, 0);
  plat::UpdateWindow(window);
}

void MeterText(char* text) {
  char formatted[kFormatRoom];
  FormatStatus(formatted);
  size_t length = strnlen(formatted, kStatusSize - 1);
  std::memcpy(text, formatted, length);
  text[length] = '\0';
}

void PaintMeter(plat::HWND window) {
  plat::WORD range = static_cast<plat::WORD>(plat::SendMessage(window, MM_GETRANGE, 0, 0));
  plat::WORD position = static_cast<plat::WORD>(plat::SendMessage(window, MM_GETPOS, 0, 0));
  if (range == 0) {
    range = 1;
    position = 0;
  }
  char text[kStatusSize];
  MeterText(text);
  int length = static_cast<int>(std::strlen(text));

  plat::PAINTSTRUCT paint{};
  plat::HDC dc = plat::BeginPaint(window, &paint);
  plat::HFONT previous = SmallFont(dc, 0, 1);
  plat::SetTextAlign(dc, plat::TA_CENTER | plat::TA_TOP);
  plat::RECT client{};
  plat::GetClientRect(window, &client);
  plat::WORD width = static_cast<plat::WORD>(client.right - client.left);
  plat::WORD height = static_cast<plat::WORD>(client.bottom - client.top);
  // The part done, as a share of the width; a position past the range fills the
  // whole bar.  The product is taken in 32 bits: cut to 16 it would wrap for a
  // position past the range on a bar wider than 262 pixels and paint a part.
  uint32_t share = static_cast<uint32_t>(position) * width / range;
  plat::WORD done = static_cast<plat::WORD>(share < width ? share : width);
  int x = width / 2;
  plat::WORD text_height = plat::HIWORD(plat::GetTextExtent(dc, "X", 1));
  int y = static_cast<plat::WORD>(height - text_height) >> 2;

  // One pair of colours, swapped before each part: the done part shows the text
  // in COLOR_HIGHLIGHTTEXT on COLOR_HIGHLIGHT, the remaining part the reverse.
  plat::COLORREF background = plat::GetSysColor(plat::COLOR_HIGHLIGHTTEXT);
  plat::COLORREF foreground = plat::GetSysColor(plat::COLOR_HIGHLIGHT);
  const plat::RECT parts[2] = {
      {0, 0, static_cast<int16_t>(done), static_cast<int16_t>(height)},
      {static_cast<int16_t>(done), 0, static_cast<int16_t>(width), static_cast<int16_t>(height)}};
  for (const plat::RECT& part : parts) {
    plat::COLORREF swap = background;
    background = foreground;
    foreground = swap;
    plat::SetBkColor(dc, background);
    plat::SetTextColor(dc, foreground);
    plat::ExtTextOut(dc, x, y, plat::ETO_OPAQUE | plat::ETO_CLIPPED, &part, text,
                     static_cast<plat::UINT>(length), nullptr);
  }
  SmallFont(dc, previous, 0);
  plat::EndPaint(window, &paint);
}

}  // namespace

void RegisterMeterClass(plat::HINSTANCE instance) {
  plat::WNDCLASS meter_class{};
  meter_class.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
  meter_class.lpfnWndProc = MeterProc;
  meter_class.cbClsExtra = 0;
  meter_class.cbWndExtra = METER_WINDOW_EXTRA;
  meter_class.hInstance = instance;
  meter_class.hIcon = 0;
  meter_class.hCursor = plat::LoadCursor(0, plat::IDC_ARROW);
  meter_class.hbrBackground = 0;
  meter_class.lpszMenuName = nullptr;
  meter_class.lpszClassName = "Meter";
  plat::RegisterClass(&meter_class);
}

plat::LRESULT MeterProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                        plat::LPARAM lParam) {
  switch (message) {
    case plat::WM_CREATE:
      plat::SendMessage(window, MM_SETRANGE, kInitialRange, 0);
      plat::SendMessage(window, MM_SETPOS, kInitialPos, 0);
      return 0;
    case plat::WM_PAINT:
      PaintMeter(window);
      return 0;
    case plat::WM_GETDLGCODE:
      return plat::DLGC_STATIC;
    case MM_SETRANGE:
      plat::SetWindowWord(window, METER_WORD_RANGE, wParam);
      Repaint(window);
      return 0;
    case MM_GETRANGE:
      return plat::GetWindowWord(window, METER_WORD_RANGE);
    case MM_SETPOS:
      plat::SetWindowWord(window, METER_WORD_POS, wParam);
      Repaint(window);
      return 0;
    case MM_GETPOS:
      return plat::GetWindowWord(window, METER_WORD_POS);
    default:
      return plat::DefWindowProc(window, message, wParam, lParam);
  }
}
