// The one way the tool fails: an error naming the file concerned and the cause,
// caught in main and printed as one line.
#pragma once

#include <stdexcept>
#include <string>

namespace mksfx {

class ToolError : public std::runtime_error {
 public:
  ToolError(std::string file, const std::string& cause)
      : std::runtime_error(cause), file_(std::move(file)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

[[noreturn]] inline void Fail(const std::string& file, const std::string& cause) {
  throw ToolError(file, cause);
}

// Changes the tool makes to an archive are told on standard error, after the
// package is complete.
void Note(const std::string& file, const std::string& what);

}  // namespace mksfx
