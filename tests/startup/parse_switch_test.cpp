// ParseSwitch: only the first switch character counts, one keyword is taken
// from it, and the switch word is upper-cased in place.
#include <string>

#include "startup/startup.h"
#include "startup_fixture.h"
#include "state/sfx_state.h"

namespace {

struct SwitchCase {
  const char* arguments;
  int wait_mode;
  int auto_mode;
  const char* after;  // the argument string once parsed
};

const SwitchCase kCases[] = {
    {"", 0, 0, ""},
    {"/wait", 1, 0, "/WAIT"},
    {"-Auto", 0, 1, "-AUTO"},
    {"-WAITING", 1, 0, "-WAITING"},
    {"/waiting now", 1, 0, "/WAITING now"},
    {"/automatic", 0, 1, "/AUTOMATIC"},
    {"-WAI", 0, 0, "-WAI"},
    {"-WAI T", 0, 0, "-WAI T"},
    {"-wai t", 0, 0, "-WAI t"},
    {"-x /AUTO", 0, 0, "-X /AUTO"},
    {"C:\\my-files\\setup /WAIT", 0, 0, "C:\\my-FILES\\SETUP /WAIT"},
    {"package /auto", 0, 1, "package /AUTO"},
    {"wait auto", 0, 0, "wait auto"},
    {"/", 0, 0, "/"},
    {"--wait", 0, 0, "-\rWAIT"},
    {"/ wait", 0, 0, "/ wait"},
};

class ParseSwitchTest : public StartupTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ParseSwitchTest, SetsModeFromFirstSwitchOnly) {
  LoadMessages();
  const SwitchCase& c = GetParam();
  std::string arguments = c.arguments;
  ParseSwitch(arguments.data());
  EXPECT_EQ(sfx.wait_mode, c.wait_mode);
  EXPECT_EQ(sfx.auto_mode, c.auto_mode);
  EXPECT_STREQ(arguments.c_str(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseSwitchTest, ::testing::ValuesIn(kCases));

}  // namespace
