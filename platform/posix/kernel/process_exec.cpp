// WinExec and GetModuleUsage over posix_spawn and waitpid.  The command line is
// split as the platform splits one (blanks separate, double quotes group) and
// no shell ever sees it, so nothing in a package's command can become shell
// syntax.  The started program inherits our standard streams and leads a
// process group of its own, so that a request to end the run reaches whatever
// it started as well; on our terminal that group is the foreground one while
// it runs, as a shell would have it.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/dos/dos_posix.h"
#include "platform/posix/kernel/command_words.h"
#include "platform/posix/kernel/process_table.h"
#include "platform/posix/kernel/process_terminal.h"
#include "platform/process.h"

extern char** environ;

namespace plat {
namespace {

// The platform's failure results of WinExec.
constexpr UINT kExecOutOfMemory = 0;
constexpr UINT kExecFileNotFound = 2;
constexpr UINT kExecPathNotFound = 3;
constexpr UINT kExecAccessDenied = 5;
constexpr UINT kExecBadFormat = 11;

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The file a program name stands for: a name with a folder part as it stands
// (the platform's '\' read as '/'), else the current folder first, then PATH.
// Empty when nothing by that name exists.
std::string ResolveProgram(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.find('/') != std::string::npos) return name;
  // Whatever bears the name here is what the command means, even when it cannot
  // be run: the start then reports it as not executable.
  if (Exists(name)) return "./" + name;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string first_found;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (IsRegularFile(candidate)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      if (first_found.empty()) first_found = candidate;
    }
    start = end + 1;
  }
  return first_found;  // not executable: the start then reports access denied
}

UINT ExecFailure(int error) {
  switch (error) {
    case ENOENT:
      return kExecFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kExecPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kExecAccessDenied;
    case ENOEXEC:
      return kExecBadFormat;
    default:
      return kExecOutOfMemory;
  }
}

// The started program begins with default signal handling and no blocked
// signals, whatever the display libraries did to ours.  When it is to have
// the terminal, it takes the foreground itself before it runs (as well as
// our handing it over afterwards), as a shell's child does: otherwise it
// could read the terminal before we hand it over, and be stopped by SIGTTIN
// as a background job.
int Spawn(pid_t* pid, const std::string& program, std::vector<std::string>& words,
          bool hand_terminal) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (hand_terminal) posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO);
  int error = posix_spawn(pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 128;
}

}  // namespace

UINT WinExec(const char* command_line, UINT /*show*/) {
  std::vector<std::string> words = SplitCommandLine(command_line ? command_line : "");
  if (words.empty() || words[0].empty()) return kExecFileNotFound;
  std::string program = ResolveProgram(words[0]);
  if (program.empty()) return kExecFileNotFound;
  // A program we could not watch could not be reaped either.
  if (ProcessTableFull()) return kExecOutOfMemory;
  dos::BeforeChildStarts();
  BeforeProgramTakesTerminal();
  bool hand_terminal = TerminalToHand();
  pid_t pid = 0;
  int error = Spawn(&pid, program, words, hand_terminal);
  if (error != 0) {
    // The child may have taken the terminal before its exec failed.
    if (hand_terminal) KeepTerminal();
    return ExecFailure(error);
  }
  if (hand_terminal) HandTerminalTo(pid);
  HINSTANCE instance = AddProcess(pid, true);
  if (ProcessEntry* entry = FindProcess(instance)) SetLatestStartTime(entry->start_time);
  return instance;
}

int GetModuleUsage(HINSTANCE instance) {
  ProcessEntry* entry = FindProcess(instance);
  if (!entry || entry->ended) return 0;
  if (entry->child) {
    int status = 0;
    pid_t got = ::waitpid(entry->pid, &status, WNOHANG | WUNTRACED);
    if (got == 0 || (got == entry->pid && WIFSTOPPED(status))) {
      FollowHandedTerminal(entry->pid, got != 0);
      return 1;
    }
    if (got == -1 && errno == EINTR) return 1;
    entry->ended = true;
    entry->exit_status = got == entry->pid ? StatusOf(status) : -1;
    TakeTerminalBack();
    return 0;
  }
  uint64_t start = ProcessStartTime(entry->pid);
  if (start == 0 || start != entry->start_time) {
    entry->ended = true;
    return 0;
  }
  return 1;
}

}  // namespace plat
