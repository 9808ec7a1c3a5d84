// Entry names: from the name stored in the archive to the output path under
// target_folder.  These rules decide where a file may be written, so every
// name that could land outside the folder is passed over here, and a path the
// file layer could only take cut short is refused rather than shortened.
#include <cstring>
#include <map>
#include <string>

#include "platform/printable_text.h"
#include "platform/strings.h"
#include "state/sfx_state.h"
#include "unzip/extract.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// True when a component between separators is "..".
bool ClimbsOut(const char* name) {
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsSeparator(*p)) {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return true;
      if (*p == '\0') return false;
      component = p + 1;
    }
  }
}

// The file paths of the walk so far, as the host compares them: each
// folded path with the path it was first met as.
std::map<std::string, std::string> folded_paths;

// Where `shown` may be cut at `at` or before it without splitting a UTF-8
// sequence or an escape ("\x1b", "\u202e").
size_t CutBefore(const std::string& shown, size_t at) {
  while (at > 0 && (static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80) --at;
  for (size_t back = 1; back <= 5 && back <= at; ++back) {
    const size_t start = at - back;
    if (shown[start] != plat::kQuotedEscapeMark || start + 1 >= shown.size()) continue;
    const size_t length = shown[start + 1] == 'x' ? 4 : shown[start + 1] == 'u' ? 6 : 0;
    if (start + length > at) return start;
  }
  return at;
}

}  // namespace

const char* NameInMessage(const char* name) {
  static char quoted[ENTRY_NAME_SIZE];
  std::string shown = plat::QuotedInMessage(name);
  if (shown.size() >= sizeof quoted) {
    shown.resize(CutBefore(shown, sizeof quoted - 4));
    shown.append("...");
  }
  std::memcpy(quoted, shown.c_str(), shown.size() + 1);
  return quoted;
}

bool IsFolderEntryName(const char* name, size_t length) {
  return length != 0 && IsSeparator(name[length - 1]);
}

int IsUnsafeNameChar(unsigned char c) {
  static constexpr char kReplaced[] = " \"*+,/;<=>?[]|\x7F";
  if (c == 0) return 0;
  if (c < 0x20) return 1;
  return std::strchr(kReplaced, static_cast<char>(c)) != nullptr;
}

void CleanEntryName() {
  plat::OemToAnsi(sfx.entry_name, sfx.entry_name_ansi);
  for (char* p = sfx.entry_name_ansi; *p != '\0'; ++p) {
    if (*p == '/') {
      *p = '\\';
    } else if (IsUnsafeNameChar(static_cast<unsigned char>(*p))) {
      *p = '_';
    }
  }
  plat::AnsiToOem(sfx.entry_name_ansi, sfx.entry_name);
}

int BuildTargetPath() {
  // Every leading separator goes, not just one: "//etc" must not stay rooted
  // when target_folder is empty.
  const char* name = sfx.entry_name;
  while (IsSeparator(*name)) ++name;
  const size_t folder_length = std::strlen(sfx.target_folder);
  // Without a target folder a drive in the name would name a folder of its
  // own choosing.
  if (folder_length == 0 && name[0] != '\0' && name[1] == ':') return TARGET_PASS_OVER;
  const bool add_separator =
      folder_length != 0 && !IsSeparator(sfx.target_folder[folder_length - 1]);
  const size_t name_length = std::strlen(name);
  if (folder_length + add_separator + name_length > OUTPUT_PATH_MAX) return TARGET_TOO_LONG;

  char work[ENTRY_NAME_SIZE];
  std::memcpy(work, sfx.target_folder, folder_length);
  size_t at = folder_length;
  if (add_separator) work[at++] = '\\';
  const size_t name_at = at;
  std::memcpy(work + at, name, name_length + 1);
  for (char* p = work; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
  std::memcpy(sfx.entry_name, work, name_at + name_length + 1);
  // Only the entry's own part is judged: target_folder is ours.
  return ClimbsOut(sfx.entry_name + name_at) ? TARGET_PASS_OVER : TARGET_GO_ON;
}

char* FileNamePart(char* path) {
  // The first character is never taken for a separator.
  for (size_t i = std::strlen(path); i > 1; --i) {
    if (IsSeparator(path[i - 1])) return path + i;
  }
  return path;
}

int IsCaseTwin(char* earlier) {
  std::string folded;
  if (!plat::HostFoldedName(sfx.entry_name, folded)) return 0;
  auto [it, added] = folded_paths.emplace(folded, sfx.entry_name);
  if (added || it->second == sfx.entry_name) return 0;
  plat::OemToAnsi(it->second.c_str(), earlier);
  return 1;
}

void ForgetEntryPaths() {
  folded_paths.clear();
}
