// The Win32 platform's file, folder and program services on a real file system: what the wizard
// relies on when it creates folders, replaces files, names scratch files and waits for programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "win32/BackgroundWriter.h"
#include "win32/HandleStream.h"
#include "win32/SystemError.h"
#include "win32/UniqueHandle.h"
#include "wizard/win32/Win32Platform.h"
#include "wizard/win32/tests/TempFolder.h"

namespace tessel::win32 {
namespace {

// Exercises file writing, renaming, locking, resource reading and program start on the real
// system, mostly through one platform object and a temporary folder per test. Results are checked
// by an independent route where there is one: written files are read back through HandleStream,
// and raw handles with chosen share modes play the part of other programs. Handles and writers
// must be closed before a file they hold can be read back or its folder removed. ReadBack opens a
// file, sizes its buffer from the stream and reads exactly that many bytes.
std::string ReadBack(const std::string& path) {
  auto stream = HandleStream::OpenReadAnsi(path);
  std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
  stream->ReadExact(bytes.data(), bytes.size());
  return bytes;
}

class PlatformFiles : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the folder is removed while the platform object
  // still exists.
  Win32Platform platform;
  TempFolder temp;
};

TEST_F(PlatformFiles, MakeFoldersCreatesEveryMissingParent) {
  const std::string nested = temp.Path() + "\\one\\two\\three";
  EXPECT_TRUE(platform.MakeFolders(nested));
  EXPECT_TRUE(platform.FolderExists(nested));
  EXPECT_TRUE(platform.MakeFolders(nested)) << "an existing folder is success";
  EXPECT_TRUE(platform.MakeFolders(temp.Path() + "\\four\\")) << "trailing backslash";
  EXPECT_TRUE(platform.FolderExists(temp.Path() + "\\four"));
}

TEST_F(PlatformFiles, MakeFoldersFailsWhereNoFolderCanBe) {
  platform.WriteFileBytes(temp.Path() + "\\file", "x");
  EXPECT_FALSE(platform.MakeFolders(""));
  EXPECT_FALSE(platform.MakeFolders(temp.Path() + "\\file")) << "a file is in the way";
  // A path below a file must fail as well, since a parent that is a file can hold no folder.
  EXPECT_FALSE(platform.MakeFolders(temp.Path() + "\\file\\below"));
}

// The system's own words for what stops a folder, as the run and the destination page show them.
TEST_F(PlatformFiles, TryMakeFoldersGivesTheSystemsReason) {
  platform.WriteFileBytes(temp.Path() + "\\file", "x");
  EXPECT_EQ(platform.TryMakeFolders(temp.Path() + "\\a\\b"), "");
  EXPECT_TRUE(platform.FolderExists(temp.Path() + "\\a\\b"));
  const std::string fileInTheWay = SystemErrorText(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(platform.TryMakeFolders(temp.Path() + "\\file"), fileInTheWay);
  // For a path below a file, CreateDirectoryA alone would report that the path was not found. The
  // expected text is that of the file in the way, so the reason has to come from the parent that
  // blocks the path.
  EXPECT_EQ(platform.TryMakeFolders(temp.Path() + "\\file\\below"), fileInTheWay);
  // Only a non-empty reason is required here, not a particular text. The check relies on the
  // machine having no drive Q.
  EXPECT_NE(platform.TryMakeFolders("Q:\\Missing\\x"), "");
  EXPECT_FALSE(platform.MakeFolders("Q:\\Missing\\x"));
}

// A scratch file or folder proves that something can be created, and leaves nothing behind.
TEST_F(PlatformFiles, TryCreateScratchLeavesTheFolderAsItWas) {
  for (ScratchKind kind : {ScratchKind::File, ScratchKind::Folder}) {
    EXPECT_EQ(platform.TryCreateScratch(temp.Path(), kind), "");
    // The raw search also returns hidden entries, so a scratch item left behind under any name or
    // attribute is counted.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((temp.Path() + "\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int entries = 0;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") ++entries;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_EQ(entries, 0);
    EXPECT_NE(platform.TryCreateScratch(temp.Path() + "\\missing", kind), "");
  }
}

TEST_F(PlatformFiles, WriteFileBytesCreatesReplacesAndEmpties) {
  const std::string path = temp.Path() + "\\data.bin";
  // The explicit length keeps the leading zero byte, where a C string would end. The line break
  // and the 0x1A byte are ones that text-mode file access could change.
  const std::string bytes("\x00\xFF\r\n\x1A end", 8);
  platform.WriteFileBytes(path, bytes);
  EXPECT_EQ(ReadBack(path), bytes);
  platform.WriteFileBytes(path, "ab");
  EXPECT_EQ(ReadBack(path), "ab") << "a longer old file leaves nothing behind";
  platform.WriteFileBytes(path, "");
  EXPECT_EQ(ReadBack(path), "");
}

TEST_F(PlatformFiles, ANewFileOnlyWriterLeavesWhatIsThereAndWritesInPieces) {
  const std::string file = temp.Path() + "\\old.txt";
  const std::string folder = temp.Path() + "\\folder";
  platform.WriteFileBytes(file, "old bytes");
  ASSERT_TRUE(platform.MakeFolders(folder));
  // With the new-file-only flag, a name already taken gives null, whether by a file or a folder. A
  // missing parent folder throws instead, as the last check shows, so callers can tell the two
  // apart.
  EXPECT_EQ(platform.CreateFileWriter(file, true), nullptr);
  EXPECT_EQ(platform.CreateFileWriter(folder, true), nullptr);
  EXPECT_EQ(ReadBack(file), "old bytes");
  EXPECT_TRUE(platform.FolderExists(folder));

  const std::string fresh = temp.Path() + "\\new.bin";
  {
    // The inner scope destroys the writer, and so closes the file, before it is read back.
    std::unique_ptr<FileWriter> writer = platform.CreateFileWriter(fresh, true);
    ASSERT_NE(writer, nullptr);
    writer->Write("first ");
    writer->Write("second");
  }
  EXPECT_EQ(ReadBack(fresh), "first second");
  EXPECT_THROW(platform.CreateFileWriter(temp.Path() + "\\missing\\x.bin", true), Exception);
}

// Large pieces go to the background thread, small ones are written at once; each buffer is
// changed as soon as its writer's next call returns, as the decoder reuses its rooms.
TEST_F(PlatformFiles, PiecesWrittenBehindLandInOrderAndWholeByFinish) {
  const std::string path = temp.Path() + "\\behind.bin";
  std::string expected;
  {
    std::unique_ptr<FileWriter> writer = platform.CreateFileWriter(path, true);
    ASSERT_NE(writer, nullptr);
    std::string rooms[2];
    // Small pieces stand between large ones, so a small piece written at once could overtake a
    // large one still under way. Each piece has its own letter, a to f, which makes a wrong order
    // visible.
    const std::size_t sizes[] = {300 << 10, 5, 1 << 20, 1 << 20, 7, 400 << 10};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      std::string& room = rooms[i % 2];
      room.assign(sizes[i], static_cast<char>('a' + i));
      // The expected bytes are copied before the room is handed over, because it is overwritten
      // later.
      expected += room;
      writer->WriteBehind(room);
      // When the call for piece 1 returns, room 0 with piece 0 is filled with '!'. If the
      // background write were still reading it, those marks would land in the file. After piece 0
      // the other room is still empty, so nothing is filled.
      rooms[(i + 1) % 2].assign(rooms[(i + 1) % 2].size(), '!');  // the other room is free
    }
    // The rooms are declared after the writer and so destroyed before it. Finish must therefore
    // wait for the last large piece, which still lies in room 1.
    writer->Finish();
  }
  EXPECT_TRUE(ReadBack(path) == expected);
}

TEST(BackgroundWriter, TellsTheSystemsErrorOfAWriteThatFailed) {
  TempFolder temp;
  const std::string path = temp.Path() + "\\read-only-handle.bin";
  Win32Platform().WriteFileBytes(path, "x");
  // The handle allows reading only, so a write through it fails with access denied although the
  // file itself could be written.
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.Valid());
  BackgroundWriter writer;
  const std::string bytes(1 << 20, 'b');
  // The bytes must stay alive and unchanged until the done event is set, since another thread
  // reads them.
  ASSERT_TRUE(writer.Start(file.Get(), bytes));
  // The result is read only after the event; the ten-second limit turns a stuck thread into a test
  // failure.
  ASSERT_EQ(WaitForSingleObject(writer.DoneEvent(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(writer.Result(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // An empty write on the same handle succeeds, which shows that the earlier error is not carried
  // over.
  ASSERT_TRUE(writer.Start(file.Get(), std::string_view()));
  ASSERT_EQ(WaitForSingleObject(writer.DoneEvent(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(writer.Result(), static_cast<DWORD>(ERROR_SUCCESS)) << "each write has its own result";
}

TEST_F(PlatformFiles, WriteFileBytesNamesTheFileItCannotCreate) {
  // The parent folder is missing, so creation fails before a byte is written, and the message must
  // contain the full path.
  const std::string path = temp.Path() + "\\missing\\data.bin";
  try {
    platform.WriteFileBytes(path, "x");
    FAIL() << "no failure for " << path;
  } catch (const Exception& failure) {
    EXPECT_NE(failure.Message().find(path), std::string::npos) << failure.Message();
  }
}

TEST_F(PlatformFiles, ExistenceTellsFilesFromFolders) {
  const std::string file = temp.Path() + "\\file.txt";
  platform.WriteFileBytes(file, "x");
  EXPECT_TRUE(platform.PathExists(file));
  EXPECT_FALSE(platform.FolderExists(file));
  EXPECT_TRUE(platform.PathExists(temp.Path()));
  EXPECT_TRUE(platform.FolderExists(temp.Path()));
  EXPECT_FALSE(platform.PathExists(temp.Path() + "\\none"));
  EXPECT_FALSE(platform.FolderExists(""));

  EXPECT_TRUE(platform.RemoveFile(file));
  // Removing a file that is already gone reports false, so a true result means that this call
  // deleted it.
  EXPECT_FALSE(platform.RemoveFile(file));
  EXPECT_FALSE(platform.PathExists(file));
}

TEST_F(PlatformFiles, OpenFileReadLetsOthersReadButNotWrite) {
  const std::string path = temp.Path() + "\\shared.txt";
  platform.WriteFileBytes(path, "shared");
  // The stream stays open to the end of the test, so its share mode governs both attempts below.
  auto stream = platform.OpenFileRead(path);
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // With this handle closed, only the stream can be the cause of the refused write that follows.
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  EXPECT_THROW(platform.WriteFileBytes(path, "changed"), Exception);
}

// The uninstaller reads its log and an interrupted run's journal whole, or not at all.
TEST_F(PlatformFiles, ReadWholeFileReadsEveryByteOrNothing) {
  const std::string path = temp.Path() + "\\log.txt";
  std::string bytes(100000, '\0');
  // The pattern repeats every 251 bytes, which divides no power of two, so a block of such a size
  // that is lost or read twice shifts the values and shows in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  platform.WriteFileBytes(path, bytes);
  // Old content must be replaced on success; the later value "kept" must survive each failed read.
  std::string read = "stale";
  EXPECT_TRUE(ReadWholeFile(path, read));
  EXPECT_EQ(read, bytes);
  platform.WriteFileBytes(path, "");
  EXPECT_TRUE(ReadWholeFile(path, read));
  EXPECT_EQ(read, "");

  read = "kept";
  EXPECT_FALSE(ReadWholeFile(temp.Path() + "\\missing.txt", read));
  EXPECT_FALSE(ReadWholeFile(temp.Path(), read)) << "a folder";
  const std::string journal = temp.Path() + "\\run.tsjournal";
  // The journal's writer stays in scope, so its handle still blocks reading when the next line
  // tries it.
  std::unique_ptr<FileWriter> writer = platform.CreateJournalFile(journal);
  EXPECT_FALSE(ReadWholeFile(journal, read)) << "held without sharing";
  EXPECT_EQ(read, "kept");
}

TEST_F(PlatformFiles, RenamePathMovesAFileButNeverOverAnother) {
  const std::string from = temp.Path() + "\\old.bin";
  const std::string to = temp.Path() + "\\old.bin.~tsbak";
  platform.WriteFileBytes(from, "old bytes");
  platform.WriteFileBytes(temp.Path() + "\\taken", "taken");
  // The target name is taken, so the move is refused and neither file changes; the source is still
  // there for the second attempt.
  EXPECT_FALSE(platform.RenamePath(from, temp.Path() + "\\taken"));
  EXPECT_EQ(ReadBack(temp.Path() + "\\taken"), "taken");
  ASSERT_TRUE(platform.RenamePath(from, to));
  EXPECT_FALSE(platform.PathExists(from));
  EXPECT_EQ(ReadBack(to), "old bytes");
  EXPECT_FALSE(platform.RenamePath(from, to)) << "nothing left to move";
}

TEST_F(PlatformFiles, RemoveEmptyFolderLeavesAFolderThatHoldsAnything) {
  const std::string folder = temp.Path() + "\\made";
  ASSERT_TRUE(platform.MakeFolders(folder + "\\inner"));
  EXPECT_FALSE(platform.RemoveEmptyFolder(folder)) << "holds a folder";
  // Folders have to be removed from the inside out, since a folder with any entry is refused.
  EXPECT_TRUE(platform.RemoveEmptyFolder(folder + "\\inner"));
  platform.WriteFileBytes(folder + "\\file", "x");
  EXPECT_FALSE(platform.RemoveEmptyFolder(folder)) << "holds a file";
  EXPECT_FALSE(platform.RemoveEmptyFolder(folder + "\\file")) << "a file is no folder";
  ASSERT_TRUE(platform.RemoveFile(folder + "\\file"));
  EXPECT_TRUE(platform.RemoveEmptyFolder(folder));
  EXPECT_FALSE(platform.FolderExists(folder));
}

TEST_F(PlatformFiles, CanOverwriteFileOnlyWhenWriteFileBytesWould) {
  const std::string plain = temp.Path() + "\\plain.txt";
  const std::string readOnly = temp.Path() + "\\read-only.txt";
  const std::string held = temp.Path() + "\\held.txt";
  for (const std::string& path : {plain, readOnly, held}) platform.WriteFileBytes(path, "x");
  // The attribute can stay set after the test, because the temporary folder resets it before
  // deleting the file.
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  // A share mode of 0 refuses every further open, including one for reading, until the handle is
  // closed.
  HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  EXPECT_TRUE(platform.CanOverwriteFile(plain));
  EXPECT_FALSE(platform.CanOverwriteFile(readOnly));
  EXPECT_FALSE(platform.CanOverwriteFile(held));
  EXPECT_FALSE(platform.CanOverwriteFile(temp.Path())) << "a folder";
  EXPECT_FALSE(platform.CanOverwriteFile(temp.Path() + "\\none"));
  EXPECT_THROW(platform.WriteFileBytes(held, "y"), Exception);
  EXPECT_FALSE(platform.RenamePath(held, held + ".moved")) << "held without sharing";
  // ReadBack could not open the held file before this handle is closed.
  CloseHandle(holder);
  // Unchanged content shows that asking whether a file can be overwritten does not truncate it.
  EXPECT_EQ(ReadBack(readOnly), "x");
  EXPECT_EQ(ReadBack(held), "x");
}

// The run journal's services: a journal file no other process can read while it is open, the
// names in a folder, a stamp that tells a rewritten file, and a session lock held once at a time.
TEST_F(PlatformFiles, JournalFileStampsFolderNamesAndRunLocks) {
  const std::string journal = temp.Path() + "\\run.tsjournal";
  {
    std::unique_ptr<FileWriter> writer = platform.CreateJournalFile(journal);
    writer->Write("TESSEL RUN JOURNAL 1\n");
    // Flush leaves the file open, so the two refusals below are tested on a journal in use.
    writer->Flush();
    EXPECT_THROW(platform.OpenFileRead(journal), Exception) << "shared while open";
    EXPECT_THROW(platform.CreateJournalFile(journal), Exception) << "an existing journal";
  }
  EXPECT_EQ(ReadBack(journal), "TESSEL RUN JOURNAL 1\n");

  // The sub-folder is there to show that only files are named.
  ASSERT_TRUE(platform.MakeFolders(temp.Path() + "\\sub"));
  platform.WriteFileBytes(temp.Path() + "\\a.bin", "12345");
  std::vector<std::string> names = platform.FileNamesIn(temp.Path());
  // The system promises no order for a folder's entries, so the names are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "run.tsjournal"}));
  EXPECT_TRUE(platform.FileNamesIn(temp.Path() + "\\missing").empty());

  format::FileStamp first;
  format::FileStamp second;
  ASSERT_TRUE(platform.ReadFileStamp(temp.Path() + "\\a.bin", first));
  EXPECT_EQ(first.size, 5u);
  // Both versions have 5 bytes, so only the time can tell them apart. The pause lets the system
  // clock, which advances in steps of roughly 16 milliseconds, move on between the writes.
  Sleep(20);
  platform.WriteFileBytes(temp.Path() + "\\a.bin", "54321");
  ASSERT_TRUE(platform.ReadFileStamp(temp.Path() + "\\a.bin", second));
  EXPECT_FALSE(first == second) << "a rewrite of the same size";
  EXPECT_FALSE(platform.ReadFileStamp(temp.Path() + "\\sub", first)) << "a folder";

  // The process ID keeps test programs running side by side from blocking each other's lock.
  const std::string name = "Local\\TesselRun-Test-" + std::to_string(GetCurrentProcessId());
  std::unique_ptr<HeldLock> held = platform.TryHoldLock(name);
  ASSERT_NE(held, nullptr);
  // The second attempt comes from the thread that already holds the lock. A plain wait on a Win32
  // mutex would succeed for its owner, so the refusal must not rest on that alone.
  EXPECT_EQ(platform.TryHoldLock(name), nullptr) << "held twice";
  // Destroying the object gives the lock back, after which the same name can be taken again.
  held.reset();
  EXPECT_NE(platform.TryHoldLock(name), nullptr) << "not given back";
}

// In use is what other programs' handles forbid; read-only is not in use. Restart Manager may
// name the holder or not (Wine often cannot), but never names one for a free file.
TEST_F(PlatformFiles, FileInUseOnlyWhileAnotherHandleForbidsReplacing) {
  const std::string plain = temp.Path() + "\\plain.txt";
  const std::string readOnly = temp.Path() + "\\read-only.txt";
  const std::string held = temp.Path() + "\\held.txt";
  const std::string shared = temp.Path() + "\\shared.txt";
  for (const std::string& path : {plain, readOnly, held, shared})
    platform.WriteFileBytes(path, "x");
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  // This handle shares reading only, so others may read the file but not write, delete or rename
  // it.
  HANDLE holder =
      CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // Sharing deletion as well as reading and writing leaves the file replaceable while it is open.
  HANDLE sharer = CreateFileA(shared.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(sharer, INVALID_HANDLE_VALUE);

  EXPECT_TRUE(platform.FileInUse(held));
  EXPECT_FALSE(platform.FileInUse(shared)) << "a reader that shares everything";
  EXPECT_FALSE(platform.FileInUse(plain));
  EXPECT_FALSE(platform.FileInUse(readOnly));
  EXPECT_FALSE(platform.FileInUse(temp.Path())) << "a folder";
  EXPECT_FALSE(platform.FileInUse(temp.Path() + "\\none"));
  EXPECT_TRUE(platform.ProgramsUsingFile(plain).empty());
  CloseHandle(holder);
  CloseHandle(sharer);
  // The answer follows the open handle: the same file is free again once its holder is closed.
  EXPECT_FALSE(platform.FileInUse(held));
}

TEST(PlatformNames, FileNameKeyIgnoresLetterCaseBeyondAscii) {
  Win32Platform platform;
  EXPECT_EQ(platform.FileNameKey("Data\\Face.swf"), platform.FileNameKey("DATA\\face.SWF"));
  // Folding letter case must not go so far that different names get the same key.
  EXPECT_NE(platform.FileNameKey("a.txt"), platform.FileNameKey("b.txt"));
  // E with acute accent in the ANSI code pages of Western Europe (1252) and its capital.
  if (GetACP() == 1252) {
    // In other code pages these bytes stand for other characters, so the pair is compared only
    // under 1252.
    EXPECT_EQ(platform.FileNameKey("\xE9t\xE9.txt"), platform.FileNameKey("\xC9T\xC9.TXT"));
  }
}

// The test program carries the side picture as its RCDATA resource TESTBYTES (CMakeLists.txt).
TEST(PlatformResources, ResourceStreamReadsTheResourceBytesFromTheProgramFile) {
  Win32Platform platform;
  const std::string expected = platform.ReadResource("TESTBYTES");
  // The size check ensures that 500 bytes fit after the first third: with 1001 bytes, reading
  // starts at 333 and ends at 833.
  ASSERT_GT(expected.size(), 1000u);

  std::unique_ptr<Stream> stream = platform.OpenResource("TESTBYTES");
  ASSERT_EQ(stream->Size(), static_cast<int64_t>(expected.size()));
  std::string whole(expected.size(), '\0');
  stream->ReadExact(whole.data(), whole.size());
  EXPECT_EQ(whole, expected);
  EXPECT_THROW(stream->ReadExact(whole.data(), 1), Exception) << "nothing past its end";

  const std::size_t middle = expected.size() / 3;
  // Seek takes an absolute offset within the resource, not within the program file, so the piece
  // must equal the same range of the whole.
  stream->Seek(static_cast<int64_t>(middle));
  std::string piece(500, '\0');
  stream->ReadExact(piece.data(), piece.size());
  EXPECT_EQ(piece, expected.substr(middle, piece.size()));
  EXPECT_EQ(stream->Position(), static_cast<int64_t>(middle + piece.size()));
}

// The test program carries the uninstaller as an installer does (packed, UNINST) and as built
// (TESTUNINST): the installer writes out the program itself.
TEST(PlatformResources, UninstallerBytesAreTheUninstallerItself) {
  Win32Platform platform;
  const std::string uninstaller = platform.ReadResource("TESTUNINST");
  // The two letters open every Windows executable, so this confirms that the comparison copy is
  // unpacked.
  ASSERT_EQ(uninstaller.substr(0, 2), "MZ");
  EXPECT_LT(platform.ReadResource("UNINST").size(), uninstaller.size());
  EXPECT_TRUE(platform.UninstallerBytes() == uninstaller);
}

TEST(PlatformResources, MissingResourceIsNamed) {
  Win32Platform platform;
  try {
    platform.ReadResource("EXFILES");
    FAIL() << "the test program carries no EXFILES";
  } catch (const Exception& failure) {
    EXPECT_EQ(failure.Message(), "Resource EXFILES not found");
  }
  try {
    // Opening a resource as a stream must fail with the same wording as reading it whole.
    platform.OpenResource("EXDFILES");
    FAIL() << "the test program carries no EXDFILES";
  } catch (const Exception& failure) {
    EXPECT_EQ(failure.Message(), "Resource EXDFILES not found");
  }
}

TEST(PlatformFolders, KnownFoldersEndWithABackslash) {
  Win32Platform platform;
  char temp[MAX_PATH + 1];
  GetTempPathA(sizeof temp, temp);
  // GetTempPathA itself returns a path ending in a backslash, so equality covers the ending too.
  EXPECT_EQ(platform.FolderPath(KnownFolder::TempPath), temp);
  const std::string system = platform.FolderPath(KnownFolder::SystemDirectory);
  ASSERT_FALSE(system.empty());
  EXPECT_EQ(system.back(), '\\');
  EXPECT_TRUE(platform.FolderExists(system + "kernel32.dll") ||
              platform.PathExists(system + "kernel32.dll"));
  for (KnownFolder folder :
       {KnownFolder::Desktop, KnownFolder::Programs, KnownFolder::ProgramFiles}) {
    const std::string path = platform.FolderPath(folder);
    // These folders may be unknown for an account; an empty path is accepted, and only a known one
    // must end in a backslash.
    if (!path.empty()) {
      EXPECT_EQ(path.back(), '\\') << path;
    }
  }
}

TEST(PlatformFolders, DriveCurrentFolderKeepsTheBackslashOnlyForTheRoot) {
  Win32Platform platform;
  TempFolder temp;
  char previous[MAX_PATH];
  // The current folder belongs to the whole process, so it is saved here and put back at the end
  // for later tests.
  GetCurrentDirectoryA(sizeof previous, previous);
  const char drive = temp.Path()[0];

  ASSERT_TRUE(SetCurrentDirectoryA(temp.Path().c_str()));
  EXPECT_EQ(platform.DriveCurrentFolder(drive), temp.Path());
  // The first two characters are the drive and its colon. The backslash is needed because a bare
  // "C:" means the current folder on that drive, not its root.
  ASSERT_TRUE(SetCurrentDirectoryA((temp.Path().substr(0, 2) + "\\").c_str()));
  EXPECT_EQ(platform.DriveCurrentFolder(drive), temp.Path().substr(0, 2) + "\\");
  SetCurrentDirectoryA(previous);
}

TEST(PlatformPrograms, StartedProgramIsWaitedForUntilItEnds) {
  Win32Platform platform;
  const std::string cmd = platform.FolderPath(KnownFolder::SystemDirectory) + "cmd.exe";
  StartedProgram started = platform.StartProgram(cmd, "/c exit 3", kShowHidden);
  ASSERT_TRUE(started.started);
  ASSERT_NE(started.process, 0u);
  // Starting with the still-active value lets the loop run at least once.
  uint32_t exitCode = kStillActive;
  // At most 3000 turns with pauses of 10 milliseconds limit the wait to about 30 seconds; a
  // program still running then fails the exit code check.
  for (int turn = 0; turn < 3000 && exitCode == kStillActive; ++turn) {
    ASSERT_TRUE(platform.ReadExitCode(started.process, exitCode));
    if (exitCode == kStillActive) Sleep(10);
  }
  EXPECT_EQ(exitCode, 3u);
  // The process value must stay valid for each exit code query, so it is released only after the
  // last one.
  platform.ReleaseProgram(started.process);
}

}  // namespace
}  // namespace tessel::win32
