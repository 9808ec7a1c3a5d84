// The handle table of process_table.h, and the reading of /proc/<pid>/stat it
// relies on.
#include "platform/posix/kernel/process_table.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace plat {
namespace {

std::vector<ProcessEntry>& Table() {
  static std::vector<ProcessEntry> table;
  return table;
}

}  // namespace

uint64_t ProcessStartTime(pid_t pid, bool ended_too) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "re");
  if (!file) return 0;
  char line[1024];
  size_t got = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[got] = '\0';
  // The command name in parentheses may hold blanks and parentheses itself, so
  // the fields are counted from the last closing parenthesis.
  char* rest = std::strrchr(line, ')');
  if (!rest) return 0;
  char state = 0;
  unsigned long long start = 0;
  // After ") ": state (field 3), then fields 4..21, then starttime (field 22).
  if (std::sscanf(
          rest + 1,
          " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
          &state, &start) != 2) {
    return 0;
  }
  if (!ended_too && (state == 'Z' || state == 'X' || state == 'x')) return 0;
  return start == 0 ? 1 : start;
}

bool WaitForChildEnd(int timeout_ms) {
  return WaitForChildEndOrHangUp(timeout_ms, -1, nullptr);
}

bool WaitForChildEndOrHangUp(int timeout_ms, int terminal, bool* hung_up) {
  // A process descriptor turns readable when its process ends; it is opened
  // for the wait only, as a pass is rare next to the work between passes.
  // The terminal is watched for its hang-up alone (no events asked): keys
  // typed meanwhile are the started program's.
  std::vector<pollfd> watched;
  if (terminal >= 0) watched.push_back({terminal, 0, 0});
  for (const ProcessEntry& entry : Table()) {
    if (!entry.child || entry.ended) continue;
    int fd = static_cast<int>(syscall(SYS_pidfd_open, entry.pid, 0));
    if (fd >= 0) watched.push_back({fd, POLLIN, 0});
  }
  size_t first_child = terminal >= 0 ? 1 : 0;
  if (watched.size() == first_child) return false;
  poll(watched.data(), watched.size(), timeout_ms);
  if (terminal >= 0 && (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) *hung_up = true;
  for (size_t i = first_child; i < watched.size(); ++i) close(watched[i].fd);
  return true;
}

bool ChildRunning() {
  for (const ProcessEntry& entry : Table()) {
    if (entry.child && !entry.ended && ProcessStartTime(entry.pid) != 0) return true;
  }
  return false;
}

bool ProcessTableFull() {
  return Table().size() >= 0xFFFFu - kFirstProcessHandle;
}

namespace {
uint64_t latest_start_time = 0;
}  // namespace

uint64_t LatestStartTime() {
  return latest_start_time;
}

void SetLatestStartTime(uint64_t start_time) {
  latest_start_time = start_time;
}

HINSTANCE AddProcess(pid_t pid, bool child) {
  auto& table = Table();
  // A child that ended at once is a zombie until it is reaped: its start
  // still tells which programs came after it.
  uint64_t start = ProcessStartTime(pid, child);
  for (size_t i = 0; i < table.size(); ++i) {
    ProcessEntry& entry = table[i];
    if (entry.pid == pid && !entry.ended && (entry.child || entry.start_time == start)) {
      return static_cast<HINSTANCE>(kFirstProcessHandle + i);
    }
  }
  if (ProcessTableFull()) return 0;
  table.push_back(ProcessEntry{pid, start, child, false, -1});
  return static_cast<HINSTANCE>(kFirstProcessHandle + table.size() - 1);
}

ProcessEntry* FindProcess(HINSTANCE handle) {
  auto& table = Table();
  if (handle < kFirstProcessHandle) return nullptr;
  size_t index = handle - kFirstProcessHandle;
  return index < table.size() ? &table[index] : nullptr;
}

}  // namespace plat
