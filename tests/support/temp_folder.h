// The C++ tests' private folders: made fresh under /tmp for a test (or a test
// program) and removed, with everything in it, when the object goes, folders
// whose rights a test took away included.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
 public:
  // "/tmp/PREFIX-XXXXXX", mode 0700; throws std::runtime_error when it cannot
  // be made.
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Removes `path` and all it holds, giving the owner back every right on its
// folders first (links are not followed); a path already gone is no error.
void RemoveTree(const std::filesystem::path& path);

}  // namespace testsupport
