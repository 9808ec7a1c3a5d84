// FindFirst and FindNext over real folders: masks, wildcards, hidden names,
// links reported as ordinary entries, special files as system entries, and the
// bounded search state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fs/directories.h"
#include "fs_fixture.h"
#include "platform/dos_model/dos_services.h"
#include "platform/test_control/test_control.h"
#include "platform/testing/dos_memory.h"
#include "platform/testing/test_host.h"

namespace fs_test {
namespace {

using Listing = std::map<std::string, int>;  // name -> attribute byte

// Keying the matches by name makes a comparison independent of the order in which the folder lists
// its entries. A failed FindFirst gives an empty Listing, so an error and "nothing matched" look
// alike here; tests that care about the error code call FindFirst themselves.
Listing Search(const std::string& pattern, uint16_t mask) {
  Listing found;
  FindBlock block{};
  if (FindFirst(pattern.c_str(), mask, &block) != 0) return found;
  do {
    // The map would silently absorb a second report of a name, so the count is checked before the
    // assignment.
    EXPECT_EQ(found.count(block.name), 0u) << "reported twice: " << block.name;
    found[block.name] = block.attribute;
  } while (FindNext(&block) == 0);
  return found;
}

class SearchTest : public FsTest {
 protected:
  // The expected listings in the mask and wildcard tests name exactly these entries, so a new
  // entry here has to be added to them as well.
  void SetUp() override {
    FsTest::SetUp();
    tree_.WriteFile("a.txt", "hello");
    tree_.WriteFile("noext", "");
    tree_.WriteFile(".hidden", "");
    tree_.MakeFolder("sub");
    tree_.MakeFolder(".config");
    tree_.WriteFile("ro.dat", "");
    // Taking away the write bits is what makes ro.dat come back with attribute 0x01.
    chmod(tree_.Path("ro.dat").c_str(), 0444);
    symlink(tree_.Path("sub").c_str(), tree_.Path("link").c_str());
    // Nothing creates "gone", so this link has no target, yet it must still be listed as an
    // ordinary entry with attribute 0.
    symlink(tree_.Path("gone").c_str(), tree_.Path("dangling").c_str());
    mkfifo(tree_.Path("pipe").c_str(), 0600);
  }
};

// A removal looks at each entry once, where the search listed it.  The same
// name in the current folder, when the search listed another one, is looked
// at itself: here a read-only file is made writable although the file of that
// name the search found was writable already.
TEST_P(SearchTest, AnEntryFoundInAnotherFolderIsNotTakenForTheOneNamed) {
  tree_.MakeFolder("here");
  tree_.MakeFolder("there");
  tree_.WriteFile("here/x", "h");
  tree_.WriteFile("there/x", "t");
  // Only here/x is read-only. If the attributes of there/x were used in its place, the file would
  // seem writable already and its mode would stay as it is.
  chmod(tree_.Path("here/x").c_str(), 0444);
  const std::filesystem::path back = std::filesystem::current_path();
  ASSERT_EQ(ChangeFolder(tree_.DosPath("here").c_str()), 0);
  FindBlock block{};
  // The loop stops with the block on "x" and the search unfinished, so there/x is the latest entry
  // listed when SetAttributes is given the same name in the current folder.
  bool found = FindFirst("..\\there\\*.*", 0, &block) == 0;
  while (found && std::string(block.name) != "x") found = FindNext(&block) == 0;
  ASSERT_TRUE(found);
  EXPECT_EQ(SetAttributes(".\\x", 0), 0);
  std::filesystem::current_path(back);
  struct stat info;
  ASSERT_EQ(stat(tree_.Path("here/x").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

// Each TEST_P of the suite runs once per system, including those defined below this line, because
// gtest joins tests and values when the program starts.
INSTANTIATE_TEST_SUITE_P(Systems, SearchTest, testing::Values(System::kLongNames, System::kClassic),
                         SystemName);

// The mask adds kinds of entries and does not filter the ordinary ones: ro.dat appears even with
// mask 0. An entry needs each of its folder, hidden and system bits in the mask. For example
// .config is 0x12, so mask 0x10 leaves its hidden bit 0x02 uncovered and it is missing, while mask
// 0x12 admits it.
TEST_P(SearchTest, MasksAdmitFoldersHiddenAndSystemEntries) {
  struct Case {
    uint16_t mask;
    Listing expected;
  };
  const Listing ordinary = {
      {"a.txt", 0}, {"noext", 0}, {"ro.dat", 0x01}, {"link", 0}, {"dangling", 0}};
  // Each listing extends the one before it, so an entry admitted by a smaller mask is also
  // expected under the larger ones.
  Listing with_folders = ordinary;
  with_folders.insert({{".", 0x10}, {"..", 0x10}, {"sub", 0x10}});
  Listing removal = with_folders;  // what the folder removal's 0x12 finds
  removal.insert({{".hidden", 0x02}, {".config", 0x12}});
  Listing everything = removal;
  everything.insert({"pipe", 0x04});
  const Case cases[] = {
      {0x00, ordinary}, {0x10, with_folders}, {0x12, removal}, {0x16, everything}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask);
    EXPECT_EQ(Search(tree_.DosPath("*.*"), c.mask), c.expected);
  }
}

TEST_P(SearchTest, Wildcards) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*",
       {".", "..", ".config", ".hidden", "a.txt", "dangling", "link", "noext", "ro.dat", "sub"}},
      {"*.txt", {"a.txt"}},
      {"A.*", {"a.txt"}},
      {"noext.*", {"noext"}},
      {"?.txt", {"a.txt"}},
      {"??.txt", {}},
      {"*o*", {".config", "noext", "ro.dat"}},
      {".*", {".", "..", ".config", ".hidden"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Listing found = Search(tree_.Path(c.pattern), 0x12);
    std::vector<std::string> names;
    // The map hands out its names in byte order, so the expected lists must be sorted that way
    // too, with the dot names first.
    for (const auto& [name, attribute] : found) names.push_back(name);
    EXPECT_EQ(names, c.names);
  }
}

TEST_P(SearchTest, ExactNameAndFailures) {
  EXPECT_EQ(Search(tree_.Path("a.txt"), 0), (Listing{{"a.txt", 0}}));
  FindBlock block{};
  // An existing folder without a match gives "file not found", while a missing folder or drive
  // gives "path not found".
  EXPECT_EQ(FindFirst(tree_.Path("nothing*").c_str(), 0x12, &block), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirst(tree_.Path("missing/*.*").c_str(), 0x12, &block), plat::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirst("D:\\*.*", 0x12, &block), plat::ERROR_PATH_NOT_FOUND);
  FindBlock fresh{};
  EXPECT_EQ(FindNext(&fresh), plat::ERROR_NO_MORE_FILES) << "no search in this block";
}

TEST_P(SearchTest, RecordDescribesTheEntry) {
  struct tm when = {};
  when.tm_year = 2019 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 9;
  when.tm_hour = 8;
  when.tm_min = 7;
  when.tm_sec = 6;
  // With -1 mktime works out itself whether summer time applies; a fixed value could move the hour
  // that is compared below.
  when.tm_isdst = -1;
  struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree_.Path("a.txt").c_str(), times, 0), 0);
  FindBlock block{};
  ASSERT_EQ(FindFirst(tree_.Path("a.txt").c_str(), 0, &block), 0);
  // Copies: the packed fields cannot be bound to references.
  uint32_t size = block.size;
  uint16_t date = block.date, time = block.time;
  EXPECT_EQ(size, 5u);
  // The year counts from 1980 and the month from 1, whereas tm_mon counts from 0: 2019, March, 9
  // gives 39 * 512 + 3 * 32 + 9 = 20073.
  EXPECT_EQ(date, ((2019 - 1980) << 9) | (3 << 5) | 9);
  // Seconds are kept in steps of two, so 6 seconds are stored as 3.
  EXPECT_EQ(time, (8 << 11) | (7 << 5) | 3);
}

TEST_P(SearchTest, LinksAreNeverFollowed) {
  tree_.WriteFile("sub/inside", "x");
  // Through the link's name the search sees the link itself, an ordinary
  // entry; the folder's contents only through the real folder.
  EXPECT_EQ(Search(tree_.Path("link"), 0x12), (Listing{{"link", 0}}));
  EXPECT_EQ(Search(tree_.Path("sub/*.*"), 0x12).count("inside"), 1u);
}

TEST_P(SearchTest, SocketIsASystemEntry) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = tree_.Path("sock");
  // The copy below writes no terminating zero. The path must be shorter than the field, so that a
  // zero from the cleared structure is left behind it.
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)), 0);
  // The socket exists, but mask 0x12 has no system bit, so even its exact name finds nothing.
  EXPECT_EQ(Search(tree_.Path("sock"), 0x12), Listing{});
  EXPECT_EQ(Search(tree_.Path("sock"), 0x04), (Listing{{"sock", 0x04}}));
  close(fd);
}

