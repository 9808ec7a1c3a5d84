// LoadConfigBlock through InitExtractor: the package's strings, the optional
// title and icon, and blocks beyond the format's limits.
#include <cstring>
#include <string>

#include "platform/gdi.h"
#include "startup_fixture.h"
#include "state/sfx_state.h"

namespace {

// Builds a compressed block out of strings and an optional tail, packs it into a package and runs
// start-up on it. RunInitExtractor gives 0 when the block is accepted and 2 when it is refused.
// The results are then read from the shared sfx state and from Seen::boxes, which collects the
// message boxes shown. Because that state outlives a run, a test that runs start-up again calls
// ReleaseAll first. The limit tests use lengths on both sides of a boundary.
Bytes Marker() {
  return {0x1F, 0x1F};
}

Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ConfigBlockTest : public StartupTest {
 protected:
  // Installs a package whose ConfigBlock inflates to `content`.
  int Run(const Bytes& content, uint16_t options = 0) {
    Package package;
    package.config = RawDeflate(content);
    package.options = options;
    return RunInitExtractor(Install(package));
  }
};

// The block holds five strings but the options are 0, so the fifth must not become the window
// title. String 2 is skipped and string 3 is the description, so a reader that forgot the skip
// would put "passed over" there.
TEST_F(ConfigBlockTest, StringsWithoutTitle) {
  const std::string description = "Installs the demo.\r\nSecond line.";
  ASSERT_EQ(Run(ConfigContent(
                {"About the demo", "setup.exe", "passed over", description, "not a title"})),
            0);
  EXPECT_TRUE(Seen::boxes.empty());
  EXPECT_STREQ(sfx.about_text, "About the demo");
  EXPECT_STREQ(sfx.command_line, "setup.exe");
  EXPECT_STREQ(sfx.description_text, description.c_str());
  EXPECT_STREQ(sfx.window_title, "");
  EXPECT_EQ(sfx.custom_icon, 0);
}

// With SFXOPT_TITLE set, string 4 is taken as the title; the strings before it keep their places.
TEST_F(ConfigBlockTest, StringsWithTitle) {
  ASSERT_EQ(Run(ConfigContent({"a", "run.sh", "x", "d", "Demo Setup"}), SFXOPT_TITLE), 0);
  EXPECT_STREQ(sfx.window_title, "Demo Setup");
  EXPECT_STREQ(sfx.description_text, "d");
  EXPECT_EQ(sfx.custom_icon, 0);
}

// The content is five NUL bytes, so an empty string still takes up its place and the reader must
// step over each NUL.
TEST_F(ConfigBlockTest, EmptyStrings) {
  ASSERT_EQ(Run(ConfigContent({"", "", "", "", ""}), SFXOPT_TITLE), 0);
  EXPECT_STREQ(sfx.about_text, "");
  EXPECT_STREQ(sfx.command_line, "");
  EXPECT_STREQ(sfx.description_text, "");
  EXPECT_STREQ(sfx.window_title, "");
  EXPECT_EQ(sfx.custom_icon, 0);
}

// A block that ends early leaves the strings it lacks empty.
TEST_F(ConfigBlockTest, ShortBlockLeavesLaterStringsEmpty) {
  ASSERT_EQ(Run(ConfigContent({"only about"})), 0);
  EXPECT_STREQ(sfx.about_text, "only about");
  EXPECT_STREQ(sfx.command_line, "");
  EXPECT_STREQ(sfx.description_text, "");
}

// With no config, Build stores offset 0 in the record, and start-up must take that as "no block"
// rather than as a block at the file's first byte.
TEST_F(ConfigBlockTest, NoConfigBlock) {
  Package package;
  ASSERT_TRUE(package.config.empty());
  ASSERT_EQ(RunInitExtractor(Install(package)), 0);
  EXPECT_EQ(ConfigOffset(), 0u);
  EXPECT_STREQ(sfx.about_text, "");
  EXPECT_STREQ(sfx.command_line, "");
  EXPECT_STREQ(sfx.description_text, "");
  EXPECT_EQ(sfx.custom_icon, 0);
}

// The marker is looked for right after the last string taken or passed over.
struct IconCase {
  const char* name;
  uint16_t options;
  int strings;  // strings before the marker
  bool icon;
};

// In the third case the title is expected but left out, so the reader takes the marker as the
// title: the bytes 1F 1F end at the icon file's first byte, which is 0. What follows is no marker,
// hence no icon and no error.
TEST_F(ConfigBlockTest, IconAfterLastString) {
  const IconCase cases[] = {
      {"no title, marker after string 3", 0, 4, true},
      {"title, marker after string 4", SFXOPT_TITLE, 5, true},
      {"title, marker after string 3", SFXOPT_TITLE, 4, false},
  };
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseAll();
    // Parentheses matter here: they make c.strings copies of "s".
    std::vector<std::string> strings(c.strings, "s");
    ASSERT_EQ(Run(ConfigContent(strings, Append(Marker(), MakeIconFile())), c.options), 0);
    EXPECT_TRUE(Seen::boxes.empty());
    if (c.icon) {
      ASSERT_NE(sfx.custom_icon, 0);
      int width = 0, height = 0;
      EXPECT_TRUE(plat::IconSize(sfx.custom_icon, &width, &height));
      EXPECT_EQ(width, 32);
      EXPECT_EQ(height, 32);
    } else {
      EXPECT_EQ(sfx.custom_icon, 0);
    }
    EXPECT_TRUE(FilesStartingWith("PLXR").empty()) << "temporary icon file left behind";
  }
}

