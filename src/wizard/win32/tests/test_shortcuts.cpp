// Shortcut files written through the shell link service read back with the record's values; a
// shortcut that cannot be written is a result code, never an exception.
#include <gtest/gtest.h>

#include <string>

#include "wizard/win32/Win32Platform.h"
#include "wizard/win32/tests/TempFolder.h"

namespace tessel::win32 {
namespace {

// Round-trip checks of shortcut writing against the real shell link COM object. Each test fills a
// TShellLink record and passes it to WriteShortcutFile, where 0 means success. The success case
// then reopens the file through LoadLink, which does not go through the platform class for its COM
// calls, and compares field by field; the failure case looks only at the result code and the disk.
// COM has to be initialized on the thread first, so SetUp and TearDown bracket every test.
class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }

  Win32Platform platform;
  TempFolder temp;
};

// The defaults differ from what the test writes (icon index 2, hot key 0x0641, non-empty texts),
// so a link that fails to load shows up as mismatches instead of passing by accident.
struct LoadedLink {
  std::string arguments, workingDirectory, path, description, iconLocation;
  int iconIndex = -1;
  WORD hotKey = 0xFFFF;
};

LoadedLink LoadLink(const std::string& file) {
  LoadedLink loaded;
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    return loaded;
  }
  IPersistFile* persist = nullptr;
  // QueryInterface adds a reference of its own on success, so both pointers are released
  // separately at the end.
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  // IPersistFile takes wide paths only, while the tests build theirs as ANSI strings.
  std::wstring wide = WideFromCodePage(file, CP_ACP);
  if (persist != nullptr && SUCCEEDED(persist->Load(wide.c_str(), STGM_READ))) {
    char text[MAX_PATH] = {};
    link->GetArguments(text, MAX_PATH);
    loaded.arguments = text;
    link->GetWorkingDirectory(text, MAX_PATH);
    loaded.workingDirectory = text;
    // SLGP_RAWPATH asks for the path as stored, so it can be compared with the record's text.
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    loaded.path = text;
    link->GetDescription(text, MAX_PATH);
    loaded.description = text;
    link->GetIconLocation(text, MAX_PATH, &loaded.iconIndex);
    loaded.iconLocation = text;
    link->GetHotkey(&loaded.hotKey);
  }
  if (persist != nullptr) persist->Release();
  link->Release();
  return loaded;
}

TEST_F(Shortcuts, RecordValuesReadBack) {
  const std::string folder = temp.Path() + "\\Product";
  ASSERT_TRUE(platform.MakeFolders(folder));
  platform.WriteFileBytes(folder + "\\game.exe", "MZ");
  TShellLink record;
  record.Arguments = "-fast";
  record.ShowCmd = 3;  // set and saved; Wine reads every show command back as normal
  record.WorkingDirectory = folder;
  record.Target = folder + "\\game.exe";
  record.Description = "Demo & Friends";
  record.IconLocation = folder + "\\game.exe";
  record.IconIndex = 2;
  record.HotKey = 0x0641;
  const std::string file = temp.Path() + "\\Demo & Friends.lnk";

  // Fatal on failure, since there would be no file to read back.
  ASSERT_EQ(platform.WriteShortcutFile(record, file), 0);
  LoadedLink loaded = LoadLink(file);
  EXPECT_EQ(loaded.arguments, record.Arguments);
  EXPECT_EQ(loaded.workingDirectory, record.WorkingDirectory);
  EXPECT_EQ(loaded.path, record.Target);
  EXPECT_EQ(loaded.description, record.Description);
  EXPECT_EQ(loaded.iconLocation, record.IconLocation);
  EXPECT_EQ(loaded.iconIndex, record.IconIndex);
  EXPECT_EQ(loaded.hotKey, record.HotKey);
}

TEST_F(Shortcuts, UnwritableShortcutIsOnlyAResultCode) {
  TShellLink record;
  record.Target = temp.Path() + "\\game.exe";
  // The folder "missing" is never created, so the save has nowhere to go.
  EXPECT_NE(platform.WriteShortcutFile(record, temp.Path() + "\\missing\\x.lnk"), 0);
  // Longer than the 260-unit path buffer: refused instead of being saved under a cut name.
  const std::string longName = temp.Path() + "\\" + std::string(300, 'n') + ".lnk";
  EXPECT_NE(platform.WriteShortcutFile(record, longName), 0);
  // The first 259 characters are the longest name that fits 260 units with its terminator; a file
  // there would mean the name was cut.
  EXPECT_FALSE(platform.PathExists(longName.substr(0, MAX_PATH - 1)));
}

}  // namespace
}  // namespace tessel::win32
