// The optional 3-D controls library: loaded and registered at start-up when
// the package asks for it, unregistered at shutdown.  The program works with
// plain controls when it is missing.
#include "platform/module.h"
#include "startup/startup.h"
#include "state/sfx_state.h"

namespace {

plat::Ctl3dEntry Entry(const char* name) {
  return reinterpret_cast<plat::Ctl3dEntry>(plat::GetProcAddress(sfx.ctl3d_library, name));
}

}  // namespace

void Set3dControls(uint16_t on, plat::HINSTANCE instance) {
  if (sfx.skip_ctl3d) return;
  if (on == 0) {
    if (sfx.ctl3d_registered) sfx.ctl3d_unregister(instance);
    return;  // the library stays loaded
  }
  sfx.ctl3d_library = plat::LoadLibrary("CTL3DV2.DLL");
  if (sfx.ctl3d_library < plat::HINSTANCE_ERROR) sfx.ctl3d_library = plat::LoadLibrary("CTL3D.DLL");
  if (sfx.ctl3d_library < plat::HINSTANCE_ERROR) return;
  plat::Ctl3dEntry auto_subclass = Entry("Ctl3dAutoSubclass");
  plat::Ctl3dEntry register_app = Entry("Ctl3dRegister");
  sfx.ctl3d_unregister = Entry("Ctl3dUnregister");
  if (auto_subclass == nullptr || register_app == nullptr || sfx.ctl3d_unregister == nullptr) {
    sfx.ctl3d_library = 0;  // not freed: it is simply no longer used
    return;
  }
  sfx.ctl3d_registered = 1;
  register_app(instance);
  auto_subclass(instance);
}
