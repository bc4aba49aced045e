// The uninstaller's removal on a real Windows file system (under Wine): what it removes, what it
// leaves and says, that the folders on the way stay held while it works, and that the system's
// name key agrees with the portable one. Links themselves are met in the end-to-end scenario: a
// Windows program under Wine cannot make one.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "base/NameCase.h"
#include "uninstaller/win32/NoFollowRemover.h"
#include "win32/FileNameKey.h"

namespace tessel {
namespace {

class Sandbox {
 public:
  Sandbox() {
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    root_ = std::string(temp) + "tessel-remover-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++count_);
    CreateDirectoryA(root_.c_str(), nullptr);
  }
  ~Sandbox() { RemoveEverything(root_); }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& Root() const { return root_; }
  std::string Folder(const std::string& name) const {
    CreateDirectoryA((root_ + "\\" + name).c_str(), nullptr);
    return root_ + "\\" + name;
  }
  std::string File(const std::string& name, DWORD attributes = FILE_ATTRIBUTE_NORMAL) const {
    std::string path = root_ + "\\" + name;
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    DWORD written = 0;
    WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
    return path;
  }

 private:
  // Only what the tests made: plain files and folders, no links.
  static void RemoveEverything(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string path = folder + "\\" + name;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveEverything(path);
        } else {
          DeleteFileA(path.c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
  }

  static inline int count_ = 0;
  std::string root_;
};

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string What(const std::optional<StepProblem>& problem) {
  return problem ? problem->path + ": " + problem->what : "";
}

TEST(NoFollowRemover, RemovesFilesAndEmptyFoldersAndSaysWhatItLeft) {
  Sandbox box;
  box.Folder("data");
  box.Folder("data\\sub");
  box.Folder("full");
  const std::string plain = box.File("data\\sub\\a.txt");
  const std::string readOnly = box.File("data\\b.txt", FILE_ATTRIBUTE_READONLY);
  const std::string kept = box.File("full\\kept.txt");
  const std::string& anchor = box.Root();

  NoFollowRemover remover;
  EXPECT_EQ(What(remover.RemoveFile(anchor, plain)), "");
  EXPECT_EQ(What(remover.RemoveFile(anchor, readOnly)), "");
  EXPECT_FALSE(Exists(plain));
  EXPECT_FALSE(Exists(readOnly));

  // Nothing there, or no folder on the way: nothing to do and nothing to say.
  EXPECT_EQ(What(remover.RemoveFile(anchor, anchor + "\\data\\none.txt")), "");
  EXPECT_EQ(What(remover.RemoveFile(anchor, anchor + "\\gone\\deeper\\x.txt")), "");
  EXPECT_EQ(What(remover.RemoveEmptyFolder(anchor, anchor + "\\gone")), "");

  EXPECT_EQ(What(remover.RemoveFile(anchor, anchor + "\\full")),
            anchor + "\\full: is a folder, not a file; left in place");
  EXPECT_EQ(What(remover.RemoveFile(anchor, "C:\\elsewhere.txt")),
            "C:\\elsewhere.txt: does not lie inside " + anchor);
  EXPECT_EQ(What(remover.RemoveEmptyFolder(anchor, anchor + "\\full")),
            anchor + "\\full: folder not empty; left in place");
  EXPECT_EQ(What(remover.RemoveEmptyFolder(anchor, anchor + "\\data\\sub")), "");
  EXPECT_EQ(What(remover.RemoveEmptyFolder(anchor, anchor + "\\data")), "");
  EXPECT_FALSE(Exists(anchor + "\\data"));
  EXPECT_TRUE(Exists(kept));

  EXPECT_EQ(What(remover.RemoveFile(anchor, kept)), "");
  EXPECT_EQ(What(remover.RemoveEmptyFolder(anchor, anchor + "\\full")), "");
  EXPECT_EQ(What(remover.RemoveAnchorIfEmpty(anchor, false)), "");
  EXPECT_FALSE(Exists(anchor));
}

TEST(NoFollowRemover, FindsItemsWhateverTheLetterCaseOfTheLog) {
  Sandbox box;
  box.Folder("Data");
  const std::string file = box.File("Data\\Face.swf");
  NoFollowRemover remover;
  EXPECT_EQ(What(remover.RemoveFile(box.Root(), box.Root() + "\\DATA\\face.SWF")), "");
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(What(remover.RemoveEmptyFolder(box.Root(), box.Root() + "\\data")), "");
  EXPECT_FALSE(Exists(box.Root() + "\\Data"));
}

// A folder on the way cannot be renamed (and so replaced by a link) while the remover works in it.
TEST(NoFollowRemover, HoldsTheFoldersOnTheWayUntilReleased) {
  Sandbox box;
  const std::string folder = box.Folder("data");
  box.File("data\\a.txt");
  box.File("data\\b.txt");
  NoFollowRemover remover;
  EXPECT_EQ(What(remover.RemoveFile(box.Root(), folder + "\\a.txt")), "");
  EXPECT_FALSE(MoveFileA(folder.c_str(), (folder + "-moved").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(What(remover.RemoveFile(box.Root(), folder + "\\b.txt")), "");
  remover.ReleaseFolders();
  EXPECT_TRUE(MoveFileA(folder.c_str(), (folder + "-moved").c_str()));
}

// The portable rule and the system's own give the same key on a Western machine.
TEST(NameKeys, PortableAndSystemKeysAgreeOnEveryByteOfCodePage1252) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  for (int byte = 1; byte < 256; ++byte) {
    const std::string name = std::string("a") + static_cast<char>(byte);
    EXPECT_EQ(Windows1252NameKey(name), win32::FileNameKey(name)) << byte;
  }
}

}  // namespace
}  // namespace tessel
