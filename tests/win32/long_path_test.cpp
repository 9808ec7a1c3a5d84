// Long paths on the Windows host: the file services hand Win32 a path that
// the plain calls would refuse (MAX_PATH - 12 characters or more, the limit
// of a folder to be made) in its "\\?\" form, made from the full path, and
// the real calls take it; the paths they hand back carry no prefix.  Wine
// takes long paths either way, so the forms are compared as well as used.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/dos/dos_win32.h"

namespace {

using plat::dos::PathUse;

constexpr size_t kPlainLimit = MAX_PATH - 12;

std::wstring Wide(const std::string& path, PathUse use = PathUse::kEntry) {
  std::wstring wide;
  plat::WORD error = 0;
  EXPECT_TRUE(plat::dos::WidePath(path.c_str(), wide, error, use)) << path;
  return wide;
}

std::wstring Widened(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// A part of `length` letters.
std::string Part(size_t length, char letter) {
  return std::string(length, letter);
}

TEST(LongPathTest, OnlyAPathThePlainCallsRefuseGetsTheExtendedForm) {
  const std::string folder = "C:/" + Part(100, 'a') + "/" + Part(100, 'b');
  const std::string just_short = folder + "/" + Part(kPlainLimit - folder.size() - 2, 'c');
  const std::string just_long = just_short + "d";
  ASSERT_EQ(just_long.size(), kPlainLimit);
  struct Case {
    const char* label;
    std::string path;
    PathUse use;
    std::wstring expected;
  } cases[] = {
      {"short", just_short, PathUse::kEntry, Widened(just_short)},
      {"at the limit", just_long, PathUse::kEntry, L"\\\\?\\" + Widened(just_long)},
      {"pattern", just_long + "/*.*", PathUse::kPattern, L"\\\\?\\" + Widened(just_long + "/*.*")},
      {"with a .. level", folder + "/x/../" + Part(150, 'e'), PathUse::kEntry,
       L"\\\\?\\" + Widened(folder + "/" + Part(150, 'e'))},
      {"share", "//server/share/" + Part(300, 'f'), PathUse::kEntry,
       L"\\\\?\\UNC\\server\\share\\" + Widened(Part(300, 'f'))},
      {"current folder", just_long, PathUse::kCurrentFolder, Widened(just_long)},
  };
  for (Case& c : cases) {
    for (wchar_t& w : c.expected) {
      if (w == L'/') w = L'\\';
    }
    EXPECT_EQ(Wide(c.path, c.use), c.expected) << c.label;
  }
}

TEST(LongPathTest, TheNamesRulesHoldBeforeTheFormChanges) {
  // "\\?\" would take a trailing dot or a device name as it stands: such a
  // part is refused whatever the path's length.
  const std::string base = "C:/" + Part(260, 'a') + "/";
  for (const std::string& last :
       {std::string("name."), std::string("name "), std::string("CON"), std::string("a:stream")}) {
    std::wstring wide;
    plat::WORD error = 0;
    EXPECT_FALSE(plat::dos::WidePath((base + last).c_str(), wide, error)) << last;
  }
}

TEST(LongPathTest, TheRealCallsTakeTheExtendedFormAndHandBackThePlainOne) {
  wchar_t temp[MAX_PATH + 1];
  const ::DWORD got = GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(got, 0u);
  std::string base;
  ASSERT_TRUE(plat::dos::OemPath(std::wstring(temp, got), base));
  base += "sfx-long-" + std::to_string(GetCurrentProcessId());
  // Three levels of 100 letters: the last folder lies past MAX_PATH.
  std::string folders[4] = {base};
  for (int level = 1; level < 4; ++level) {
    folders[level] = folders[level - 1] + "/" + Part(100, static_cast<char>('a' + level));
  }
  for (const std::string& folder : folders) {
    ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr)) << folder.size();
  }
  const std::string file = folders[3] + "/file.txt";
  ASSERT_GT(file.size(), static_cast<size_t>(MAX_PATH));
  ::HANDLE handle = CreateFileW(Wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  WIN32_FIND_DATAW found;
  ::HANDLE search = FindFirstFileW(Wide(folders[3] + "/*.txt", PathUse::kPattern).c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), L"file.txt");
  FindClose(search);

  wchar_t full[MAX_PATH * 4];
  const ::DWORD length = GetFullPathNameW(Wide(file).c_str(), MAX_PATH * 4, full, nullptr);
  ASSERT_GT(length, 0u);
  std::wstring plain = Widened(file);
  for (wchar_t& w : plain) {
    if (w == L'/') w = L'\\';
  }
  EXPECT_EQ(plat::dos::PlainForm(std::wstring(full, length)), plain);

  EXPECT_TRUE(DeleteFileW(Wide(file).c_str()));
  for (int level = 3; level >= 0; --level) {
    EXPECT_TRUE(RemoveDirectoryW(Wide(folders[level]).c_str())) << level;
  }
}

}  // namespace
