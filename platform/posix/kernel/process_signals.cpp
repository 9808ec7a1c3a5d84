// Requests to end the program, taken as signals and kept for the program to act
// on where it can end cleanly, and the signals passed on to a started program.
//
// A write to a closed pipe (a message to a standard error nobody reads) and a
// write past the file size limit fail as writes, instead of ending the program
// with its temporary folder in place.
#include <csignal>

#include "platform/posix/kernel/process_table.h"
#include "platform/process.h"

namespace plat {
namespace {

// INT, TERM, HUP and QUIT, and every other signal whose default is to end the
// program without a fault behind it (a stray kill -USR1, a timer's signal):
// each ends the run as a stop, so the folder goes and the terminal is put back.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

volatile sig_atomic_t stop_request = 0;

void TakeStopRequest(int signal) {
  if (stop_request == 0) stop_request = signal;
}

void Ignore(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void IgnoreWriteSignals() {
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);
}

void CatchStopRequests() {
  for (int signal : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = TakeStopRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

int StopRequest() {
  return stop_request;
}

void RequestStop(int signal) {
  TakeStopRequest(signal);
}

void SignalTask(HINSTANCE instance, int signal) {
  ProcessEntry* entry = FindProcess(instance);
  if (entry == nullptr || !entry->child) return;
  // The started program leads its own group, so whatever it started hears it
  // too, also once the program itself has ended: its group lasts while any of
  // its members runs.
  if (::kill(-entry->pid, signal) != 0 && !entry->ended) ::kill(entry->pid, signal);
  // A group stopped meanwhile (the terminal's suspend key) hears it only once
  // continued, as a shell continues its stopped jobs on a hang-up.
  if (signal != SIGKILL && signal != SIGCONT && ::kill(-entry->pid, SIGCONT) != 0 && !entry->ended)
    ::kill(entry->pid, SIGCONT);
}

void KillTask(HINSTANCE instance) {
  SignalTask(instance, SIGKILL);
}

bool TaskExitStatus(HINSTANCE instance, int* status) {
  ProcessEntry* entry = FindProcess(instance);
  if (entry == nullptr || !entry->ended || entry->exit_status < 0) return false;
  *status = entry->exit_status;
  return true;
}

}  // namespace plat
