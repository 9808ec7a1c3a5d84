// The 16-bit dialog template: a header (style, control count, position, size,
// menu, class, caption, and with DS_SETFONT the point size and face), then per
// control its position, size, id, style, class (a one-byte code with bit 0x80
// for the predefined classes, else a name), text (a string, or 0xFF and a
// resource number) and a creation-data count, here always 0.
#include "dialog_template.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "format/le_bytes.h"

namespace msgtable {
namespace {

// Tested against the dialog's style in PutHeader: only with this bit set do the point size and
// face follow the caption.
constexpr uint32_t kDsSetFont = 0x40;
constexpr uint8_t kOrdinalMark = 0xFF;

// Only a bare class value is looked up here, by its exact capitals. A quoted one, even "BUTTON",
// is written out as a name.
const std::map<std::string, uint8_t> kClassCodes = {
    {"BUTTON", 0x80},  {"EDIT", 0x81},      {"STATIC", 0x82},
    {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85},
};

// One value of a line: quoted (a string), #n (a resource number) or bare.
struct Value {
  // Kept without its quotes, so `quoted` alone tells the string "12" from the number 12.
  std::string text;
  bool quoted = false;
};

using Fields = std::map<std::string, Value>;

// Holds the path and line number of one source line, so that every fault found in its fields can
// name the place. BuildDialogTemplate makes a new one for each line it reads.
class LineReader {
 public:
  LineReader(std::string path, int line) : path_(std::move(path)), line_(line) {}

  // Returns the error instead of throwing it, so that the `throw` stands at the call and the flow
  // visibly ends there.
  std::runtime_error Fault(const std::string& what) const {
    return std::runtime_error(path_ + ":" + std::to_string(line_) + ": " + what);
  }

  // key=value pairs after the line's first word.
  Fields Parse(const std::string& rest) const {
    Fields fields;
    size_t i = 0;
    while (true) {
      while (i < rest.size() && rest[i] == ' ') ++i;
      if (i >= rest.size()) break;
      size_t equals = rest.find('=', i);
      if (equals == std::string::npos) throw Fault("expected key=value");
      std::string key = rest.substr(i, equals - i);
      Value value;
      i = equals + 1;
      if (i < rest.size() && rest[i] == '"') {
        // A quoted value runs to the next quote, with no escapes: it can hold spaces and '=' but
        // never a quote itself.
        size_t close = rest.find('"', i + 1);
        if (close == std::string::npos) throw Fault("unclosed quote after " + key);
        value.text = rest.substr(i + 1, close - i - 1);
        value.quoted = true;
        i = close + 1;
      } else {
        size_t end = rest.find(' ', i);
        if (end == std::string::npos) end = rest.size();
        value.text = rest.substr(i, end - i);
        i = end;
      }
      if (!fields.emplace(key, value).second) throw Fault("repeated key " + key);
    }
    return fields;
  }

  const Value& Get(const Fields& fields, const std::string& key) const {
    auto found = fields.find(key);
    if (found == fields.end()) throw Fault("missing " + key);
    return found->second;
  }

  // The value must be bare and at most `limit`, which callers set to the width of the field they
  // write, so the later narrowing loses nothing.
  uint32_t Number(const Fields& fields, const std::string& key, uint32_t limit) const {
    const Value& value = Get(fields, key);
    if (value.quoted || value.text.empty()) throw Fault(key + " must be a number");
    size_t used = 0;
    // Base 0 lets the prefix choose the base: 0x50 is 80, 80 is 80, and 010 is octal 8.
    unsigned long number = std::stoul(value.text, &used, 0);
    // `used` catches trailing characters: "12ab" stops after 2 of its 4 and is refused.
    if (used != value.text.size() || number > limit) throw Fault(key + " out of range");
    return static_cast<uint32_t>(number);
  }

  std::string Text(const Fields& fields, const std::string& key) const {
    const Value& value = Get(fields, key);
    if (!value.quoted) throw Fault(key + " must be quoted");
    return value.text;
  }

