// Signing a Windows package.  Authenticode leaves the image checksum, the
// security directory entry and the certificate table out of what it signs;
// the stub's CRC-32 leaves out the first two (format/pe_format.h), and the
// table lies behind the archive, outside what the CRC covers.  So a package
// keeps its self-check through signing and re-signing.
#include "pe_signing.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "format/pe_format.h"
#include "host_compat.h"
#include "tool_error.h"
#include "utf8_paths.h"

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace mksfx {

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
constexpr const char* kSigner = "osslsigncode.exe";
#else
constexpr char kPathSeparator = ':';
constexpr const char* kSigner = "osslsigncode";
#endif

std::string SignerOnPath() {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  for (size_t start = 0; start < folders.size();) {
    size_t end = folders.find(kPathSeparator, start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + kSigner;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    start = end + 1;
  }
  return "";
}

#ifdef _WIN32
// The C library joins the words with blanks and no quoting; each is quoted
// here as the started program's start-up code splits its command line.
std::string QuotedForWindows(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}
#endif

// Runs the signer with `words` (its name first); its exit status, or -1 when
// it could not be started.
int RunSigner(const std::string& program, const std::vector<std::string>& words) {
#ifdef _WIN32
  std::vector<std::string> quoted;
  for (const std::string& word : words) quoted.push_back(QuotedForWindows(word));
  std::vector<const char*> argv;
  for (const std::string& word : quoted) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return static_cast<int>(_spawnv(_P_WAIT, program.c_str(), argv.data()));
#else
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // What the signer says goes to standard error, beside the tool's own notes.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

void CheckReadable(const std::string& path, const char* option) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Fail(path, std::string(option) + ": cannot read it: " + std::strerror(errno));
  }
  std::fclose(f);
}

}  // namespace

uint32_t StubCrc(const Bytes& stub, const Bytes& config) {
  Bytes counted = stub;
  const PeSigningFields pe = FindPeSigningFields(counted.data(), counted.size());
  if (pe.checksum_at != 0) {
    std::memset(&counted[pe.checksum_at], 0, PE_CHECKSUM_SIZE);
    std::memset(&counted[pe.security_at], 0, PE_DIRECTORY_SIZE);
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, counted.data(), static_cast<uInt>(counted.size()));
  // zlib takes a null buffer (an empty vector's) as a request for the
  // initial value.
  if (!config.empty()) crc = crc32(crc, config.data(), static_cast<uInt>(config.size()));
  return static_cast<uint32_t>(crc);
}

void MakeStubUnsigned(Bytes& stub, const std::string& file) {
  const PeSigningFields pe = FindPeSigningFields(stub.data(), stub.size());
  if (pe.checksum_at == 0) return;
  // The linker's checksum is the stub's alone; a package has none until
  // signing sets it (the package check compares one that is set).
  PutLe32(&stub[pe.checksum_at], 0);
  uint8_t* entry = &stub[pe.security_at];
  const uint64_t table = GetLe32(entry);
  const uint64_t size = GetLe32(entry + 4);
  if (table == 0 && size == 0) return;
  // The table is the last thing in a signed file, and nothing of the image
  // lies behind it.
  if (table + size != stub.size() || table < pe.security_at + PE_DIRECTORY_SIZE) {
    Fail(file, "the stub's security directory does not describe a certificate table at its end");
  }
  stub.resize(static_cast<size_t>(table));
  PutLe32(entry, 0);
  PutLe32(entry + 4, 0);
  Note(file, "the stub was signed; its signature is left out of the package");
}

void CheckSignSettings(const SignSettings& sign) {
  if (!sign.wanted()) return;
  if (sign.cert.empty() || sign.key.empty()) {
    Fail(sign.cert.empty() ? sign.key : sign.cert,
         "give --sign-cert FILE and --sign-key FILE together");
  }
  CheckReadable(sign.cert, "--sign-cert");
  CheckReadable(sign.key, "--sign-key");
  if (SignerOnPath().empty()) {
    Fail(sign.cert, std::string("--sign-cert: ") + kSigner +
                        " is not on PATH; install it, or pack without signing and sign with "
                        "the command in the README");
  }
}

void SignPackage(const std::string& path, const SignSettings& sign) {
  const std::string signed_path = path + ".signing";
  const std::vector<std::string> words = {kSigner, "sign",   "-certs", sign.cert,
                                          "-key",  sign.key, "-h",     "sha256",
                                          "-in",   path,     "-out",   signed_path};
  std::error_code ignored;
  std::filesystem::remove(PathOf(signed_path), ignored);
  const int status = RunSigner(SignerOnPath(), words);
  if (status != 0) {
    std::filesystem::remove(PathOf(signed_path), ignored);
    std::filesystem::remove(PathOf(path), ignored);
    Fail(path, std::string(kSigner) + " could not sign the package (" +
                   (status < 0 ? std::string("not started") : "status " + std::to_string(status)) +
                   "); no package was left");
  }
  std::error_code error;
  // The signer writes a file of its own mode; the package keeps the one
  // the tool gave it.
  std::filesystem::permissions(PathOf(signed_path),
                               std::filesystem::status(PathOf(path), error).permissions(), error);
  if (!error) std::filesystem::rename(PathOf(signed_path), PathOf(path), error);
  if (error) {
    std::filesystem::remove(PathOf(signed_path), ignored);
    std::filesystem::remove(PathOf(path), ignored);
    Fail(path, "cannot put the signed package in place: " + error.message());
  }
}

}  // namespace mksfx
