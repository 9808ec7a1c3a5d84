// NoOneToAnswer for the layers above the platform: whether this process still
// has a person in front of it, as the dialog manager decides that.
#include "platform/own_windows/user/user_dialog.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS {

bool NoOneToAnswer() {
  return user::NoOneToAnswer();
}

}  // namespace PLAT_WINDOWS_NS
