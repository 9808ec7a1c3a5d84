// Each entry's name is judged part by part with the Windows host's own rule
// (format/windows_names.h); then every path and each folder on it is folded
// to one case, since Windows finds a file whatever the case of its name.
#include "windows_names_check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "format/unicode_upper_table.h"
#include "format/windows_names.h"
#include "format/zip_format.h"
#include "tool_error.h"

namespace mksfx {

namespace {

// The Windows stub extracts into the user's %TEMP%, usually
// C:\Users\NAME\AppData\Local\Temp; with the longest account name Windows
// allows (20 characters) and the stub's folder name that is this path.
constexpr char kUsualWindowsFolder[] =
    "C:\\Users\\12345678901234567890\\AppData\\Local\\Temp\\PLXR0123ABCD";
constexpr size_t kWindowsFolderLength = sizeof(kUsualWindowsFolder) - 1;
// A file's path (MAX_PATH less its terminator), and a folder's: Windows
// keeps room for an 8.3 name in the folders it makes.
constexpr size_t kMaxWindowsPath = 259;
constexpr size_t kMaxWindowsFolder = 247;

// The Windows stub reads a name's bytes in the machine's OEM code page, so a
// byte above 127 is a letter of that page, and Windows takes its lower- and
// upper-case forms for one.  The pairs are those of code page 437, the usual
// one: the UTF-8 names U+0104 (C4 84) and U+010E (C4 8E) both become a line
// drawing character and then a-umlaut, in small and in capital form.
char WindowsFolded(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0x81:
      return '\x9A';  // u-umlaut
    case 0x82:
      return '\x90';  // e-acute
    case 0x84:
      return '\x8E';  // a-umlaut
    case 0x86:
      return '\x8F';  // a-ring
    case 0x87:
      return '\x80';  // c-cedilla
    case 0x91:
      return '\x92';  // ae
    case 0x94:
      return '\x99';  // o-umlaut
    case 0xA4:
      return '\xA5';  // n-tilde
    case 0xE5:
      return '\xE4';  // sigma
    case 0xED:
      return '\xE8';  // phi
    default:
      return WindowsUpper(c);
  }
}

// A UTF-16 unit as Windows compares names: its simple uppercase mapping.
uint32_t UpperUnit(uint32_t unit) {
  const auto* end = kUnicodeUpper + sizeof kUnicodeUpper / sizeof kUnicodeUpper[0];
  const auto* at = std::lower_bound(
      kUnicodeUpper, end, unit, [](const uint16_t(&pair)[2], uint32_t u) { return pair[0] < u; });
  return at != end && (*at)[0] == unit ? (*at)[1] : unit;
}

// One UTF-8 sequence of `name` at `i`, its code point in `cp`; 0 when it is not
// one (a stray byte, an overlong form, a surrogate, past U+10FFFF).
size_t Utf8Step(const std::string& name, size_t i, uint32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(name[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > name.size()) return 0;
  cp = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool IsUtf8(const std::string& name) {
  uint32_t cp = 0;
  for (size_t i = 0, step = 0; i < name.size(); i += step) {
    step = Utf8Step(name, i, cp);
    if (step == 0) return false;
  }
  return true;
}

// A UTF-8 path folded unit by unit, as code points (characters beyond the
// Basic Multilingual Plane are surrogate pairs there, which no table maps).
std::string FoldedUtf8(const std::string& name) {
  std::string folded;
  uint32_t cp = 0;
  for (size_t i = 0, step = 0; i < name.size(); i += step) {
    step = Utf8Step(name, i, cp);
    const uint32_t unit = cp <= 0xFFFF ? UpperUnit(cp) : cp;
    folded.append(reinterpret_cast<const char*>(&unit), sizeof unit);
  }
  return folded;
}

// A code page 437 path in the same units: ASCII as code points, so that it
// meets a UTF-8 name of the same letters; a byte above 127 folded by that
// page, and kept apart from every code point.
std::string FoldedCp437(const std::string& name) {
  std::string folded;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(WindowsFolded(c));
    const uint32_t unit = byte < 0x80 ? byte : 0x110000 + byte;
    folded.append(reinterpret_cast<const char*>(&unit), sizeof unit);
  }
  return folded;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

std::string FaultText(WindowsPartFault fault) {
  switch (fault) {
    case WINDOWS_PART_DEVICE:
      return "is a device name on Windows (with any extension)";
    case WINDOWS_PART_TRAILING:
      return "ends in a dot or a blank, which Windows drops";
    case WINDOWS_PART_CHARACTER:
      return "holds a character Windows forbids in names (a control character or < > : \" | * ?)";
    case WINDOWS_PART_PLAIN:
      break;
  }
  return "";
}

class WindowsNames {
 public:
  void Check(const std::string& name, bool utf8) {
    utf8_ = utf8;
    if (utf8 && !IsUtf8(name)) {
      Add(Printable(name) +
          " is flagged UTF-8 but is not valid UTF-8 (a stray byte, an overlong "
          "form or an encoded surrogate)");
      return;
    }
    size_t folder_end = 0;  // the longest folder the stub makes for the entry
    std::string plain;      // the path as Windows makes it: no "." levels
    for (size_t start = 0; start <= name.size();) {
      size_t end = start;
      while (end < name.size() && !IsSeparator(name[end])) ++end;
      std::string part = name.substr(start, end - start);
      WindowsPartFault fault = WindowsPartFaultOf(part.data(), part.size());
      if (fault != WINDOWS_PART_PLAIN) {
        Add("\"" + name + "\": \"" + part + "\" " + FaultText(fault));
        return;
      }
      if (!part.empty() && part != ".") {
        plain += (plain.empty() ? "" : "/") + part;
        if (!CheckCase(plain)) return;
        if (end < name.size()) folder_end = end;
      }
      start = end + 1;
    }
    CheckLength(name, folder_end);
  }

  void Report(const std::string& file) const {
    if (faults_.empty()) return;
    std::string all;
    for (size_t i = 0; i < faults_.size(); ++i) all += (i == 0 ? "" : "; ") + faults_[i];
    bool one = faults_.size() == 1;
    Fail(file, "the Windows stub would not write " +
                   std::string(one ? "this name as it stands" : "these names as they stand") +
                   " (it ends with \"Can't create output file\", status 73): " + all + "; rename " +
                   (one ? "it" : "them") + ", or pack for the Linux stub");
  }

 private:
  // Once each: the entries inside two folders that differ by case meet the
  // same pair of folders.
  void Add(const std::string& fault) {
    if (told_.insert(fault).second) faults_.push_back(fault);
  }

  // Windows keeps one of two names that differ only by case: a second file
  // would be refused, a second folder merged into the first.
  bool CheckCase(const std::string& path) {
    std::string folded = utf8_ ? FoldedUtf8(path) : FoldedCp437(path);
    auto [it, added] = seen_.emplace(folded, path);
    if (!added && it->second != path) {
      Add("\"" + it->second + "\" and \"" + path +
          "\" differ only by case, and Windows takes "
          "them for one");
      return false;
    }
    return true;
  }

  void CheckLength(const std::string& name, size_t folder_end) {
    size_t path = kWindowsFolderLength + 1 + name.size();
    size_t folder = kWindowsFolderLength + 1 + folder_end;
    std::string shown = Quoted(name);
    if (path > kMaxWindowsPath) {
      Add(shown + " would be a path of " + std::to_string(path) +
          " characters under the usual %TEMP% folder (" + std::to_string(kWindowsFolderLength) +
          " characters with the stub's), and Windows takes " + std::to_string(kMaxWindowsPath) +
          ": shorten it to " + std::to_string(kMaxWindowsPath - kWindowsFolderLength - 1));
    } else if (folder > kMaxWindowsFolder) {
      Add(shown + " is in a folder whose path would be " + std::to_string(folder) +
          " characters under the usual %TEMP% folder, and Windows " + "makes folders of at most " +
          std::to_string(kMaxWindowsFolder) + ": shorten its folders to " +
          std::to_string(kMaxWindowsFolder - kWindowsFolderLength - 1));
    }
  }

  static std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
  }

  // A name's bytes shown with those above 127 as \xNN.
  static std::string Printable(const std::string& name) {
    std::string shown = "\"";
    for (char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        shown += c;
      } else {
        const char digits[] = "0123456789abcdef";
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 15];
      }
    }
    return shown + "\"";
  }

  bool utf8_ = false;  // the entry being checked carries the UTF-8 flag
  std::vector<std::string> faults_;
  std::set<std::string> told_;
  std::map<std::string, std::string> seen_;  // folded path: the first name that had it
};

}  // namespace

void CheckWindowsNames(const std::string& file, const std::vector<ZipEntry>& entries) {
  WindowsNames names;
  // Names without the UTF-8 flag are code page 437; ASCII reads the same in both.
  for (const ZipEntry& e : entries) names.Check(e.name, (e.flags & ZIP_FLAG_UTF8) != 0);
  names.Report(file);
}

}  // namespace mksfx
