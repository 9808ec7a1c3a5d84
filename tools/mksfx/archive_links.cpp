// A link entry's data is its target's name, relative to the link's folder;
// the name is resolved as the file system would, within the archive's names.
#include "archive_links.h"

#include <filesystem>
#include <set>

#include "format/zip_format.h"
#include "tool_error.h"
#include "tools/rawdeflate/raw_deflate.h"

namespace mksfx {

namespace {

constexpr uint32_t kTypeBits = 0170000;
constexpr uint32_t kLinkType = 0120000;
constexpr size_t kLongestTarget = 4096;

bool IsFolderEntry(const ZipEntry& e) {
  return !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
}

// The name as the file system would take it: "./a//b/" is "a/b".
std::string Normal(const std::string& name) {
  std::string s = std::filesystem::path(name).lexically_normal().generic_string();
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s == "." ? "" : s;
}

std::string ReadTarget(const InputFile& in, const ZipEntry& e) {
  std::string what = "link \"" + e.name + "\"";
  if (e.compressed > kLongestTarget) Fail(in.path(), what + ": its target's name is too long");
  Bytes local = in.ReadAt(e.local_offset, LOCAL_RECORD_SIZE, what.c_str());
  uint64_t data = e.local_offset + LOCAL_RECORD_SIZE + GetLe16(&local[LOCAL_NAME_LENGTH]) +
                  GetLe16(&local[LOCAL_EXTRA_LENGTH]);
  Bytes raw = in.ReadAt(data, static_cast<size_t>(e.compressed), what.c_str());
  if (e.method == ZIP_METHOD_DEFLATED)
    raw = rawdeflate::Expand(raw.data(), raw.size(), kLongestTarget);
  else if (e.method != ZIP_METHOD_STORED)
    Fail(in.path(), what + ": unknown compression method");
  return std::string(raw.begin(), raw.end());
}

// The archive name a link leads to; "" when it leads out of the archive.
std::string TargetName(const std::string& link, const std::string& target) {
  if (target.empty() || target[0] == '/' || target[0] == '\\') return "";
  std::string folder = Normal(link);
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  std::string name = Normal(folder + target);
  if (name.empty() || name == ".." || name.rfind("../", 0) == 0) return "";
  return name;
}

class LinkResolver {
 public:
  LinkResolver(const InputFile& in, const std::vector<CentralRecord>& records)
      : in_(in), records_(records) {
    for (size_t i = 0; i < records.size(); ++i) by_name_.emplace(Normal(records[i].entry.name), i);
  }

  // The file the link at `index` leads to, or "" with `why` set.
  bool Resolve(size_t index, size_t* file, std::string* why) {
    std::set<size_t> seen;
    for (size_t at = index;;) {
      seen.insert(at);
      const ZipEntry& link = records_[at].entry;
      std::string name = TargetName(link.name, ReadTarget(in_, link));
      auto it = by_name_.find(name);
      if (name.empty()) {
        *why = "leads out of the archive";
      } else if (it == by_name_.end()) {
        *why = "leads to nothing in the archive";
      } else if (IsFolderEntry(records_[it->second].entry)) {
        *why = "leads to a folder (-L follows links to files only)";
      } else if (seen.count(it->second) != 0) {
        *why = "loops";
      } else if (IsLinkEntry(records_[it->second].entry)) {
        at = it->second;
        continue;
      } else {
        *file = it->second;
        return true;
      }
      return false;
    }
  }

  std::string Shown(size_t index) {
    const ZipEntry& e = records_[index].entry;
    return "\"" + e.name + "\" -> \"" + ReadTarget(in_, e) + "\"";
  }

 private:
  const InputFile& in_;
  const std::vector<CentralRecord>& records_;
  std::map<std::string, size_t> by_name_;
};

}  // namespace

bool IsLinkEntry(const ZipEntry& e) {
  return (e.version_made_by >> 8) == ZIP_HOST_UNIX &&
         ((e.external_attr >> 16) & kTypeBits) == kLinkType;
}

std::map<size_t, size_t> ResolveArchiveLinks(const InputFile& in,
                                             const std::vector<CentralRecord>& records, bool follow,
                                             const std::string& fix) {
  LinkResolver resolver(in, records);
  std::map<size_t, size_t> targets;
  std::string refused;
  size_t count = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!IsLinkEntry(records[i].entry)) continue;
    size_t file = 0;
    std::string why;
    if (follow && resolver.Resolve(i, &file, &why)) {
      targets[i] = file;
      continue;
    }
    refused += (count++ == 0 ? "" : ", ") + resolver.Shown(i) + (why.empty() ? "" : " " + why);
  }
  if (count == 0) return targets;
  std::string links = count == 1 ? "a symbolic link" : std::to_string(count) + " symbolic links";
  if (follow) {
    Fail(in.path(),
         links + " that -L cannot follow to a file in the archive: " + refused + "; " + fix);
  }
  Fail(in.path(), "holds " + links +
                      ", which the stub would write as small files holding their targets' "
                      "names: " +
                      refused + "; " + fix);
}

}  // namespace mksfx
