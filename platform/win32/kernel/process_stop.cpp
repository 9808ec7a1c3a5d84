// Requests to end on Windows: the console's Ctrl+C, Ctrl+Break and close
// events stand for SIGINT, SIGQUIT and SIGTERM; Windows has no signals that
// end a program on a broken pipe, so there is nothing to ignore.  The console
// calls the handler on a thread of its own, while the program's thread may be
// inside a real message box: the request ends that box, as it ends ours.
#include <atomic>

#include "platform/win32/win32_api.h"
#include "platform/win32/windows_handles.h"

namespace plat {
namespace {

std::atomic<int> stop_request{0};

::BOOL WINAPI TakeRequest(::DWORD event) {
  int signal = event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 3 : 15;
  int none = 0;
  stop_request.compare_exchange_strong(none, signal);
  win::EndOpenMessageBox();
  return TRUE;
}

}  // namespace

void CatchStopRequests() {
  SetConsoleCtrlHandler(TakeRequest, TRUE);
}

int StopRequest() {
  return stop_request.load();
}

void RequestStop(int signal) {
  int none = 0;
  stop_request.compare_exchange_strong(none, signal);
  win::EndOpenMessageBox();
}

void IgnoreWriteSignals() {}

}  // namespace plat
