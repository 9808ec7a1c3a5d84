// DOS paths as host paths: the one drive C, '\\' as separator, and the parts of
// a path.  Plain C++, shared by the hosts and the in-memory file service.
#include <cctype>

#include "platform/dos_model/dos_services.h"

namespace plat::dos {

namespace {

constexpr char kOnlyDrive = 'C';

bool HasDrivePrefix(const char* path) {
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

}  // namespace

bool HostPath(const void* dos_path, std::string& host, WORD& error) {
  const char* path = static_cast<const char*>(dos_path);
  if (path == nullptr) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (HasDrivePrefix(path)) {
    if (std::toupper(static_cast<unsigned char>(path[0])) != kOnlyDrive) {
      error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    path += 2;
    if (*path == '\0') path = ".";  // "C:" is the current folder of drive C
  }
  host.assign(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return true;
}

std::string ParentOf(const std::string& host) {
  size_t end = host.size();
  while (end > 1 && host[end - 1] == '/') --end;  // "a/b/" names b
  size_t slash = host.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  while (slash > 0 && host[slash - 1] == '/') --slash;
  return slash == 0 ? "/" : host.substr(0, slash);
}

std::string LastPartOf(const std::string& host) {
  size_t end = host.size();
  while (end > 1 && host[end - 1] == '/') --end;
  size_t slash = host.rfind('/', end - 1);
  size_t begin = slash == std::string::npos ? 0 : slash + 1;
  return host.substr(begin, end - begin);
}

}  // namespace plat::dos
