// Writes the real in-memory dialog template from the 16-bit one, field by
// field: the header, the menu, class and caption, the font, then each item
// with its class (a predefined class as its atom), its text (a resource
// number as one) and its creation data.
#include "platform/win32/user/dialog_template_real.h"

#include <cstring>

#include "platform/win32/windows_handles.h"

namespace plat::win {
namespace {

constexpr uint16_t kOrdinal = 0xFFFF;

struct Predefined {
  const char* name;
  uint16_t atom;
};
// The real system's atoms of the predefined classes are the 16-bit codes.
constexpr Predefined kPredefined[] = {
    {"BUTTON", 0x80},  {"EDIT", 0x81},      {"STATIC", 0x82},
    {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85},
};

class Writer {
 public:
  void Word(uint16_t v) { words_.push_back(v); }
  void Dword(uint32_t v) {
    Word(static_cast<uint16_t>(v & 0xFFFF));
    Word(static_cast<uint16_t>(v >> 16));
  }
  void Short(int16_t v) { Word(static_cast<uint16_t>(v)); }
  void Text(const std::string& text) {
    for (wchar_t c : Wide(text.c_str())) Word(static_cast<uint16_t>(c));
    Word(0);
  }
  void TextOrOrdinal(const TemplateText& t) {
    if (t.is_ordinal) {
      Word(kOrdinal);
      Word(t.ordinal);
    } else {
      Text(t.text);
    }
  }
  void AlignToDword() {
    if (words_.size() % 2 != 0) Word(0);
  }
  std::vector<uint32_t> Take() {
    AlignToDword();
    std::vector<uint32_t> out(words_.size() / 2);
    std::memcpy(out.data(), words_.data(), words_.size() * sizeof(uint16_t));
    return out;
  }

 private:
  std::vector<uint16_t> words_;
};

void ClassField(Writer* w, const std::string& name) {
  for (const Predefined& p : kPredefined) {
    if (name == p.name) {
      w->Word(kOrdinal);
      w->Word(p.atom);
      return;
    }
  }
  w->Text(name);
}

void Item(Writer* w, const DialogItemTemplate& item) {
  w->AlignToDword();
  w->Dword(item.style);
  w->Dword(0);  // extended style
  w->Short(item.x);
  w->Short(item.y);
  w->Short(item.width);
  w->Short(item.height);
  w->Word(item.id);
  ClassField(w, item.class_name);
  w->TextOrOrdinal(item.text);
  // The creation data: its size in bytes, then the bytes, WORD-aligned.
  w->Word(static_cast<uint16_t>(item.create_data.size()));
  for (size_t i = 0; i < item.create_data.size(); i += 2) {
    uint16_t lo = item.create_data[i];
    uint16_t hi = i + 1 < item.create_data.size() ? item.create_data[i + 1] : 0;
    w->Word(static_cast<uint16_t>(lo | (hi << 8)));
  }
}

}  // namespace

std::vector<uint32_t> RealDialogTemplate(const DialogTemplate& t) {
  Writer w;
  w.Dword(t.style);
  w.Dword(0);  // extended style
  w.Word(static_cast<uint16_t>(t.items.size()));
  w.Short(t.x);
  w.Short(t.y);
  w.Short(t.width);
  w.Short(t.height);
  w.TextOrOrdinal(t.menu);
  if (t.class_name.empty()) {
    w.Word(0);
  } else {
    w.Text(t.class_name);
  }
  w.Text(t.caption);
  if (t.style & DS_SETFONT) {
    w.Word(t.point_size);
    w.Text(t.face_name);
  }
  for (const DialogItemTemplate& item : t.items) Item(&w, item);
  return w.Take();
}

}  // namespace plat::win