TEST_P(SearchTest, EntriesRemovedDuringTheSearch) {
  for (int i = 0; i < 50; ++i) tree_.WriteFile("sub/f" + std::to_string(i), "x");
  int removed = 0;
  FindBlock block{};
  std::string folder = tree_.Path("sub") + "\\";
  ASSERT_EQ(FindFirst((folder + "*.*").c_str(), 0x12, &block), 0);
  do {
    // In a do-while loop, continue jumps to the condition, so FindNext still moves the search past
    // "." and "..".
    if (block.attribute & FIND_ATTR_FOLDER) continue;
    EXPECT_EQ(RemoveFile((folder + block.name).c_str()), 0);
    ++removed;
  } while (FindNext(&block) == 0);
  // An entry the search skipped would lower this count, and one it repeated would make its second
  // RemoveFile fail.
  EXPECT_EQ(removed, 50);
  std::string sub = tree_.Path("sub");
  EXPECT_EQ(RemoveFolder(sub.data()), 0);
}

TEST_P(SearchTest, NestedSearchesKeepTheirOwnBlocks) {
  tree_.WriteFile("sub/one", "");
  tree_.WriteFile("sub/two", "");
  FindBlock outer{};
  std::vector<std::string> outer_names, inner_names;
  ASSERT_EQ(FindFirst(tree_.Path("*.txt").c_str(), 0, &outer), 0);
  outer_names.push_back(outer.name);
  FindBlock inner{};
  ASSERT_EQ(FindFirst(tree_.Path("sub/*.*").c_str(), 0, &inner), 0);
  do inner_names.push_back(inner.name);
  while (FindNext(&inner) == 0);
  // a.txt is the only match of the outer search. Had the inner search disturbed it, an entry of
  // "sub" or another error could come back here.
  EXPECT_EQ(FindNext(&outer), plat::ERROR_NO_MORE_FILES);
  EXPECT_EQ(outer_names, std::vector<std::string>{"a.txt"});
  // Mask 0 leaves out "." and "..", so only the two files count.
  EXPECT_EQ(inner_names.size(), 2u);
}

