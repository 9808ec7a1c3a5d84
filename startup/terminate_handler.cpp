// What the program says when an exception leaves it uncaught.  The C++
// runtime's own handler names the exception's type and so links in the whole
// symbol demangler (some 47 KB of a statically linked stub); this one gives
// the exception's own text instead, and ends the process the same way.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  const char* what = "no exception";
  if (std::exception_ptr current = std::current_exception()) {
    what = "an exception of unknown type";
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& thrown) {
      what = thrown.what();
    } catch (...) {
    }
  }
  std::fprintf(stderr, "terminate called after %s\n", what);
  std::abort();
}

}  // namespace __gnu_cxx
