// POSIX file access for the tool (Windows' forms in host_compat.h); every
// failure names the file and errno's text.
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host_compat.h"
#include "output_target.h"
#include "tool_error.h"

namespace mksfx {

namespace {

constexpr size_t kStreamChunk = 64 * 1024;

std::string ErrnoText() {
  return std::strerror(errno);
}

// The temporary file of the one output being written, removed when a signal
// ends the tool.  A fixed buffer: the handler may call only unlink.
char pending_temp[4096];

void RemoveTempAndDie(int signal) {
  if (pending_temp[0] != '\0') ::unlink(pending_temp);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

#ifdef _WIN32
constexpr int kWatchedSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#endif

void WatchTemp(const std::string& path) {
  if (path.size() >= sizeof pending_temp) return;
  std::memcpy(pending_temp, path.c_str(), path.size() + 1);
  for (int s : kWatchedSignals) std::signal(s, RemoveTempAndDie);
}

// Holds the watched signals back while the temporary file is made and named,
// so that none can end the tool between the two and leave the file behind.
// The output is opened before any worker thread starts, so the mask is the
// process's.  (Windows has no signal mask: its console's Ctrl+C comes on a
// thread of its own.)
#ifdef _WIN32
class SignalsHeld {
 public:
  SignalsHeld() {}
};
#else
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : kWatchedSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};
#endif

void ForgetTemp() {
  pending_temp[0] = '\0';
}

}  // namespace

InputFile::InputFile(std::string path) : path_(std::move(path)) {
  // Opened without blocking, so that a FIFO given by mistake is refused rather
  // than waited on; a regular file reads the same either way.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | kOpenBinary);
  if (fd_ < 0) Fail(path_, "cannot open: " + ErrnoText());
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::string cause = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "not a regular file";
    ::close(fd_);
    fd_ = -1;
    Fail(path_, cause);
  }
  size_ = static_cast<uint64_t>(st.st_size);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void InputFile::CheckRange(uint64_t offset, size_t n, const char* what) const {
  if (offset > size_ || n > size_ - offset) {
    Fail(path_, std::string(what) + " runs past the end of the file (offset " +
                    std::to_string(offset) + ")");
  }
}

void InputFile::ReadAt(uint64_t offset, void* buffer, size_t n, const char* what) const {
  CheckRange(offset, n, what);
  auto* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    auto got = pread(fd_, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path_, "read error: " + ErrnoText());
    if (got == 0) Fail(path_, std::string(what) + ": file shrank while being read");
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

Bytes InputFile::ReadAt(uint64_t offset, size_t n, const char* what) const {
  CheckRange(offset, n, what);  // before allocating what a damaged field asks for
  Bytes out(n);
  ReadAt(offset, out.data(), n, what);
  return out;
}

size_t InputFile::ReadSome(void* buffer, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) Fail(path_, "read error: " + ErrnoText());
  }
}

FileStamp InputFile::StampNow() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(path_, "cannot look at it: " + ErrnoText());
  return StampOf(st);
}

Bytes ReadWholeFile(const std::string& path) {
  InputFile in(path);
  return in.ReadAt(0, static_cast<size_t>(in.size()), "file");
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  OutputTarget target = ResolveOutput(path_);
  stream_target_ = target.stream ? target.path : "";
  // A node takes the package as a stream, but the package is written out of
  // order (the record last): it is made in the temporary folder first.
  std::string beside =
      target.stream ? (std::filesystem::temp_directory_path() / "mksfx").string() : target.path;
  std::string pattern = beside + ".tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  {
    SignalsHeld held;
    fd_ = ::mkstemp(name.data());
#ifdef _WIN32
    if (fd_ >= 0) _setmode(fd_, _O_BINARY);
#endif
    if (fd_ >= 0) {
      temp_path_ = name.data();
      final_path_ = target.path;
      WatchTemp(temp_path_);
    }
  }
  if (fd_ < 0) {
    Fail(path_, std::string("cannot create a temporary file ") +
                    (target.stream ? "in " + beside : "beside it") + ": " + ErrnoText());
  }
  identity_ = IdentityOfDescriptor(fd_);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_path_.c_str());
  ForgetTemp();
}

void OutputFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    auto put = pwrite(fd_, p, n, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail(path_, "write error: " + ErrnoText());
    p += put;
    n -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
}

void OutputFile::ReadAt(uint64_t offset, void* data, size_t n) const {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    auto got = pread(fd_, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path_, "read error: " + ErrnoText());
    if (got == 0) Fail(path_, "read past the end of what was written");
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

void OutputFile::Write(const void* data, size_t n) {
  WriteAt(position_, data, n);
  position_ += n;
}

void OutputFile::Truncate(uint64_t offset) {
  if (ftruncate(fd_, offset) != 0) {
    Fail(path_, "cannot truncate: " + ErrnoText());
  }
  position_ = offset;
}

void OutputFile::Commit() {
  if (!stream_target_.empty()) {
    CopyToStream();
  } else {
    auto mask = ::umask(0);
    ::umask(mask);
    if (fchmod(fd_, 0755 & ~mask) != 0) Fail(path_, "cannot set the mode: " + ErrnoText());
    if (fsync(fd_) != 0) Fail(path_, "cannot flush: " + ErrnoText());
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    Fail(path_, "cannot close: " + ErrnoText());
  }
  fd_ = -1;
  if (!stream_target_.empty()) return;  // the destructor removes the temporary file
  // std::filesystem::rename replaces an existing file on every host.
  std::error_code error;
  std::filesystem::rename(temp_path_, final_path_, error);
  if (error) Fail(path_, "cannot rename the finished file into place: " + error.message());
  committed_ = true;
  ForgetTemp();
}

// The finished package, from its first byte, into the device or FIFO, which
// is opened only now: a FIFO's reader sees a whole package or nothing.
void OutputFile::CopyToStream() {
  int node = ::open(stream_target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | kOpenBinary);
  if (node < 0) Fail(path_, "cannot open for writing: " + ErrnoText());
  std::vector<uint8_t> buffer(kStreamChunk);
  for (uint64_t at = 0; at < position_;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(position_ - at, buffer.size()));
    auto got = pread(fd_, buffer.data(), n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(node);
      Fail(path_, "cannot read back the temporary file: " + ErrnoText());
    }
    for (size_t done = 0; done < static_cast<size_t>(got);) {
      auto put = ::write(node, buffer.data() + done, static_cast<size_t>(got) - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ::close(node);
        Fail(path_, "write error: " + ErrnoText());
      }
      done += static_cast<size_t>(put);
    }
    at += static_cast<uint64_t>(got);
  }
  if (::close(node) != 0) Fail(path_, "cannot close: " + ErrnoText());
}

}  // namespace mksfx
