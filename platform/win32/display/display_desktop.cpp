// The displays of the Windows host: the desktop, where the program's windows
// are real ones made by the adapter over USER and GDI, or none (batch mode).
// Windows has no X server and no terminal of the kind the text display
// drives, so SFX_UI=x11 and SFX_UI=terminal are refused here; unset, the
// desktop is used when a window can be made on it.
#include <cstring>
#include <memory>

#include "platform/kernel/display_choice.h"
#include "platform/win32/host_defaults.h"
#include "platform/win32/windows_handles.h"

namespace plat {
namespace {

constexpr const char* kDesktopName = "windows";

// The adapter asks the real system itself; this Display only stands for the
// choice, so the parts that draw on a Display's windows are never reached.
class DesktopDisplay : public Display {
 public:
  const char* Name() const override { return kDesktopName; }
  int ScreenWidth() const override { return ::GetSystemMetrics(SM_CXSCREEN); }
  int ScreenHeight() const override { return ::GetSystemMetrics(SM_CYSCREEN); }
  int LogPixelsY() const override {
    ::HDC screen = ::GetDC(nullptr);
    int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi;
  }
  int CreateWindow(int, int, int, int, const std::string&, int) override { return 0; }
  void DestroyWindow(int) override {}
  void MoveWindow(int, int, int, int, int) override {}
  void ShowWindow(int, bool) override {}
  void SetTitle(int, const std::string&) override {}
  void Present(int, const Surface&, int, int, int, int) override {}
  void SetCursor(int, bool) override {}
  bool NextEvent(DisplayEvent*, int) override { return false; }
};

bool Is(const char* wanted, const char* name) {
  return wanted != nullptr && std::strcmp(wanted, name) == 0;
}

// A window station without a desktop to show windows on (a service, or Wine
// without a display) makes no window at all.
bool DesktopUsable() {
  ::HWND probe = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

}  // namespace

namespace win {

bool RealWindows() {
  Display* display = CurrentDisplay();
  return display != nullptr && display->Name() == kDesktopName;
}

}  // namespace win

namespace win32 {

std::unique_ptr<Display> OpenHostDisplay(const char* wanted) {
  if (wanted != nullptr || !DesktopUsable()) return nullptr;
  return std::make_unique<DesktopDisplay>();
}

bool HostDisplayNamed(const char* wanted) {
  return Is(wanted, "x11") || Is(wanted, "terminal");
}

}  // namespace win32

const char* HostDisplayNotHad(const char* wanted) {
  if (Is(wanted, "terminal")) {
    return "SFX_UI=terminal is not offered on Windows; leave SFX_UI unset for the dialog";
  }
  return "SFX_UI=x11 is not offered on Windows; leave SFX_UI unset for the dialog";
}

const char* DisplayChoicesHelp() {
  return "SFX_UI=batch runs the package unattended; unset, it shows its dialog.";
}

}  // namespace plat
