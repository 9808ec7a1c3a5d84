// GetModuleHandle over /proc: the helper a setup program starts is found by its
// program file name among the running processes of this user that were started
// after the command was.  For a script
// (started through its "#!" line, or as "sh script") the program file is the
// script, not its interpreter, since that is the name a package gives.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/kernel/process_table.h"
#include "platform/process.h"

namespace plat {
namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// A name without an extension also matches the file name with any extension.
bool ModuleNameMatches(const std::string& name, const std::string& file_name) {
  if (EqualNoCase(name, file_name)) return true;
  if (name.empty() || name.find('.') != std::string::npos) return false;
  size_t dot = file_name.rfind('.');
  return dot != std::string::npos && dot > 0 && EqualNoCase(name, file_name.substr(0, dot));
}

namespace {

std::string ReadLink(const std::string& path) {
  char target[4096];
  ssize_t got = ::readlink(path.c_str(), target, sizeof target - 1);
  if (got <= 0) return {};
  std::string result(target, static_cast<size_t>(got));
  const std::string deleted = " (deleted)";
  if (result.size() > deleted.size() &&
      result.compare(result.size() - deleted.size(), deleted.size(), deleted) == 0) {
    result.resize(result.size() - deleted.size());
  }
  return result;
}

std::vector<std::string> ReadCommandLine(const std::string& proc) {
  std::vector<std::string> words;
  FILE* file = std::fopen((proc + "/cmdline").c_str(), "re");
  if (!file) return words;
  std::string word;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  std::fclose(file);
  if (!word.empty()) words.push_back(word);
  return words;
}

bool IsShellName(const std::string& name) {
  static const char* const kShells[] = {"sh",  "bash", "dash", "ash",
                                        "ksh", "mksh", "zsh",  "busybox"};
  for (const char* shell : kShells) {
    if (name == shell) return true;
  }
  return false;
}

// The interpreter a script's "#!" line names (through env when it uses env);
// empty when the file does not begin with "#!".
std::string ScriptInterpreter(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return {};
  char line[256] = {};
  bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read || line[0] != '#' || line[1] != '!') return {};
  std::vector<std::string> words;
  std::string word;
  for (const char* p = line + 2; *p && *p != '\n'; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.empty()) return {};
  std::string interpreter = BaseName(words[0]);
  if (interpreter == "env") {
    for (size_t i = 1; i < words.size(); ++i) {
      if (words[i][0] != '-' && words[i].find('=') == std::string::npos) return BaseName(words[i]);
    }
    return {};
  }
  return interpreter;
}

// The script a process runs, when it runs one: the first argument that is not an
// option names an existing file, and either the program is a shell or the file's
// "#!" line names this very program.
std::string ScriptOf(const std::string& proc, const std::string& exe,
                     const std::vector<std::string>& argv) {
  if (argv.size() < 2) return {};
  std::string script;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    if (word == "-c") return {};  // a command string, not a file
    if (word.empty() || word[0] == '-') continue;
    script = word;
    break;
  }
  if (script.empty()) return {};
  std::string path = script[0] == '/' ? script : proc + "/cwd/" + script;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string program = BaseName(exe);
  std::string invoked = BaseName(argv[0]);
  if (IsShellName(program) || IsShellName(invoked)) return BaseName(script);
  std::string interpreter = ScriptInterpreter(path);
  if (!interpreter.empty() && (interpreter == program || interpreter == invoked)) {
    return BaseName(script);
  }
  return {};
}

bool ProcessMatches(pid_t pid, const std::string& name) {
  std::string proc = "/proc/" + std::to_string(pid);
  struct stat info {};
  if (::stat(proc.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
  // Only what was started after the command can be its helper.
  if (ProcessStartTime(pid) < LatestStartTime()) return false;
  std::string exe = ReadLink(proc + "/exe");
  if (exe.empty()) return false;  // gone, a zombie, or not ours to look into
  if (ModuleNameMatches(name, BaseName(exe))) return true;
  std::string script = ScriptOf(proc, exe, ReadCommandLine(proc));
  return !script.empty() && ModuleNameMatches(name, script);
}

}  // namespace

bool ModulesCanBeFound() {
  return ::access("/proc/self/stat", R_OK) == 0;
}

HMODULE GetModuleHandle(const char* name) {
  if (!name || !*name) return 0;
  std::string wanted = name;
  DIR* folder = ::opendir("/proc");
  if (!folder) return 0;
  pid_t self = ::getpid();
  pid_t found = 0;
  while (dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    if (ProcessMatches(static_cast<pid_t>(pid), wanted)) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  ::closedir(folder);
  return found ? AddProcess(found, false) : 0;
}

}  // namespace plat
