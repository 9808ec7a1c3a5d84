// Run-time loading of the host's display, font and image libraries.  The stub
// must start on machines without them, so nothing links against them; every
// use goes through OpenHostLibrary and dlsym.
#pragma once

namespace plat {

// The host services' loading of `soname` (dlopen), nullptr when it cannot be
// loaded.  Tests replace it to show the program working without them.
void* OpenHostLibrary(const char* soname);

// dlsym into `library`, cast to the function type F; nullptr when missing.
void* HostSymbol(void* library, const char* name);

template <typename F>
bool BindHostSymbol(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(HostSymbol(library, name));
  return *out != nullptr;
}

}  // namespace plat
