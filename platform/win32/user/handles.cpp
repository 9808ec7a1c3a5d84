// The handle tables of the adapter: 16-bit handles of the program for real
// windows and GDI objects, both ways, and what the adapter keeps per window.
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>

#include "platform/win32/windows_handles.h"

namespace plat::win {
namespace {

// Handles run from 2 up (ExtractIcon's 1 means "not an icon file") and wrap
// round, passing over those in use.
constexpr uint32_t kFirstHandle = 2;
constexpr uint32_t kHandleCount = 0x10000;

template <typename Real, typename Entry>
class Table {
 public:
  // Gives the object the next free number, or 0 when all are taken. The search goes on from the
  // last handle given, so a freed number comes up again only after the count has wrapped round.
  // HandleOf and ObjectHandleOf call Find first, because adding one object twice would leave two
  // entries behind a single reverse link.
  uint16_t Add(Real real, Entry entry) {
    for (uint32_t tries = 0; tries < kHandleCount; ++tries) {
      uint16_t h = static_cast<uint16_t>(next_);
      // After 0xFFFF the next value would be 0x10000, which does not fit 16 bits, so the count
      // goes back to 2.
      next_ = next_ + 1 >= kHandleCount ? kFirstHandle : next_ + 1;
      if (h < kFirstHandle || entries_.count(h) != 0) continue;
      entries_[h] = Slot{real, std::move(entry)};
      handles_[real] = h;
      return h;
    }
    return 0;
  }
  uint16_t Find(Real real) const {
    auto it = handles_.find(real);
    return it == handles_.end() ? 0 : it->second;
  }
  Real RealOf(uint16_t h) const {
    auto it = entries_.find(h);
    return it == entries_.end() ? Real{} : it->second.real;
  }
  // The pointer leads into a map node: adding or removing other handles leaves it good, removing
  // this one ends it.
  Entry* EntryOf(uint16_t h) {
    auto it = entries_.find(h);
    return it == entries_.end() ? nullptr : &it->second.entry;
  }
  void Remove(uint16_t h) {
    auto it = entries_.find(h);
    if (it == entries_.end()) return;
    // The reverse link goes first, as its key is read through the iterator that the next erase
    // ends.
    handles_.erase(it->second.real);
    entries_.erase(it);
  }

 private:
  struct Slot {
    Real real;
    Entry entry;
  };
  uint32_t next_ = kFirstHandle;
  std::map<uint16_t, Slot> entries_;
  std::map<Real, uint16_t> handles_;
};

// A window can have a handle and no record: HandleOf enters a null one, and MakeRecord fills it in
// when first needed.
Table<::HWND, std::unique_ptr<WindowRecord>>& Windows() {
  static Table<::HWND, std::unique_ptr<WindowRecord>> table;
  return table;
}

Table<void*, ObjectKind>& Objects() {
  static Table<void*, ObjectKind> table;
  return table;
}

}  // namespace

HWND HandleOf(::HWND real) {
  if (real == nullptr) return 0;
  if (HWND h = Windows().Find(real)) return h;
  return Windows().Add(real, nullptr);
}

::HWND RealWindow(HWND window) {
  ::HWND real = Windows().RealOf(window);
  return real != nullptr && ::IsWindow(real) ? real : nullptr;
}

WindowRecord* RecordOf(::HWND real) {
  // An unknown window finds handle 0, which Add never gives to an entry, so the lookup ends in
  // null.
  std::unique_ptr<WindowRecord>* record = Windows().EntryOf(Windows().Find(real));
  return record != nullptr ? record->get() : nullptr;
}

WindowRecord& MakeRecord(::HWND real) {
  std::unique_ptr<WindowRecord>* record = Windows().EntryOf(HandleOf(real));
  if (!*record) *record = std::make_unique<WindowRecord>();
  return **record;
}

void ForgetWindow(::HWND real) {
  Windows().Remove(Windows().Find(real));
}

HGDIOBJ ObjectHandleOf(void* real, ObjectKind kind) {
  if (real == nullptr) return 0;
  // An object already in the table keeps its handle and the kind first noted; the kind passed now
  // is not looked at.
  if (HGDIOBJ h = Objects().Find(real)) return h;
  return Objects().Add(real, kind);
}

void* RealObject(HGDIOBJ object) {
  return Objects().RealOf(object);
}

ObjectKind KindOf(HGDIOBJ object) {
  ObjectKind* kind = Objects().EntryOf(object);
  return kind != nullptr ? *kind : ObjectKind::kOther;
}

void ForgetObject(HGDIOBJ object) {
  Objects().Remove(object);
}

std::wstring Wide(const char* text, int count) {
  if (text == nullptr) return std::wstring();
  if (count < 0) count = static_cast<int>(std::strlen(text));
  if (count == 0) return std::wstring();
  // The first call only measures. As count leaves out the terminator, n does too, and the string
  // brings its own.
  int n = ::MultiByteToWideChar(kProgramCodePage, 0, text, count, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(kProgramCodePage, 0, text, count, wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* text, int count) {
  if (text == nullptr) return std::string();
  if (count < 0) count = static_cast<int>(std::wcslen(text));
  if (count == 0) return std::string();
  int n = ::WideCharToMultiByte(kProgramCodePage, 0, text, count, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(kProgramCodePage, 0, text, count, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

::HINSTANCE ProgramInstance() {
  return ::GetModuleHandleW(nullptr);
}

std::wstring ClassOf(::HWND window) {
  wchar_t name[64] = {};
  int n = ::GetClassNameW(window, name, 64);
  std::wstring lower(name, name + (n > 0 ? n : 0));
  // Class names are case-insensitive to the system, so "Button" becomes "button" here and callers
  // can compare with lower-case literals.
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  return lower;
}

}  // namespace plat::win
