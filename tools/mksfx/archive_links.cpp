// A link entry's data is its target's name, relative to the link's folder;
// the name is resolved as the file system would, within the archive's names.
#include "archive_links.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>

#include "format/zip_format.h"
#include "tool_error.h"
#include "tools/rawdeflate/raw_deflate.h"

namespace mksfx {

namespace {

constexpr uint32_t kTypeBits = 0170000;
constexpr uint32_t kLinkType = 0120000;
constexpr size_t kLongestTarget = 4096;
constexpr size_t kNoRecord = SIZE_MAX;
constexpr char kHolding[] = "leads to a folder holding ";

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

// The archive name a link leads to ("" for the archive's top); none when it
// leads out of the archive.
std::optional<std::string> TargetName(const std::string& link, const std::string& target) {
  if (target.empty() || target[0] == '/' || target[0] == '\\') return std::nullopt;
  std::string folder = Normal(link);
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
  std::string name = Normal(folder + target);
  if (name == ".." || name.rfind("../", 0) == 0) return std::nullopt;
  return name;
}

// Whether `name` lies inside `folder` ("" is the archive's top).
bool Within(const std::string& name, const std::string& folder) {
  return folder.empty() ? !name.empty() : name.rfind(folder + "/", 0) == 0;
}

// What a link leads to, through any chain of links: a file's record, or a
// folder (its normal name, and its record when it has one).
struct Target {
  bool folder = false;
  size_t record = kNoRecord;
  std::string name;
};

class LinkResolver {
 public:
  LinkResolver(const InputFile& in, const std::vector<CentralRecord>& records)
      : in_(in), records_(records) {
    for (size_t i = 0; i < records.size(); ++i) by_name_.emplace(Normal(records[i].entry.name), i);
  }

  // The entries the link at `index` becomes, or false with `why` set.
  bool Expand(size_t index, LinkExpansion* out, std::string* why) {
    std::vector<std::string> open;  // folders being copied, for loops
    top_ = index;
    return ExpandInto(index, records_[index].entry.name, open, out, why);
  }

  std::string Shown(size_t index) {
    const ZipEntry& e = records_[index].entry;
    return "\"" + e.name + "\" -> \"" + ReadTarget(in_, e) + "\"";
  }

 private:
  bool ExpandInto(size_t index, const std::string& as, std::vector<std::string>& open,
                  LinkExpansion* out, std::string* why) {
    Target target;
    if (!Resolve(index, &target, why)) return false;
    if (!target.folder) {
      out->push_back({as, target.record});
      return true;
    }
    for (const std::string& folder : open) {
      if (folder == target.name || Within(folder, target.name)) {
        *why = "loops (leads to a folder that holds it)";
        return false;
      }
    }
    open.push_back(target.name);
    if (target.record != kNoRecord) out->push_back({as + "/", target.record});
    for (size_t i = 0; i < records_.size(); ++i) {
      const ZipEntry& e = records_[i].entry;
      std::string name = Normal(e.name);
      if (!Within(name, target.name)) continue;
      std::string inside = as + "/" + name.substr(target.name.empty() ? 0 : target.name.size() + 1);
      if (IsLinkEntry(e)) {
        if (ExpandInto(i, inside, open, out, why)) continue;
        // Name the link inside that cannot be followed, the innermost one,
        // unless it is the link being followed itself.
        if (i != top_ && why->rfind(kHolding, 0) != 0)
          *why = kHolding + ("\"" + e.name + "\", which " + *why);
        return false;
      } else {
        out->push_back({inside + (IsFolderEntry(e) ? "/" : ""), i});
      }
    }
    open.pop_back();
    return true;
  }

  bool Resolve(size_t index, Target* target, std::string* why) {
    std::set<size_t> seen;
    for (size_t at = index;;) {
      seen.insert(at);
      const ZipEntry& link = records_[at].entry;
      std::optional<std::string> found = TargetName(link.name, ReadTarget(in_, link));
      std::string name = found.value_or("");
      auto it = by_name_.find(name);
      if (!found) {
        *why = "leads out of the archive";
      } else if (it == by_name_.end()) {
        if (!HoldsEntries(name)) {
          *why = "leads to nothing in the archive";
          return false;
        }
        *target = {true, kNoRecord, name};  // a folder with no entry of its own
        return true;
      } else if (seen.count(it->second) != 0) {
        *why = "loops";
      } else if (IsLinkEntry(records_[it->second].entry)) {
        at = it->second;
        continue;
      } else {
        *target = {IsFolderEntry(records_[it->second].entry), it->second, name};
        return true;
      }
      return false;
    }
  }

  bool HoldsEntries(const std::string& folder) const {
    if (folder.empty()) return !records_.empty();
    auto next = by_name_.lower_bound(folder + "/");
    return next != by_name_.end() && Within(next->first, folder);
  }

  const InputFile& in_;
  const std::vector<CentralRecord>& records_;
  std::map<std::string, size_t> by_name_;
  size_t top_ = kNoRecord;  // the link Expand follows
};

}  // namespace

bool IsLinkEntry(const ZipEntry& e) {
  return (e.version_made_by >> 8) == ZIP_HOST_UNIX &&
         ((e.external_attr >> 16) & kTypeBits) == kLinkType;
}

std::map<size_t, LinkExpansion> ResolveArchiveLinks(const InputFile& in,
                                                    const std::vector<CentralRecord>& records,
                                                    bool follow, const std::string& fix) {
  LinkResolver resolver(in, records);
  std::map<size_t, LinkExpansion> expansions;
  std::string refused;
  size_t count = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!IsLinkEntry(records[i].entry)) continue;
    LinkExpansion entries;
    std::string why;
    if (follow && resolver.Expand(i, &entries, &why)) {
      expansions[i] = std::move(entries);
      continue;
    }
    refused += (count++ == 0 ? "" : ", ") + resolver.Shown(i) + (why.empty() ? "" : " " + why);
  }
  if (count == 0) return expansions;
  std::string links = count == 1 ? "a symbolic link" : std::to_string(count) + " symbolic links";
  if (follow) {
    Fail(in.path(), links + " that -L cannot follow within the archive: " + refused + "; " + fix);
  }
  Fail(in.path(), "holds " + links +
                      ", which the stub would write as small files holding their targets' "
                      "names: " +
                      refused + "; " + fix);
}

}  // namespace mksfx
