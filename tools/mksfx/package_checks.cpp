// Packing-time checks.  The rules mirror the stub's: its command splitting and
// program lookup, its name buffers and its temporary folder's usual name.
#include "package_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "format/zip_format.h"
#include "host_compat.h"
#include "output_target.h"
#include "platform/posix/kernel/command_words.h"
#include "sfx_package.h"
#include "tool_error.h"

namespace mksfx {

namespace {

// The stub extracts into a folder such as /tmp/PLXR0123ABCD; an entry's path
// is that folder, a separator and the name.
constexpr size_t kUsualTargetFolder = sizeof("/tmp/PLXR0123ABCD") - 1;
// Counted with the folder and the separator: 17 + 1 leaves 241 bytes for an entry's name.
constexpr size_t kMaxOutputPath = 259;
// Execute permission for owner, group or others; any one of them is enough for CheckRunnable.
constexpr uint32_t kExecBits = 0111;

// Only asked about files already known not to be regular, so whatever matches no test gets the
// general wording.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

// stat follows symbolic links, so a link to a regular file passes. Refusing the rest before
// anything is opened matters for a FIFO, where opening for reading could wait for a writer without
// end.
void CheckRegular(const std::string& path, const char* what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;  // opening names the error
  Fail(path, std::string(what) + " is " + KindOf(st.st_mode) + "; give a regular file");
}

// Compares the files, not the spelling of their names, so "a", "./a" and a hard link to it are all
// the same. An identity that cannot be told equals nothing.
bool SameFile(const FileIdentity& a, const std::string& path) {
  return a == IdentityOf(path);
}

// The folder the output will be written in, with links resolved.
std::filesystem::path OutputFolder(const std::string& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(out), ec).parent_path();
  // The output folder may not exist yet; weakly_canonical resolves the part that does and keeps
  // the rest. If that fails, the absolute path is used with its links unresolved.
  fs::path real = fs::weakly_canonical(folder, ec);
  return ec ? folder : real;
}

bool IsInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Compares whole path components: /a/pkg/out is inside /a/pkg, but /a/pkg2 is not, though its
  // text starts the same. The folder itself counts as inside. An inner path shorter than outer
  // stops the comparison early and gives false.
  auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

void CheckOutputIsNoInput(const PackageOptions& o) {
  FileIdentity out = IdentityOf(o.out);
  bool exists = out.known();
  if (exists && SameFile(out, o.stub)) {
    Fail(o.out, "is the stub; writing the package there would destroy it: choose another -o");
  }
  if (exists && !o.icon_path.empty() && SameFile(out, o.icon_path)) {
    Fail(o.out, "is the --icon file; choose another -o");
  }
  for (const std::string& input : o.inputs) {
    if (exists && SameFile(out, input)) {
      Fail(o.out, "is one of the inputs (" + input +
                      "); writing the package there would destroy it: choose another -o");
    }
  }
  if (o.source != ArchiveSource::kPaths) return;
  std::filesystem::path folder = OutputFolder(ResolveOutput(o.out).path);
  for (const std::string& input : o.inputs) {
    std::error_code ec;
    if (!std::filesystem::is_directory(input, ec)) continue;
    std::filesystem::path packed = std::filesystem::canonical(input, ec);
    if (!ec && IsInside(folder, packed)) {
      Fail(o.out, "lies inside the folder " + input +
                      ", which is being packed; write the package outside it");
    }
  }
}

bool IsWindowsProgramName(const std::string& name) {
  static const char* kExtensions[] = {".exe", ".com", ".bat", ".pif"};
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // The cast is needed because tolower is undefined for negative values, which a plain char above
  // 127 may have.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(std::begin(kExtensions), std::end(kExtensions), tail) != std::end(kExtensions);
}

// A name as the stub writes it under its folder: without the leading
// separators and "./" levels that tools such as bsdtar store ("./setup.sh").
std::string PlainName(const std::string& name) {
  size_t at = 0;
  for (;;) {
    if (at < name.size() && (name[at] == '/' || name[at] == '\\')) {
      ++at;
    } else if (name.compare(at, 2, "./") == 0 || name.compare(at, 2, ".\\") == 0) {
      at += 2;
    } else {
      return name.substr(at);
    }
  }
}

bool SameName(const std::string& stored, const std::string& program, bool windows) {
  std::string entry = PlainName(stored);
  if (!windows) return entry == program;
  auto lower = [](std::string s) {
    for (char& c : s) {
      c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
  };
  std::string e = lower(entry), p = lower(program);
  return e == p ||
         (!IsWindowsProgramName(p) && IsWindowsProgramName(e) && e.substr(0, e.size() - 4) == p);
}

std::string FoundOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  // The loop runs up to and including the text's length, so a colon at the end still yields its
  // last, empty folder. As in a shell, an empty folder means the current one: "/bin::/opt" tries
  // three places.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat st {};
    // The type is tested as well because a folder may carry execute bits too.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

// "pkg/setup.sh" when the command says "setup.sh" (or "sub/setup.sh" for
// "pkg/sub/setup.sh"): the folder was packed instead of its contents.
std::string NearMiss(const std::string& program, const std::vector<ZipEntry>& entries) {
  for (const ZipEntry& e : entries) {
    std::string name = PlainName(e.name);
    if (name.size() > program.size() &&
        name.compare(name.size() - program.size(), program.size(), program) == 0 &&
        name[name.size() - program.size() - 1] == '/') {
      return e.name;
    }
  }
  return "";
}

void MissingProgram(const std::string& program, const std::vector<ZipEntry>& entries,
                    bool has_folder, bool windows_stub, bool from_paths) {
  if (windows_stub && !has_folder) {
    Note("--command",
         "warning: \"" + program + "\" is not in the package; the target machine must have it");
    return;
  }
  if (!has_folder) {
    std::string found = FoundOnPath(program);
    if (!found.empty()) {
      Note("--command", "warning: \"" + program +
                            "\" is not in the package; it is found on PATH here (" + found +
                            "), so the target machine must have it too");
      return;
    }
  }
  std::string near = NearMiss(program, entries);
  std::string instead = from_paths ? "pack the folder's contents (folder/*) or use" : "use";
  std::string hint = near.empty() ? "add it, or name a packed program"
                                  : "the package holds \"" + near + "\": " + instead +
                                        " --command \"" + near + "\"";
  Fail("--command", "program \"" + program + "\" is not in the package; " + hint);
}

bool StartsAsProgram(const Bytes& head) {
  static const uint8_t kElf[4] = {0x7F, 'E', 'L', 'F'};
  if (head.size() >= 2 && head[0] == '#' && head[1] == '!') return true;
  return head.size() >= 4 && std::equal(kElf, kElf + 4, head.begin());
}

void CheckRunnable(const ZipEntry& e, const std::string& program, bool from_paths) {
  uint32_t mode = e.external_attr >> 16;
  bool unix_mode = (e.version_made_by >> 8) == ZIP_HOST_UNIX && mode != 0;
  std::string sh = "use --command \"sh " + program + "\"";
  if (!unix_mode || (mode & kExecBits) == 0) {
    // An archive's entry cannot be chmodded here: only the command changes.
    std::string fix = from_paths ? "chmod +x " + e.name + " before packing, or " : "";
    Fail("--command", "\"" + e.name +
                          "\" is in the package without an executable bit, so the stub cannot "
                          "start it: " +
                          fix + sh);
  }
  if (e.head_known && !StartsAsProgram(e.head)) {
    Fail("--command", "\"" + e.name +
                          "\" starts with no #! line and is no ELF program, so the stub cannot "
                          "start it: add a first line such as #!/bin/sh, or " +
                          sh);
  }
}

// A program of the target machine, named in full: one missing here is most
// likely missing there too (a Windows stub's machine is another, and
// Windows names its programs otherwise).
void CheckSystemProgram(const std::string& program, bool windows_stub) {
  if (windows_stub) return;
  struct stat st {};
  if (::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::access(program.c_str(), X_OK) == 0) {
    return;
  }
  Note("--command", "warning: \"" + program +
                        "\" is not in the package and is no program on this machine; the "
                        "target machine must have it");
}

}  // namespace

// Runs on the options alone. The kinds of the named files are checked before their identities. For
// the archive sources inputs must not be empty, which ParseArguments sees to; paths to be packed
// are not checked for their kind here.
void CheckFilesBeforeWriting(const PackageOptions& o) {
  CheckRegular(o.stub, "--stub");
  if (!o.icon_path.empty()) CheckRegular(o.icon_path, "--icon");
  if (o.source == ArchiveSource::kZip) CheckRegular(o.inputs.front(), "--zip");
  if (o.source == ArchiveSource::kZipAsIs) CheckRegular(o.inputs.front(), "--zip-as-is");
  CheckOutputIsNoInput(o);
}

void CheckEntryName(const std::string& file, const std::string& name, bool from_disk) {
  // A name over 80 bytes is shown by its first 60, to keep the message readable.
  std::string shown = "\"" + (name.size() > 80 ? name.substr(0, 60) + "..." : name) + "\"";
  // On a POSIX disk a backslash is an ordinary character, and the stub would split the name there.
  // In a given archive it is accepted as a separator, and the level check below splits at it too.
  if (from_disk && name.find('\\') != std::string::npos) {
    Fail(file, "archive name " + shown +
                   " holds a backslash, which the stub reads as a folder separator; rename it");
  }
  if (name.size() > kMaxEntryName) {
    Fail(file, "archive name " + shown + " is " + std::to_string(name.size()) +
                   " bytes long; the stub takes at most " + std::to_string(kMaxEntryName));
  }
  // This limit depends on the folder the stub extracts into, so it is an estimate from the usual
  // name: a name of 241 bytes gives 259 and passes, one of 242 gives 260 and fails.
  size_t path = kUsualTargetFolder + 1 + name.size();
  if (path > kMaxOutputPath) {
    Fail(file, "archive name " + shown + " is " + std::to_string(name.size()) +
                   " bytes long; under the stub's temporary folder (such as /tmp/PLXR0123ABCD) "
                   "its path would be " +
                   std::to_string(path) +
                   " characters, and the stub takes "
                   "at most " +
                   std::to_string(kMaxOutputPath) + ": shorten it to " +
                   std::to_string(kMaxOutputPath - kUsualTargetFolder - 1) + " or fewer");
  }
  // Each level is compared whole, so "a/../b" and "a\.." fail while "a..b" passes. Going up to the
  // name's full length includes a last level with no separator after it.
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (end - start == 2 && name.compare(start, 2, "..") == 0) {
      Fail(file,
           "archive name " + shown + " has a \"..\" level; the stub passes over such an entry");
    }
    start = end + 1;
  }
}

void CheckCommand(const std::string& command, const std::vector<ZipEntry>& entries,
                  bool windows_stub, bool from_paths) {
  if (command.empty()) {
    Note("--command",
         "warning: none given; the package will only extract its files, keep "
         "them in a temporary folder, say where, and end with status 126");
    return;
  }
  std::vector<std::string> words = plat::SplitCommandLine(command.c_str());
  if (words.empty() || words[0].empty()) Fail("--command", "names no program to run");
  std::string program = words[0];
  std::replace(program.begin(), program.end(), '\\', '/');
  if (program[0] == '/') {
    CheckSystemProgram(program, windows_stub);
    return;
  }
  while (program.rfind("./", 0) == 0) program.erase(0, 2);
  bool has_folder = program.find('/') != std::string::npos;
  auto it = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) {
    return SameName(e.name, program, windows_stub);
  });
  if (it == entries.end()) {
    auto folder = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) {
      return PlainName(e.name) == program + "/";
    });
    if (folder != entries.end())
      Fail("--command", "\"" + program + "\" is a folder, not a program");
    MissingProgram(program, entries, has_folder, windows_stub, from_paths);
    return;
  }
  if (!windows_stub) CheckRunnable(*it, program, from_paths);
}

}  // namespace mksfx
