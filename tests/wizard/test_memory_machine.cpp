// The in-memory machine's own behaviour where the dry run leans on it: files kept as their size
// and checksum, and folders made parents first as written.
#include <gtest/gtest.h>

#include "format/Checksum.h"
#include "wizard/FileHelpers.h"
#include "wizard/memory/MemoryMachine.h"

namespace tessel::testing {
namespace {

TEST(MemoryMachine, SizeAndChecksumModeKeepsBytesOnlyWhereTheyAreReadBack) {
  MemoryMachine machine(MemoryMachine::FileContents::SizeAndChecksum);
  machine.KeepBytesOf("c:\\app\\LOG.txt");
  machine.AddFolder("C:\\App");
  struct Case {
    const char* path;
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
    const MemoryMachine::Entry& entry = machine.Entries().at(c.key);
    EXPECT_EQ(entry.size, bytes.size());
    EXPECT_EQ(entry.checksum, format::PayloadChecksum(bytes));
    EXPECT_EQ(machine.FileSize(c.path), bytes.size());
    EXPECT_EQ(entry.bytesKept, c.bytesKept);
    if (c.bytesKept) {
      EXPECT_EQ(machine.FileBytes(c.path), bytes);
      EXPECT_EQ(ReadWholeFile(machine, c.path), bytes);
    } else {
      EXPECT_TRUE(entry.bytes.empty());
      EXPECT_THROW(machine.FileBytes(c.path), Exception);
      EXPECT_THROW(machine.OpenFileRead(c.path), Exception);
    }
  }
}

TEST(MemoryMachine, MakeFoldersRecordsEachNewFolderParentsFirstAsWritten) {
  MemoryMachine machine;
  machine.createdFolders.clear();
  ASSERT_TRUE(machine.MakeFolders("C:\\Program Files\\\\Moon Clock\\data/skins\\"));
  EXPECT_EQ(machine.createdFolders,
            (std::vector<std::string>{"C:\\Program Files\\Moon Clock",
                                      "C:\\Program Files\\Moon Clock\\data",
                                      "C:\\Program Files\\Moon Clock\\data\\skins"}));
  EXPECT_TRUE(machine.MakeFolders("c:\\program files\\moon clock\\DATA"));
  EXPECT_EQ(machine.createdFolders.size(), 3u);

  machine.AddFile("C:\\Program Files\\Moon Clock\\notes", "a file");
  EXPECT_FALSE(machine.MakeFolders("C:\\Program Files\\Moon Clock\\notes\\sub"));
  EXPECT_FALSE(machine.MakeFolders("Q:\\anything"));
  EXPECT_EQ(machine.createdFolders.size(), 3u);
}

}  // namespace
}  // namespace tessel::testing
