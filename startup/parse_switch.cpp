// The one command-line switch: '-' or '/' followed by WAIT or AUTO.
#include <cstring>

#include "platform/strings.h"
#include "startup/startup.h"
#include "state/sfx_state.h"
#include "trap/message_table.h"

namespace {

constexpr char kCaseBit = 0x20;

}  // namespace

void ParseSwitch(char* arguments) {
  // Only the first switch character counts, wherever it stands.
  char* p = arguments;
  while (*p != '\0' && *p != '-' && *p != '/') ++p;
  if (*p == '\0') return;
  ++p;
  if (plat::lstrlen(p) < plat::lstrlen(MessageText(MSG_AUTO_KEYWORD))) return;
  // Upper-cases the switch word in place by clearing the case bit; what this
  // does to non-letters cannot affect the comparisons below.
  for (char* c = p; *c != '\0' && *c != ' '; ++c) *c = static_cast<char>(*c & ~kCaseBit);
  const char* wait = MessageText(MSG_WAIT_KEYWORD);
  const char* automatic = MessageText(MSG_AUTO_KEYWORD);
  if (std::strncmp(p, wait, plat::lstrlen(wait)) == 0) {
    sfx.wait_mode = 1;
  } else if (std::strncmp(p, automatic, plat::lstrlen(automatic)) == 0) {
    sfx.auto_mode = 1;
  }
}
