// The folder controls on real folders: which sub-folders are listed and in what order, the path
// the folder list reports for each entry, and the Start-menu list's entry texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/win32/FolderControls.h"
#include "wizard/win32/tests/TempFolder.h"

namespace tessel::win32 {
namespace {

// Fills a temporary folder with sub-folders of differing attributes and shows it in real list
// boxes. The tests then compare the entry texts and paths with what was created. Attach must come
// before ShowFolder, which fills the list that EntryPath indexes.
void MakeFolder(const std::string& path, DWORD attributes = 0) {
  CreateDirectoryA(path.c_str(), nullptr);
  if (attributes != 0) SetFileAttributesA(path.c_str(), attributes);
}

// A folder with visible, hidden, system and dotted sub-folders and a file.
class FolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A leading dot sets no hidden attribute in Windows, so the dotted folder tests a rule on the
    // name itself.
    for (const char* name : {"beta", "Alpha", "gamma", ".dotted"}) MakeFolder(At(name));
    MakeFolder(At("hidden"), FILE_ATTRIBUTE_HIDDEN);
    MakeFolder(At("system"), FILE_ATTRIBUTE_SYSTEM);
    HANDLE file = CreateFileA(At("file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Closing the handle at once lets the temporary folder be deleted after the test.
    CloseHandle(file);
  }
  std::string At(const std::string& name) const { return temp.Path() + "\\" + name; }

  // GoogleTest builds a new fixture object for each test, so no test sees another's folders.
  TempFolder temp;
};

std::vector<std::string> ListTexts(HWND list) {
  std::vector<std::string> texts;
  const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int index = 0; index < count; ++index) {
    // LB_GETTEXT takes no buffer length, so the buffer must be able to hold the longest entry with
    // its terminator.
    char text[MAX_PATH] = {};
    SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
    texts.push_back(text);
  }
  return texts;
}

// A list box of the kind the window uses, as a message-only window: no display needed.
class ListWindow {
 public:
  explicit ListWindow(DWORD style)
      : handle_(CreateWindowExA(0, "LISTBOX", "", WS_CHILD | style | LBS_HASSTRINGS, 0, 0, 200, 200,
                                HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr)) {}
  ~ListWindow() { DestroyWindow(handle_); }
  ListWindow(const ListWindow&) = delete;
  ListWindow& operator=(const ListWindow&) = delete;
  HWND Handle() const { return handle_; }

 private:
  HWND handle_;
};

TEST_F(FolderFixture, OnlyVisibleFoldersAreListedSortedWithoutRegardToCase) {
  EXPECT_EQ(VisibleSubfolders(temp.Path(), true),
            (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // A missing folder and an empty path both give an empty list, not a failure.
  EXPECT_TRUE(VisibleSubfolders(At("none"), true).empty());
  EXPECT_TRUE(VisibleSubfolders("", true).empty());
}

TEST_F(FolderFixture, FolderListReportsFullPathsFromTheRootDown) {
  ListWindow list(LBS_NOTIFY);
  ASSERT_NE(list.Handle(), nullptr);
  DirectoryList folders;
  folders.Attach(list.Handle());
  const std::string root = temp.Path().substr(0, 3);  // "X:\"
  folders.ShowFolder(temp.Path());

  EXPECT_EQ(folders.EntryPath(0), root);
  // Without a selection this is -1, whose entry path is empty, and the next check fails.
  const int current = static_cast<int>(SendMessageA(list.Handle(), LB_GETCURSEL, 0, 0));
  EXPECT_EQ(folders.EntryPath(current), temp.Path()) << "the current folder is selected";
  // Sub-folders follow the current folder directly. For a folder two levels below the root, the
  // root is entry 0, the folder entry 2, Alpha 3 and gamma 5; entry 6 lies past the end and gives
  // an empty path.
  EXPECT_EQ(folders.EntryPath(current + 1), At("Alpha"));
  EXPECT_EQ(folders.EntryPath(current + 3), At("gamma"));
  EXPECT_EQ(folders.EntryPath(current + 4), "");
  EXPECT_EQ(folders.EntryPath(-1), "");
  EXPECT_EQ(ListTexts(list.Handle()).at(static_cast<std::size_t>(current) + 1), "Alpha");

  folders.ShowFolder(root);
  EXPECT_EQ(folders.EntryPath(0), root);
  const std::string first = folders.EntryPath(1);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.substr(0, 3), root);
  // The root already ends in a backslash, so plain joining with another would put a second one at
  // index 3.
  EXPECT_NE(first[3], '\\') << "a sub-folder of the root joins with one backslash: " << first;
}

TEST_F(FolderFixture, StartMenuListShowsABlankAndTheDisplayName) {
  ListWindow list(LBS_SORT | LBS_NOTIFY);
  ASSERT_NE(list.Handle(), nullptr);
  FillStartMenuList(list.Handle(), temp.Path());
  EXPECT_EQ(ListTexts(list.Handle()), (std::vector<std::string>{" Alpha", " beta", " gamma"}));
  // The same list is filled again from a missing folder, which must still remove the three entries
  // shown before.
  FillStartMenuList(list.Handle(), At("none"));
  EXPECT_TRUE(ListTexts(list.Handle()).empty()) << "refilling drops the old entries";
}

}  // namespace
}  // namespace tessel::win32