// The larger icon before the ConfigBlock: an icon file, its length and the
// mark.  Its icon stands for the block's own when it makes one; anything else
// there leaves the block's icon.  A 16x16 icon file there shows which was taken.
Bytes LargerIconFrame(const Bytes& icon, uint32_t stated_length) {
  // The layout is the icon, four bytes of little-endian length and eight mark bytes. For a 16x16
  // icon that is 318 + 4 + 8 = 330 bytes. The length is a parameter of its own so that a case can
  // state one that does not fit the icon.
  Bytes frame = icon;
  frame.resize(frame.size() + 4);
  plat::PutLe32(frame.data() + icon.size(), stated_length);
  for (size_t i = 0; i < 8; ++i) frame.push_back(LargeIconMagicByte(i));
  return frame;
}

struct LargerIconCase {
  const char* name;
  Bytes tail;        // the image's last bytes
  bool config_icon;  // the block has an icon of its own
  int side;          // the icon's side; 0: none
};

// The sides tell the sources apart: 16 means the frame was taken, 32 the block's own icon. The
// last case shows that a good frame alone gives no icon when the block has none.
TEST_F(ConfigBlockTest, LargerIconBeforeTheBlock) {
  const Bytes small = MakeIconFile(16);
  const auto size = static_cast<uint32_t>(small.size());
  Bytes wrong_mark = LargerIconFrame(small, size);
  // One flipped bit in the last mark byte must be enough to reject the frame.
  wrong_mark.back() ^= 1;
  Bytes junk(300, 0x5A);
  // One more than the bytes that lie before the trailer in a 6000-byte image, so an icon of this
  // length would start at offset -1.
  const auto past_start = static_cast<uint32_t>(Package{}.image_size - LARGE_ICON_TRAILER_SIZE + 1);
  const LargerIconCase cases[] = {
      {"taken", LargerIconFrame(small, size), true, 16},
      {"no frame: an older package", {}, true, 32},
      {"another mark", wrong_mark, true, 32},
      {"length zero", LargerIconFrame(small, 0), true, 32},
      {"length past the file's start", LargerIconFrame(small, past_start), true, 32},
      {"length above the limit", LargerIconFrame(small, LARGE_ICON_MAX + 1), true, 32},
      {"not an icon file", LargerIconFrame(junk, 300), true, 32},
      {"the block has no icon", LargerIconFrame(small, size), false, 0},
  };
  for (const LargerIconCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseAll();
    // Build puts the tail at the end of the image and the config right behind it, so the frame
    // ends where the block begins.
    Package package;
    package.image_tail = c.tail;
    Bytes tail = c.config_icon ? Append(Marker(), MakeIconFile()) : Bytes{};
    package.config = RawDeflate(ConfigContent({"a", "b", "c", "d"}, tail));
    ASSERT_EQ(RunInitExtractor(Install(package)), 0);
    EXPECT_TRUE(Seen::boxes.empty());
    int width = 0, height = 0;
    if (c.side == 0) {
      EXPECT_EQ(sfx.custom_icon, 0);
    } else {
      ASSERT_TRUE(plat::IconSize(sfx.custom_icon, &width, &height));
      EXPECT_EQ(width, c.side);
      EXPECT_EQ(height, c.side);
    }
    EXPECT_TRUE(FilesStartingWith("PLXR").empty()) << "temporary icon file left behind";
  }
}