 private:
  std::string path_;
  int line_;
};

void Put8(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
}
// The 0 byte ends the string for the reader, so an empty text still takes one byte and the fields
// after it keep their place.
void PutString(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

void PutGeometry(std::vector<uint8_t>& out, const LineReader& reader, const Fields& fields) {
  // The list gives the order in the template, whatever the order on the source line. The limit
  // 0x7FFF keeps each value from turning negative when read as a signed 16-bit number.
  for (const char* key : {"x", "y", "cx", "cy"})
    AppendLe16(out, reader.Number(fields, key, 0x7FFF));
}

void PutHeader(std::vector<uint8_t>& out, const LineReader& reader, const Fields& fields) {
  uint32_t style = reader.Number(fields, "style", 0xFFFFFFFF);
  AppendLe32(out, style);
  Put8(out, 0);  // control count, patched once every control is read
  PutGeometry(out, reader, fields);
  PutString(out, reader.Text(fields, "menu"));
  PutString(out, reader.Text(fields, "class"));
  PutString(out, reader.Text(fields, "caption"));
  if (style & kDsSetFont) {
    AppendLe16(out, reader.Number(fields, "points", 0xFFFF));
    PutString(out, reader.Text(fields, "face"));
  }
}

void PutControl(std::vector<uint8_t>& out, const LineReader& reader, const Fields& fields) {
  PutGeometry(out, reader, fields);
  AppendLe16(out, reader.Number(fields, "id", 0xFFFF));
  AppendLe32(out, reader.Number(fields, "style", 0xFFFFFFFF));
  const Value& cls = reader.Get(fields, "class");
  if (cls.quoted) {
    PutString(out, cls.text);
  } else {
    // A bare class takes a single byte with no terminator, as bit 0x80 already sets it apart from
    // the first letter of an ASCII name.
    auto code = kClassCodes.find(cls.text);
    if (code == kClassCodes.end()) throw reader.Fault("unknown class " + cls.text);
    Put8(out, code->second);
  }
  const Value& text = reader.Get(fields, "text");
  if (text.quoted) {
    PutString(out, text.text);
  } else {
    if (text.text.size() < 2 || text.text[0] != '#') throw reader.Fault("text: quoted or #n");
    // The digits after '#' are wrapped as a field of their own so that Number checks them like any
    // other value: "#12" gives the bytes FF 0C 00.
    Fields number{{"n", Value{text.text.substr(1), false}}};
    Put8(out, kOrdinalMark);
    AppendLe16(out, reader.Number(number, "n", 0xFFFF));
  }
  Put8(out, 0);  // no creation data
}

}  // namespace

// Reads the source line by line and appends to one buffer, so controls land in the template in
// source order. A non-empty `out` doubles as the sign that the dialog line has been seen, since
// PutHeader always writes something.
std::vector<uint8_t> BuildDialogTemplate(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::vector<uint8_t> out;
  size_t controls = 0;
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    if (raw.empty() || raw[0] == '#') continue;
    LineReader reader(path, line);
    std::istringstream words(raw);
    std::string kind;
    words >> kind;
    // The rest is cut off by the length of the kind word, so that word must stand at the very
    // start of the line.
    Fields fields = reader.Parse(raw.substr(kind.size()));
    if (kind == "dialog") {
      if (!out.empty()) throw reader.Fault("a second dialog line");
      PutHeader(out, reader, fields);
    } else if (kind == "control") {
      if (out.empty()) throw reader.Fault("control before the dialog line");
      PutControl(out, reader, fields);
      ++controls;
    } else {
      throw reader.Fault("unknown line kind " + kind);
    }
  }
  if (out.empty()) throw std::runtime_error(path + ": no dialog line");
  // The count has one byte in the header; 256 controls would be stored as 0.
  if (controls > 0xFF) throw std::runtime_error(path + ": more than 255 controls");
  // The style takes bytes 0 to 3, so the count that PutHeader left at 0 is byte 4. This must move
  // if the header's layout changes.
  out[4] = static_cast<uint8_t>(controls);
  return out;
}

}  // namespace msgtable
