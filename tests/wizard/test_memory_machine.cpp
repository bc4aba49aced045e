// The in-memory machine's own behaviour where the dry run leans on it: an empty start, files kept
// as their size, folders made parents first as written, relative paths, and files
// another program holds.
#include <gtest/gtest.h>

#include "wizard/FileHelpers.h"
#include "wizard/memory/MemoryMachine.h"

namespace tessel::testing {
namespace {

// In this mode a file is kept as its size alone, unless it lies in the temporary folder or was
// named to KeepBytesOf.
TEST(MemoryMachine, SizeModeKeepsBytesOnlyWhereTheyAreReadBack) {
  MemoryMachine machine(MemoryMachine::FileContents::Size);
  machine.SetKnownFolder(KnownFolder::TempPath, "C:\\Temp\\");
  // Named before the file exists and in another spelling than the one written below, so the match
  // must ignore case.
  machine.KeepBytesOf("c:\\app\\LOG.txt");
  machine.AddFolder("C:\\App");
  struct Case {
    const char* path;
    // Entries are keyed by the upper-cased path, whatever case the file was written in.
    const char* key;
    bool bytesKept;
  };
  const Case cases[] = {{"C:\\App\\big.bin", "C:\\APP\\BIG.BIN", false},
                        {"C:\\Temp\\~ex0.tmp", "C:\\TEMP\\~EX0.TMP", true},  // read back
                        {"C:\\App\\log.txt", "C:\\APP\\LOG.TXT", true}};
  const std::string bytes = "some bytes\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    machine.WriteFileBytes(c.path, bytes);
    const MemoryMachine::Entry entry = machine.Entries().at(c.key);
    EXPECT_EQ(entry.size, bytes.size());
    EXPECT_EQ(machine.FileSize(c.path), bytes.size());
    EXPECT_EQ(entry.bytesKept, c.bytesKept);
    if (c.bytesKept) {
      EXPECT_EQ(machine.FileBytes(c.path), bytes);
      EXPECT_EQ(ReadWholeFile(machine, c.path), bytes);
    } else {
      EXPECT_TRUE(entry.bytes.empty());
      // Reading a file whose bytes were dropped throws instead of giving empty or invented
      // content, so code that depends on those bytes fails at once. The size, 12 here, is still
      // right.
      EXPECT_THROW(machine.FileBytes(c.path), Exception);
      EXPECT_THROW(machine.OpenFileRead(c.path), Exception);
    }
  }
}

TEST(MemoryMachine, MakeFoldersRecordsEachNewFolderParentsFirstAsWritten) {
  MemoryMachine machine;
  machine.SetKnownFolder(KnownFolder::ProgramFiles, "C:\\Program Files\\");
  // Forgets what the set-up may have recorded, leaving just the folders made by the calls below.
  machine.createdFolders.clear();
  // The doubled backslash, the forward slash and the one at the end are all tidied in the record,
  // while upper and lower case stay as written. C:\Program Files exists already and is not listed.
  ASSERT_TRUE(machine.MakeFolders("C:\\Program Files\\\\Moon Clock\\data/skins\\"));
  EXPECT_EQ(machine.createdFolders,
            (std::vector<std::string>{"C:\\Program Files\\Moon Clock",
                                      "C:\\Program Files\\Moon Clock\\data",
                                      "C:\\Program Files\\Moon Clock\\data\\skins"}));
  // Folders that exist under another case count as made: the call succeeds and records nothing.
  EXPECT_TRUE(machine.MakeFolders("c:\\program files\\moon clock\\DATA"));
  EXPECT_EQ(machine.createdFolders.size(), 3u);

  machine.AddFile("C:\\Program Files\\Moon Clock\\notes", "a file");
  // A file stands where a folder would be needed, and in the next call the drive does not exist.
  // Both fail without recording a folder.
  EXPECT_FALSE(machine.MakeFolders("C:\\Program Files\\Moon Clock\\notes\\sub"));
  EXPECT_FALSE(machine.MakeFolders("Q:\\anything"));
  EXPECT_EQ(machine.createdFolders.size(), 3u);
}

TEST(MemoryMachine, StartsWithNothingUntilSetUp) {
  MemoryMachine machine;
  EXPECT_EQ(machine.FolderPath(KnownFolder::Desktop), "");
  EXPECT_FALSE(machine.FolderExists("C:\\"));
  EXPECT_FALSE(machine.MakeFolders("C:\\Program Files"));
  // There is no drive yet, so even a file in the root has nowhere to go.
  EXPECT_THROW(machine.WriteFileBytes("C:\\a.txt", "a"), Exception);
  EXPECT_EQ(machine.UninstallerBytes(), "");
  EXPECT_TRUE(machine.Files().empty());

  // Setting a known folder also creates it with its parents and its drive. C: was not part of that
  // path and is still missing.
  machine.SetKnownFolder(KnownFolder::Desktop, "D:\\Users\\Me\\Desktop\\");
  EXPECT_EQ(machine.FolderPath(KnownFolder::Desktop), "D:\\Users\\Me\\Desktop\\");
  EXPECT_TRUE(machine.FolderExists("d:\\users\\me"));
  EXPECT_FALSE(machine.FolderExists("C:\\"));
}

TEST(MemoryMachine, RelativePathsLieInTheCurrentFolder) {
  MemoryMachine machine;
  machine.AddDrive('D');
  machine.AddFolder("D:\\Work\\Here");
  machine.currentFolder = "D:\\Work";
  // Three kinds of path: a plain name, one whose ".." is resolved after joining
  // (D:\Work\Here\..\b.txt becomes D:\Work\b.txt), and one with a leading backslash, which keeps
  // only the drive of the current folder.
  const struct {
    const char* path;
    const char* file;
  } cases[] = {{"a.txt", "D:\\Work\\a.txt"},
               {"Here\\..\\b.txt", "D:\\Work\\b.txt"},
               {"\\c.txt", "D:\\c.txt"}};  // the current drive's root
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    machine.WriteFileBytes(c.path, "x");
    EXPECT_TRUE(machine.HasFile(c.file));
  }
  machine.currentFolder.clear();  // none: a relative path names nothing
  EXPECT_THROW(machine.WriteFileBytes("d.txt", "x"), Exception);
}