// Data that is no icon after a good marker costs the icon but not the start-up: the run still
// gives 0, shows no box and leaves no temporary file.
TEST_F(ConfigBlockTest, MarkerFollowedByJunk) {
  Bytes junk(300);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_EQ(Run(ConfigContent({"a", "b", "c", "d"}, Append(Marker(), junk))), 0);
  EXPECT_EQ(sfx.custom_icon, 0);
  EXPECT_TRUE(Seen::boxes.empty());
  EXPECT_TRUE(FilesStartingWith("PLXR").empty()) << "temporary icon file left behind";
}

TEST_F(ConfigBlockTest, MarkerAtTheVeryEnd) {
  ASSERT_EQ(Run(ConfigContent({"a", "b", "c", "d"}, Marker())), 0);
  EXPECT_EQ(sfx.custom_icon, 0);
  EXPECT_TRUE(FilesStartingWith("PLXR").empty());
}

// A single 0x1F at the end of the block must not count as the two-byte marker.
TEST_F(ConfigBlockTest, HalfAMarkerIsNoIcon) {
  ASSERT_EQ(Run(ConfigContent({"a", "b", "c", "d"}, {0x1F})), 0);
  EXPECT_EQ(sfx.custom_icon, 0);
}

// Each text at the longest its buffer takes, and one character more.
struct LengthCase {
  // The string's index in the block, counted from 0. Index 2 has no case because that string is
  // not stored.
  int string;
  size_t longest;
};

// Each limit counts characters without the NUL: a title of 64 passes and one of 65 is refused. A
// changed buffer size needs a changed row here.
TEST_F(ConfigBlockTest, TextLimits) {
  const LengthCase cases[] = {{0, 515}, {1, 199}, {3, 255}, {4, 64}};
  for (const LengthCase& c : cases) {
    for (size_t extra : {0, 1}) {
      SCOPED_TRACE("string " + std::to_string(c.string) + " of " +
                   std::to_string(c.longest + extra));
      ReleaseAll();
      // Emptied for each round, so that a box from a refused length is not counted against the
      // next one.
      Seen::boxes.clear();
      std::vector<std::string> strings = {"a", "b", "c", "d", "e"};
      strings[c.string] = std::string(c.longest + extra, 'x');
      int thrown = Run(ConfigContent(strings), SFXOPT_TITLE);
      if (extra == 0) {
        EXPECT_EQ(thrown, 0);
        EXPECT_TRUE(Seen::boxes.empty());
      } else {
        EXPECT_EQ(thrown, 2);
        ExpectHeaderCorrupt();
      }
    }
  }
  // The string passed over has no buffer, so no limit of its own.
  ReleaseAll();
  // The content is 2 + 2 + 2001 + 2 = 2007 bytes, which stays below the 3584 allowed for the whole
  // block, so nothing but a limit on the skipped string could refuse it.
  EXPECT_EQ(Run(ConfigContent({"a", "b", std::string(2000, 'y'), "d"})), 0);
  EXPECT_STREQ(sfx.description_text, "d");
}

