// Files as the tool uses them: inputs read at given offsets, and one output
// written under a temporary name beside its target and renamed only when
// complete, so a failed run leaves nothing behind.  An output that is a
// character device or a FIFO is written in place, once the package is whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "bytes.h"
#include "host_compat.h"

namespace mksfx {

class InputFile {
 public:
  explicit InputFile(std::string path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }
  // Reads exactly n bytes at offset; running past the end is an error naming
  // `what`.
  void ReadAt(uint64_t offset, void* buffer, size_t n, const char* what) const;
  Bytes ReadAt(uint64_t offset, size_t n, const char* what) const;
  // Reads up to n bytes from the current position; 0 at the end.
  size_t ReadSome(void* buffer, size_t n);
  // The file's size and time now, read again from the open file.
  FileStamp StampNow() const;

 private:
  void CheckRange(uint64_t offset, size_t n, const char* what) const;

  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

Bytes ReadWholeFile(const std::string& path);

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary file unless Commit ran
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  uint64_t position() const { return position_; }
  void Write(const void* data, size_t n);
  void Write(const Bytes& data) { Write(data.data(), data.size()); }
  void WriteAt(uint64_t offset, const void* data, size_t n);
  // Reads back what was written, for checks over the finished bytes.
  void ReadAt(uint64_t offset, void* data, size_t n) const;
  // Cuts the file back to offset and continues writing there.
  void Truncate(uint64_t offset);
  // The temporary file's identity, so that a folder walk can pass over it.
  bool IsSameFile(const FileIdentity& file) const { return file == identity_; }
  // Makes the file executable (0755 less the umask) and gives it its name;
  // or writes it out to the device or FIFO.
  void Commit();

 private:
  void CopyToStream();

  std::string path_;           // as given, for messages
  std::string final_path_;     // the file renamed over (a link's target)
  std::string stream_target_;  // the device or FIFO written to, if any
  std::string temp_path_;
  int fd_ = -1;
  uint64_t position_ = 0;
  FileIdentity identity_;
  bool committed_ = false;
};

}  // namespace mksfx