TEST(MemoryMachine, AHeldFileCannotBeWrittenMovedOrRemovedUntilReleased) {
  MemoryMachine machine;
  machine.AddDrive('C');
  const std::string path = "C:\\App\\clock.exe";
  machine.AddFile(path, "clock");
  // The file is held under another spelling than `path`, and the checks below must still find it.
  machine.HoldFile("c:\\APP\\Clock.exe", {"Moon Clock (clock.exe)"});

  EXPECT_TRUE(machine.FileInUse(path));
  EXPECT_FALSE(machine.CanOverwriteFile(path));
  EXPECT_EQ(machine.ProgramsUsingFile(path), std::vector<std::string>{"Moon Clock (clock.exe)"});
  // Failure is reported in two ways: writing throws, while renaming and removing return false, so
  // a caller has to check those results. The bytes stay as they were in all three cases.
  EXPECT_THROW(machine.WriteFileBytes(path, "new"), Exception);
  EXPECT_FALSE(machine.RenamePath(path, path + ".old"));
  EXPECT_FALSE(machine.RemoveFile(path));
  EXPECT_EQ(machine.FileBytes(path), "clock");

  machine.ReleaseFile(path);
  EXPECT_FALSE(machine.FileInUse(path));
  EXPECT_TRUE(machine.ProgramsUsingFile(path).empty());
  // The same call that failed above now succeeds, so the hold was the one thing in its way.
  EXPECT_TRUE(machine.RemoveFile(path));
}

}  // namespace
}  // namespace tessel::testing
