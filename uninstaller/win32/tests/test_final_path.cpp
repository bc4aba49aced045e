// The final path of folders whose paths run from 240 to 300 characters, across MAX_PATH: the same
// as the system's own answer to a buffer of the longest path, found in bounded time (the loop it
// replaced never ended for some of these lengths under Wine), and the bounded growth of the buffer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "uninstaller/win32/FinalPath.h"
#include "win32/FileNameKey.h"
#include "win32/UniqueHandle.h"

namespace tessel {
namespace {

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the test's paths are ASCII
}

std::wstring LongForm(const std::string& path) {
  return L"\\\\?\\" + Wide(path);
}

// A folder tree whose deepest folder's path has exactly `length` characters, made under `base`;
// returns every folder made, outermost first.
std::vector<std::string> MakeFolderOfLength(const std::string& base, std::size_t length) {
  std::vector<std::string> made;
  std::string path = base;
  while (path.size() < length) {
    std::size_t name = std::min<std::size_t>(length - path.size() - 1, 120);
    if (name == 0) name = 1, path.pop_back();  // no room for a backslash and a name: widen the last
    path += "\\" + std::string(name, 'L');
    CreateDirectoryW(LongForm(path).c_str(), nullptr);
    made.push_back(path);
  }
  return made;
}

TEST(FinalPath, AnswersForPathsAcrossMaxPath) {
  char temp[MAX_PATH + 1];
  GetTempPathA(sizeof temp, temp);
  const std::string base =
      std::string(temp) + "tessel-final-" + std::to_string(GetCurrentProcessId());
  ASSERT_LT(base.size(), 200u);
  for (std::size_t length :
       {240, 250, 252, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 270, 280, 290, 300}) {
    CreateDirectoryA(base.c_str(), nullptr);
    std::vector<std::string> made = MakeFolderOfLength(base, length);
    ASSERT_FALSE(made.empty());
    const std::string& folder = made.back();
    ASSERT_EQ(folder.size(), length);
    win32::UniqueHandle handle(CreateFileW(LongForm(folder).c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
    ASSERT_TRUE(handle.Valid()) << length << ": " << GetLastError();
    const std::string finalPath = FinalPath(handle.Get());
    std::wstring answer(kLongestFinalPath + 1, L'\0');
    DWORD answered =
        GetFinalPathNameByHandleW(handle.Get(), answer.data(), static_cast<DWORD>(answer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (answered == 0) {
      // Wine 8 answers no final path much longer than MAX_PATH, whatever the buffer.
      EXPECT_EQ(finalPath, "") << length;
      EXPECT_GT(length, static_cast<std::size_t>(MAX_PATH)) << "the paths a log can name";
    } else {
      EXPECT_EQ(win32::FileNameKey(finalPath), win32::FileNameKey("\\\\?\\" + folder)) << length;
      EXPECT_EQ(finalPath.size(), answered) << length;
    }
    handle.Reset();
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      RemoveDirectoryW(LongForm(*it).c_str());
    }
    RemoveDirectoryA(base.c_str());
  }
}

TEST(FinalPath, GrowsOnEveryAnswerThatDoesNotFitAndStops) {
  struct Case {
    std::size_t buffer, reported, next;
  };
  const Case cases[] = {
      {260, 100, 0},      // fitted
      {260, 259, 0},      // fitted, one left for the terminating zero
      {260, 261, 390},    // Windows: the size with its terminating zero
      {260, 260, 390},    // Wine: the length without it, exactly the buffer
      {260, 1000, 1001},  // a long answer is taken at its word, plus one
      {390, 263, 0},      // a shorter answer once grown fits
      {kLongestFinalPath, kLongestFinalPath, kLongestFinalPath + 1},
      {kLongestFinalPath + 1, kLongestFinalPath + 1, 0},  // nothing longer is worth asking
      {kLongestFinalPath + 1, 70000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GrownFinalPathBuffer(c.buffer, c.reported), c.next) << c.buffer << " " << c.reported;
  }
}

}  // namespace
}  // namespace tessel
