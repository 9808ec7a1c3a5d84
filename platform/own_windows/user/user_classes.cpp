// The predefined window classes: BUTTON, STATIC and the dialog class, registered
// the first time a window is made.
#include "platform/own_windows/user/user_internal.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS::user {
namespace {

void Register(const char* name, WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  RegisterClass(&wc);
}

}  // namespace

void RegisterPredefinedClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  Register("BUTTON", ButtonProc);
  Register("STATIC", StaticProc);
  Register(kDialogClass, DialogWindowProc);
}

}  // namespace PLAT_WINDOWS_NS::user