// Reading the folder takes a descriptor of its own, which is counted as well. Each result is too
// high by that same one, so compare results with each other and do not use one alone.
size_t OpenDescriptors() {
  namespace fs = std::filesystem;
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Live searches hold their folder open: state and descriptors go together.
TEST_P(SearchTest, SearchStateIsBounded) {
  // Searches abandoned by earlier tests would otherwise count towards the limit and shift the
  // numbers below.
  plat::PlatformTestControl(plat::PlatformTest::kResetSearches);
  size_t before = plat::dos::LiveSearchCount();
  size_t descriptors = OpenDescriptors();
  Search(tree_.Path("*.*"), 0x16);
  EXPECT_EQ(plat::dos::LiveSearchCount(), before) << "a finished search frees its state";
  EXPECT_EQ(OpenDescriptors(), descriptors);

  FindBlock block{};
  // Each FindFirst abandons the search the block held before. After 1000 calls the count may have
  // grown by one only.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(FindFirst(tree_.Path("*").c_str(), 0x12, &block), 0);
  EXPECT_EQ(plat::dos::LiveSearchCount(), before + 1) << "one block, one search";
  EXPECT_EQ(OpenDescriptors(), descriptors + 1);

  // Here each search has its own block and none is run to its end, so only the limit can hold the
  // number down. The last FindNext check relies on 1000 being more than kMaxSearches.
  std::vector<FindBlock> blocks(1000);
  for (FindBlock& b : blocks) ASSERT_EQ(FindFirst(tree_.Path("*").c_str(), 0x12, &b), 0);
  EXPECT_LE(plat::dos::LiveSearchCount(), plat::dos::kMaxSearches);
  EXPECT_LE(OpenDescriptors(), descriptors + plat::dos::kMaxSearches);
  // The latest searches live on, the oldest abandoned ones went.
  EXPECT_EQ(FindNext(&blocks.back()), 0);
  // A search dropped to make room answers like a finished one, so its caller sees an ordinary end
  // of the listing.
  EXPECT_EQ(FindNext(&blocks.front()), plat::ERROR_NO_MORE_FILES);
  plat::PlatformTestControl(plat::PlatformTest::kResetSearches);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Names that begin with a folder's own name and sort between it and its
// entries ("a.txt", "a b", "a-1" come before "a\x"): the folder's search lists
// its own entries only, and a folder with entries is not removed.
void ExpectFolderApartFromLikeNamedSiblings(const std::string& holder) {
  const std::string a = holder + "\\a";
  EXPECT_EQ(Search(a + "\\*.*", 0x12),
            (Listing{{".", 0x10}, {"..", 0x10}, {"x", 0}, {"y.dat", 0}}));
  std::string folder = a + "\\";
  EXPECT_EQ(RemoveFolder(folder.data()), plat::ERROR_ACCESS_DENIED) << "not empty";
  EXPECT_EQ(RemoveFile((a + "\\x").c_str()), 0);
  EXPECT_EQ(RemoveFile((a + "\\y.dat").c_str()), 0);
  // RemoveFolder is handed writable memory, so the second call gets a freshly built path and does
  // not depend on what the first left in the buffer.
  folder = a + "\\";
  EXPECT_EQ(RemoveFolder(folder.data()), 0);
  Listing rest = Search(holder + "\\*.*", 0x12);
  EXPECT_EQ(rest.count("a"), 0u);
  // Each count is 0 or 1, so a sum of 3 means that all three siblings outlived the removal.
  EXPECT_EQ(rest.count("a.txt") + rest.count("a b") + rest.count("a-1"), 3u);
}

// Three names lie beside the folder "a" and two inside it; the helper's listing and both final
// counts of 3 depend on this split.
const char* const kLikeNamedFiles[] = {"a.txt", "a b", "a-1", "a/x", "a/y.dat"};

TEST(LikeNamedSiblingsTest, HostFolders) {
  TempTree tree;
  tree.MakeFolder("a");
  for (const char* name : kLikeNamedFiles) tree.WriteFile(name, "z");
  std::string holder = tree.DosPath("a");
  holder.resize(holder.size() - 2);  // without "\a"
  ExpectFolderApartFromLikeNamedSiblings(holder);
}

// The in-memory file system of the fuzz targets answers as the host does.
TEST(LikeNamedSiblingsTest, MemoryFileSystem) {
  plat::InstallMemoryDos();
  for (const char* name : kLikeNamedFiles) {
    ASSERT_TRUE(plat::MemoryDosAddFile((std::string("C:\\") + name).c_str(), "z", 1));
  }
  ExpectFolderApartFromLikeNamedSiblings("C:");
  EXPECT_EQ(plat::MemoryDosEntries().size(), 3u);
  plat::ResetMemoryDos();
}

// The long-name search as FindEntry uses it, and its handles.
TEST(LfnSearchTest, HandlesAndRecord) {
  TempTree tree;
  tree.WriteFile("long file name.text", "12345678");
  plat::SetDosHandler(nullptr);
  plat::Win32FindData data;
  plat::DosRegs regs;
  // The function number goes in ax and the attribute mask in cx; ds_dx and es_di point at memory
  // that must outlive the call.
  regs.ax = 0x714E;
  regs.cx = 0x0016;
  std::string pattern = tree.Path("long*");
  regs.ds_dx = pattern.data();
  regs.es_di = &data;
  plat::DOS3Call(regs);
  ASSERT_FALSE(regs.carry);
  // The handle comes back in ax, which the next call needs for its function number, so it is saved
  // first.
  plat::WORD handle = regs.ax;
  EXPECT_STREQ(data.long_name, "long file name.text");
  EXPECT_EQ(data.size_low, 8u);
  EXPECT_EQ(data.attributes, 0u);
  // 64-bit file times: 100 ns steps since 1601.
  uint64_t written =
      (static_cast<uint64_t>(data.last_write_time[1]) << 32) | data.last_write_time[0];
  // Dividing by 10,000,000 gives seconds, and 11,644,473,600 seconds lie between 1601 and 1970.
  // The 120 seconds leave room for a slow run.
  EXPECT_NEAR(static_cast<double>(written / 10000000ULL - 11644473600ULL),
              static_cast<double>(time(nullptr)), 120.0);

  // Fresh registers start with no carry and no old values, so what is checked afterwards comes
  // from this call.
  regs = plat::DosRegs{};
  regs.ax = 0x714F;
  regs.bx = handle;
  regs.es_di = &data;
  plat::DOS3Call(regs);
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, plat::ERROR_NO_MORE_FILES);

  regs = plat::DosRegs{};
  regs.ax = 0x71A1;
  regs.bx = handle;
  plat::DOS3Call(regs);
  // Running out of matches did not end the handle: it still has to be closed, and only the second
  // close fails.
  EXPECT_FALSE(regs.carry);
  regs.ax = 0x71A1;
  plat::DOS3Call(regs);
  EXPECT_TRUE(regs.carry) << "a closed handle";
  EXPECT_EQ(regs.ax, plat::ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace fs_test
