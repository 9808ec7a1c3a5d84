// Reads the 16-bit dialog template field by field through a bounded cursor, so
// that a short or damaged template ends the read instead of running past it.
#include "platform/own_windows/user/dialog_template.h"

#include "platform/memory.h"

namespace plat {
namespace {

constexpr size_t kMaxTemplateBytes = 0xFFFF;

class Cursor {
 public:
  Cursor(const BYTE* data, size_t size) : data_(data), size_(size) {}

  bool Has(size_t n) const { return n <= size_ - pos_; }
  size_t pos() const { return pos_; }

  bool Byte(BYTE* v) {
    if (!Has(1)) return false;
    *v = data_[pos_++];
    return true;
  }
  bool Word(WORD* v) {
    if (!Has(2)) return false;
    *v = GetLe16(data_ + pos_);
    pos_ += 2;
    return true;
  }
  bool Short(int16_t* v) {
    WORD w;
    if (!Word(&w)) return false;
    *v = static_cast<int16_t>(w);
    return true;
  }
  bool Dword(DWORD* v) {
    if (!Has(4)) return false;
    *v = GetLe32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  // A NUL-terminated string; the NUL must lie inside the bytes.
  bool String(std::string* s) {
    for (size_t i = pos_; i < size_; ++i) {
      if (data_[i] == 0) {
        s->assign(reinterpret_cast<const char*>(data_ + pos_), i - pos_);
        pos_ = i + 1;
        return true;
      }
    }
    return false;
  }
  // A string, or the ordinal mark and a resource number.
  bool Text(TemplateText* t) {
    if (!Has(1)) return false;
    if (data_[pos_] == kDialogOrdinalMark) {
      ++pos_;
      t->is_ordinal = true;
      return Word(&t->ordinal);
    }
    t->is_ordinal = false;
    return String(&t->text);
  }
  bool Bytes(size_t n, std::vector<BYTE>* out) {
    if (!Has(n)) return false;
    out->assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool ReadItem(Cursor& c, DialogItemTemplate* item) {
  if (!c.Short(&item->x) || !c.Short(&item->y) || !c.Short(&item->width) ||
      !c.Short(&item->height) || !c.Word(&item->id) || !c.Dword(&item->style))
    return false;
  if (!c.Has(1)) return false;
  BYTE code = 0;
  std::string name;
  // A class byte with the high bit set is a predefined class's code.
  Cursor peek = c;
  if (!peek.Byte(&code)) return false;
  if (code & 0x80) {
    c.Byte(&code);
    const char* known = PredefinedClassName(code);
    item->class_name = known ? known : "";
  } else if (!c.String(&item->class_name)) {
    return false;
  }
  if (!c.Text(&item->text)) return false;
  BYTE extra = 0;
  if (!c.Byte(&extra)) return false;
  return c.Bytes(extra, &item->create_data);
}

}  // namespace

const char* PredefinedClassName(BYTE code) {
  switch (code) {
    case kDialogClassButton:
      return "BUTTON";
    case kDialogClassEdit:
      return "EDIT";
    case kDialogClassStatic:
      return "STATIC";
    case kDialogClassListBox:
      return "LISTBOX";
    case kDialogClassScrollBar:
      return "SCROLLBAR";
    case kDialogClassComboBox:
      return "COMBOBOX";
    default:
      return nullptr;
  }
}

bool ParseDialogTemplate(const BYTE* data, size_t size, DialogTemplate* result) {
  if (result == nullptr || (data == nullptr && size != 0)) return false;
  *result = DialogTemplate{};
  Cursor c(data, size);
  BYTE count = 0;
  if (!c.Dword(&result->style) || !c.Byte(&count) || !c.Short(&result->x) || !c.Short(&result->y) ||
      !c.Short(&result->width) || !c.Short(&result->height))
    return false;
  if (!c.Text(&result->menu) || !c.String(&result->class_name) || !c.String(&result->caption))
    return false;
  if (result->style & 0x40) {  // DS_SETFONT
    result->has_font = true;
    if (!c.Word(&result->point_size) || !c.String(&result->face_name)) return false;
  }
  result->items.resize(count);
  for (auto& item : result->items)
    if (!ReadItem(c, &item)) return false;
  result->size = c.pos();
  return true;
}

size_t TemplateBlockExtent(HGLOBAL block, const BYTE* base) {
  // KERNEL offers no size of a block, but every address inside a block names
  // it: the bytes that still do are the block's.  The probe stops at the first
  // byte past the end, so it never looks further than one past the block.
  size_t n = 0;
  while (n < kMaxTemplateBytes && GlobalHandle(base + n) == block) ++n;
  return n;
}

}  // namespace plat
