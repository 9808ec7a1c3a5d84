// ExtractIcon on the desktop: the icon file is read and checked by our own
// reader (the same rules as batch mode), and its image made a real icon.
#include <cstring>
#include <vector>

#include "platform/win32/windows_handles.h"

namespace plat {
namespace {

// A real icon of 32-bit colour with alpha, and a mask from the alpha.
::HICON RealIcon(int width, int height, const uint32_t* argb) {
  ::BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down, as the pixels are
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  ::HDC screen = ::GetDC(nullptr);
  ::HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<::BITMAPINFO*>(&header),
                                       DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  std::memcpy(bits, argb, static_cast<size_t>(width) * height * 4);
  // A mask of zeros: the alpha of the colour bitmap decides.
  std::vector<uint8_t> zeros(static_cast<size_t>((width + 15) / 16 * 2) * height, 0);
  ::HBITMAP mask = ::CreateBitmap(width, height, 1, 1, zeros.data());
  ::ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  ::HICON icon = mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
  ::DeleteObject(color);
  if (mask != nullptr) ::DeleteObject(mask);
  return icon;
}

HICON Realised(HICON decoded) {
  // 0 and 1 are answers, not icons.
  if (decoded <= 1) return decoded;
  // The dialog manager grows the dialog with the system's DPI; the icon
  // grows with it, as the platform's own icons do.
  ::HDC screen = ::GetDC(nullptr);
  int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  ::HICON real = nullptr;
  if (own::IconPixelsAt(decoded, dpi > 0 ? dpi : 96, &width, &height, &argb))
    real = RealIcon(width, height, argb.data());
  own::DestroyIconImage(decoded);
  if (real == nullptr) return 1;
  HICON ours = win::ObjectHandleOf(real, win::ObjectKind::kIcon);
  if (ours == 0) ::DestroyIcon(real);
  return ours != 0 ? ours : 1;
}

}  // namespace

HICON ExtractIcon(HINSTANCE instance, const char* file_name, UINT index) {
  HICON decoded = own::ExtractIcon(instance, file_name, index);
  return win::OwnWindows() ? decoded : Realised(decoded);
}

HICON ExtractIconFromMemory(const uint8_t* data, size_t size, UINT index) {
  HICON decoded = own::ExtractIconFromMemory(data, size, index);
  return win::OwnWindows() ? decoded : Realised(decoded);
}

}  // namespace plat
