// The MessageTable as the stub inflates it at start-up.
#include "trap/message_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/memory.h"
#include "platform/testing/test_host.h"
#include "startup_fixture.h"
#include "state/sfx_state.h"
#include "tools/rawdeflate/raw_deflate.h"
#include "trap/error_trap.h"

namespace {

// Inflates the stored messages into sfx.message_block and checks the result as a table, as a byte
// stream and as texts. MessageText gives pointers into that block, so LoadMessages has to run
// before it is used. The entries are NUL-terminated strings lying end to end, with the dialog
// template as the last one. The final test takes the block away and makes its allocation fail.
class MessageTableTest : public StartupTest {};

TEST_F(MessageTableTest, EntriesFollowEachOtherToTheTemplate) {
  LoadMessages();
  EXPECT_EQ(MessageText(MSG_SETUP_CAPTION), sfx.message_block);
  // The loop stops before the template, which is binary data with zeros inside, so strlen would
  // not give its length.
  for (int n = 0; n < MESSAGE_TEMPLATE; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(MessageText(n + 1), MessageText(n) + std::strlen(MessageText(n)) + 1);
  }
  EXPECT_EQ(MessageText(MESSAGE_TEMPLATE) - MessageText(MSG_SETUP_CAPTION),
            kMessageTableLength - DIALOG_TEMPLATE_SIZE);
}

TEST_F(MessageTableTest, InflatesToBuiltLengthRestZero) {
  LoadMessages();
  auto* block = reinterpret_cast<uint8_t*>(sfx.message_block);
  // output_next stands one past the last byte written, so the difference is the inflated length.
  EXPECT_EQ(sfx.output_next - block, kMessageTableLength);
  EXPECT_EQ(sfx.inflate_to_memory, 0);
  // Stops the test unless there is space behind the table; otherwise the range checked next would
  // be empty or reversed.
  ASSERT_GT(kMessageBlockSize, kMessageTableLength);
  EXPECT_TRUE(std::all_of(block + kMessageTableLength, block + kMessageBlockSize,
                          [](uint8_t b) { return b == 0; }));
  // The template's last byte (the Meter's empty creation data) ends the table.
  EXPECT_EQ(MessageText(MESSAGE_TEMPLATE) + DIALOG_TEMPLATE_SIZE,
            sfx.message_block + kMessageTableLength);
}

// The stub's own decoder and zlib agree on the stored stream.
TEST_F(MessageTableTest, MatchesZlibInflation) {
  LoadMessages();
  rawdeflate::Outcome outcome;
  Bytes expected =
      rawdeflate::Expand(message_blob, kMessageBlobLength, kMessageTableLength + 16, &outcome);
  EXPECT_TRUE(outcome.whole()) << "the blob is one stream with nothing after it";
  ASSERT_EQ(expected.size(), kMessageTableLength);
  EXPECT_EQ(std::memcmp(expected.data(), sfx.message_block, kMessageTableLength), 0);
}

TEST_F(MessageTableTest, TextsThePartsRelyOn) {
  LoadMessages();
  EXPECT_STREQ(MessageText(MSG_WAIT_KEYWORD), "WAIT");
  EXPECT_STREQ(MessageText(MSG_AUTO_KEYWORD), "AUTO");
  EXPECT_STREQ(MessageText(MSG_TEMP_FOLDER_NAME), "\\TEMP");
  EXPECT_STREQ(MessageText(MSG_ZIP_DAMAGED),
               "ZIP is damaged or has been changed since it was created");
  std::string run = MessageText(MSG_RUN_WHEN_DONE);
  EXPECT_EQ(run.back(), ' ');
  std::string lfn = MessageText(MSG_LONG_NAME_WARNING);
  // Two of the three line feeds are those in front of "Continue anyway?".
  EXPECT_EQ(std::count(lfn.begin(), lfn.end(), '\n'), 3);
  EXPECT_NE(lfn.find("\n\nContinue anyway?"), std::string::npos);
  std::string about = MessageText(MSG_ABOUT);
  // A search from the end limited to position 0 tests whether the text starts with this. The
  // pattern fills positions 0 to 5, so the later search for '%' begins at 6, behind the two
  // arguments.
  EXPECT_EQ(about.rfind("%s %s ", 0), 0u);
  EXPECT_NE(about.find("Corvane Self-Extractor"), std::string::npos);
  EXPECT_EQ(about.find('%', 6), std::string::npos) << "only two arguments are passed";
  std::string banner = MessageText(MSG_BANNER);
  EXPECT_NE(banner.find('*'), std::string::npos);
  EXPECT_NE(banner.find('$'), std::string::npos);
  EXPECT_NE(banner.find("Corvane"), std::string::npos);
  std::string bad_crc = MessageText(MSG_BAD_CRC);
  EXPECT_NE(bad_crc.find("%08lx (should be %08lx)"), std::string::npos);
}

// The About text is the one message a host gives otherwise
// (res/windows/messages.txt).
TEST_F(MessageTableTest, AboutNamesTheSystemTheBuildIsFor) {
  LoadMessages();
  std::string about = MessageText(MSG_ABOUT);
#ifdef _WIN32
  const std::string system = "for Windows.";
#else
  const std::string system = "for Linux.";
#endif
  // Needed before the subtraction below, which would wrap around for a shorter text.
  ASSERT_GE(about.size(), system.size());
  EXPECT_EQ(about.substr(about.size() - system.size()), system) << about;
}

TEST_F(MessageTableTest, BlockNotAvailable) {
  LoadMessages();
  // The block from the normal load is released and its pointer cleared first, so the null check at
  // the end shows that the failed load stored nothing.
  plat::LocalFree(sfx.message_block);
  sfx.message_block = nullptr;
  plat::SetAllocFailure(0);
  int thrown = Catch([] { LoadMessageTable(); });
  // Switched off before the checks, so that the failure is limited to the load itself.
  plat::SetAllocFailure(-1);
  EXPECT_EQ(thrown, 2);
  ExpectHeaderCorrupt();
  EXPECT_EQ(sfx.message_block, nullptr);
}

}  // namespace
