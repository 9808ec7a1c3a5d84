// The terminfo library's low-level calls (setupterm, tigetstr, tigetnum,
// tiparm), loaded only when the terminal front end is used.
#include "platform/posix/display/terminal_caps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/own_windows/gdi/gdi_host_library.h"

namespace plat::terminal {
namespace {

struct Terminfo {
  int (*setupterm)(const char*, int, int*) = nullptr;
  char* (*tigetstr)(const char*) = nullptr;
  int (*tigetnum)(const char*) = nullptr;
  char* (*tiparm)(const char*, ...) = nullptr;
};

const Terminfo* LoadTerminfo() {
  static Terminfo t;
  static const bool loaded = [] {
    for (const char* soname : {"libtinfo.so.6", "libncursesw.so.6", "libncurses.so.6"}) {
      void* lib = OpenHostLibrary(soname);
      if (lib != nullptr && BindHostSymbol(lib, "setupterm", &t.setupterm) &&
          BindHostSymbol(lib, "tigetstr", &t.tigetstr) &&
          BindHostSymbol(lib, "tigetnum", &t.tigetnum) && BindHostSymbol(lib, "tiparm", &t.tiparm))
        return true;
    }
    return false;
  }();
  return loaded ? &t : nullptr;
}

// Padding ("$<5>") is for terminals of a speed no terminal has now: left out.
std::string WithoutPadding(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string String(const Terminfo& t, const char* name) {
  char* value = t.tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return WithoutPadding(value);
}

}  // namespace

Capabilities LoadCapabilities(int fd) {
  Capabilities caps;
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') return caps;
  const Terminfo* t = LoadTerminfo();
  int error = 0;
  if (t == nullptr || t->setupterm(term, fd, &error) != 0) return caps;
  caps.up_one = String(*t, "cuu1");
  caps.up_many = String(*t, "cuu");
  caps.clear_below = String(*t, "ed");
  caps.hide_cursor = String(*t, "civis");
  caps.show_cursor = String(*t, "cnorm");
  caps.paste_on = String(*t, "BE");
  caps.paste_off = String(*t, "BD");
  if (caps.hide_cursor.empty() || caps.show_cursor.empty()) caps.hide_cursor.clear();
  if (caps.paste_on.empty() || caps.paste_off.empty()) caps.paste_on.clear();
  caps.columns = std::max(0, t->tigetnum("cols"));
  caps.lines = std::max(0, t->tigetnum("lines"));
  caps.plain = (caps.up_one.empty() && caps.up_many.empty()) || caps.clear_below.empty();
  return caps;
}

std::string CursorUp(const Capabilities& caps, int count) {
  // cuu stops at the top line; some terminals' cuu1 (a reverse index) would
  // scroll there instead.
  if (!caps.up_many.empty()) {
    const Terminfo* t = LoadTerminfo();
    if (char* s = t != nullptr ? t->tiparm(caps.up_many.c_str(), count) : nullptr) return s;
  }
  std::string out;
  for (int i = 0; i < count; ++i) out += caps.up_one;
  return out;
}

}  // namespace plat::terminal
