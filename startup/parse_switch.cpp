// The one command-line switch: '-' or '/' followed by WAIT or AUTO; the
// other of the two may follow it as the next word (/AUTO /WAIT).
#include <cstring>

#include "platform/strings.h"
#include "startup/startup.h"
#include "state/sfx_state.h"
#include "trap/message_table.h"

namespace {

constexpr char kCaseBit = 0x20;
constexpr int kWait = 1;
constexpr int kAuto = 2;

// The keyword of the switch word at `word` (behind its switch character),
// upper-cased in place: 1 WAIT, 2 AUTO, 0 neither.
int TakeSwitchWord(char* word) {
  if (plat::lstrlen(word) < plat::lstrlen(MessageText(MSG_AUTO_KEYWORD))) return 0;
  // Upper-cases the switch word in place by clearing the case bit; what this
  // does to non-letters cannot affect the comparisons below.
  for (char* c = word; *c != '\0' && *c != ' '; ++c) *c = static_cast<char>(*c & ~kCaseBit);
  const char* wait = MessageText(MSG_WAIT_KEYWORD);
  const char* automatic = MessageText(MSG_AUTO_KEYWORD);
  if (std::strncmp(word, wait, plat::lstrlen(wait)) == 0) return kWait;
  if (std::strncmp(word, automatic, plat::lstrlen(automatic)) == 0) return kAuto;
  return 0;
}

void SetSwitch(int keyword) {
  if (keyword == kWait) sfx.wait_mode = 1;
  if (keyword == kAuto) sfx.auto_mode = 1;
}

}  // namespace

void ParseSwitch(char* arguments) {
  // Only the first switch character counts, wherever it stands.
  char* p = arguments;
  while (*p != '\0' && *p != '-' && *p != '/') ++p;
  if (*p == '\0') return;
  const int first = TakeSwitchWord(++p);
  SetSwitch(first);
  if (first == 0) return;
  // "/AUTO /WAIT": the other keyword as the very next word counts as well.
  while (*p != '\0' && *p != ' ') ++p;
  while (*p == ' ') ++p;
  if (*p != '-' && *p != '/') return;
  const int second = TakeSwitchWord(p + 1);
  if (second != first) SetSwitch(second);
}
