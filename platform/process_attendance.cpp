// NoOneToAnswer for the layers above the platform: whether this process still
// has a person in front of it, as the dialog manager decides that.
#include "platform/user.h"
#include "platform/user_dialog.h"

namespace plat {

bool NoOneToAnswer() {
  return user::NoOneToAnswer();
}

}  // namespace plat