TEST_F(ConfigBlockTest, InflatedSizeLimit) {
  // Exactly 3584 bytes is within the format; one more is refused.
  Bytes content = ConfigContent({"a", "b", "c", "d"});
  // The four strings take 8 bytes and zeros fill the rest. Zeros after the last string are no
  // marker, so the size is all that is tested.
  content.resize(3584, 0);
  EXPECT_EQ(Run(content), 0);
  EXPECT_TRUE(Seen::boxes.empty());

  ReleaseAll();
  content.resize(3585, 0);
  EXPECT_EQ(Run(content), 2);
  ExpectHeaderCorrupt();

  ReleaseAll();
  Seen::boxes.clear();
  // The size is within the limit, so the refusal comes from the first text running to the block's
  // end without a NUL.
  EXPECT_EQ(Run(Bytes(3584, 'z')), 2) << "a text with no NUL in the block";
  ExpectHeaderCorrupt();
}

TEST_F(ConfigBlockTest, CompressedSizeLimit) {
  // Bytes that do not compress, so the stream's size follows the content's.
  auto noise = [](size_t n) {
    // A fixed seed gives the same bytes in each run, and the top byte is used because the low bits
    // of such a generator repeat quickly.
    Bytes bytes(n);
    uint32_t state = 99;
    for (uint8_t& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
  };
  // The content is 8 + 2 + 1400 = 1410 bytes. The noise is no icon, which does not make the run
  // fail.
  Bytes fits = ConfigContent({"a", "b", "c", "d"}, Append(Marker(), noise(1400)));
  Package package;
  package.config = RawDeflate(fits);
  ASSERT_LE(package.config.size(), 1500u);
  EXPECT_EQ(RunInitExtractor(Install(package)), 0);

  ReleaseAll();
  Package large;
  // Inflated this is 1610 bytes, far below 3584, so the compressed size alone is the reason for
  // the refusal. The assertions on 1500 make sure both streams fall on the intended side.
  large.config = RawDeflate(ConfigContent({"a", "b", "c", "d"}, Append(Marker(), noise(1600))));
  ASSERT_GT(large.config.size(), 1500u);
  EXPECT_EQ(RunInitExtractor(Install(large)), 2);
  ExpectHeaderCorrupt();
}

TEST_F(ConfigBlockTest, OffsetPastStubLength) {
  Package package;
  package.config = RawDeflate(ConfigContent({"a", "b", "c", "d"}));
  std::string path = Install(package);
  // The offset is changed in the running record after Install, one byte past the end of image and
  // block. The CRC is set to 0, which means no check, so the error comes from the offset.
  plat::PutLe32(sfx_record + SFXREC_CONFIG_OFFSET, package.stub_length + 1);
  plat::PutLe32(sfx_record + SFXREC_STUB_CRC, 0);
  EXPECT_EQ(RunInitExtractor(path), 2);
  ExpectHeaderCorrupt();
}

TEST_F(ConfigBlockTest, BlockPastEndOfFile) {
  Package package;
  package.config = RawDeflate(ConfigContent({"a", "b", "c", "d"}));
  std::string path = Install(package);
  package.file.resize(package.config_offset + 3);  // a truncated download
  WriteFile("package.exe", package.file);
  // Both other checks are switched off, as the cut also removes bytes they cover; what is left to
  // fail is the reading of the block, of which 3 bytes remain.
  plat::PutLe32(sfx_record + SFXREC_STUB_CRC, 0);
  plat::PutLe32(sfx_record + SFXREC_EOCD_OFFSET, 0);
  EXPECT_EQ(RunInitExtractor(path), 2);
  ExpectHeaderCorrupt();
}

}  // namespace
