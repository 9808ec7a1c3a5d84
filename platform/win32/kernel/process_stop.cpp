// Requests to end on Windows: the console's Ctrl+C, Ctrl+Break and close
// events stand for SIGINT, SIGQUIT and SIGTERM; Windows has no signals that
// end a program on a broken pipe, so there is nothing to ignore.
#include <atomic>

#include "platform/win32/win32_api.h"

namespace plat {
namespace {

std::atomic<int> stop_request{0};

::BOOL WINAPI TakeRequest(::DWORD event) {
  int signal = event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 3 : 15;
  int none = 0;
  stop_request.compare_exchange_strong(none, signal);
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
}

void IgnoreWriteSignals() {}

}  // namespace plat
