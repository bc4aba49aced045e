// The run's journal on its own: what a rollback puts back and what a commit keeps, for each kind
// of change, over a machine that held an earlier file and folder.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedMachine.h"
#include "wizard/InstallJournal.h"
#include "wizard/JournalChanges.h"

namespace tessel::testing {
namespace {

constexpr char kOld[] = "C:\\App\\old.txt";

struct Case {
  const char* what;
  std::function<void(InstallJournal&, ScriptedMachine&)> changes;
  // The files under C:\App once the run committed, "path=bytes" each.
  std::vector<std::string> committed;
  std::vector<std::string> notRestored;  // by a rollback
};

std::vector<std::string> FilesWithBytes(const ScriptedMachine& machine) {
  std::vector<std::string> files;
  for (const std::string& path : machine.FilesUnder("C:\\App")) {
    files.push_back(path + "=" + machine.FileBytes(path));
  }
  return files;
}

TEST(InstallJournal, RollBackPutsBackWhatCommitKeeps) {
  const Case cases[] = {
      {"a new file in a new folder",
       [](InstallJournal& journal, ScriptedMachine&) {
         journal.MakeFolders("C:\\App\\data\\faces");
         journal.WriteFile("C:\\App\\data\\faces\\moon.swf", "moon");
       },
       {"C:\\App\\data\\faces\\moon.swf=moon", "C:\\App\\old.txt=old"},
       {}},
      {"a file replaced",
       [](InstallJournal& journal, ScriptedMachine&) { journal.WriteFile(kOld, "new"); },
       {"C:\\App\\old.txt=new"},
       {}},
      {"a file written in pieces",
       [](InstallJournal& journal, ScriptedMachine&) {
         const auto writer = journal.CreateFile("C:\\App\\big.bin");
         writer->Write("one ");
         writer->Write("two");
       },
       {"C:\\App\\big.bin=one two", "C:\\App\\old.txt=old"},
       {}},
      {"a written file another program changed since",
       [](InstallJournal& journal, ScriptedMachine& machine) {
         journal.WriteFile("C:\\App\\new.txt", "new");
         journal.WriteFile("C:\\App\\next.txt", "next");
         machine.AddFile("C:\\App\\new.txt", "changed by another program");
       },
       {"C:\\App\\new.txt=changed by another program", "C:\\App\\next.txt=next",
        "C:\\App\\old.txt=old"},
       {"C:\\App\\new.txt (changed by another program since this installation wrote it)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool commit : {true, false}) {
      ScriptedMachine machine;
      machine.MakeFolders("C:\\App");
      machine.AddFile(kOld, "old");
      const std::map<std::string, MemoryMachine::Entry> before = machine.Entries();
      std::vector<std::string> notRestored;
      {
        InstallJournal journal(machine);
        c.changes(journal, machine);
        EXPECT_TRUE(journal.HasChanges());
        if (commit) {
          journal.Commit();
        } else {
          notRestored = journal.RollBack();
        }
      }
      if (commit) {
        EXPECT_EQ(FilesWithBytes(machine), c.committed);  // no backup left beside them
      } else {
        EXPECT_EQ(notRestored, c.notRestored);
        if (c.notRestored.empty()) {
          EXPECT_TRUE(machine.Entries() == before);
        }
      }
    }
  }
}

// A journal dropped without a commit undoes the run, as a failure that skipped the rollback would.
TEST(InstallJournal, UndoesAnUncommittedRunWhenItEnds) {
  ScriptedMachine machine;
  machine.MakeFolders("C:\\App");
  machine.AddFile(kOld, "old");
  const std::map<std::string, MemoryMachine::Entry> before = machine.Entries();
  {
    InstallJournal journal(machine);
    journal.MakeFolders("C:\\App\\data");
    journal.WriteFile(kOld, "new");
    journal.WriteFile("C:\\App\\data\\x.txt", "x");
  }
  EXPECT_TRUE(machine.Entries() == before);
}

// The compact list gives back every change as it was pushed, in either order, across the groups
// and blocks it is kept in: paths that share starts of every length, backups, folders, stamps
// that go back as well as forward, a path longer than a block.
TEST(JournalChanges, GivesBackEveryChangeAsPushed) {
  std::vector<JournalChange> pushed;
  for (int i = 0; i < 3000; ++i) {
    JournalChange change;
    change.path = "C:\\App\\part" + std::to_string(i / 70) + "\\file" + std::to_string(i) + ".txt";
    if (i % 97 == 0) change.path = "D:\\" + std::string(i % 2 == 0 ? 70000 : 3, 'x');
    change.folder = i % 11 == 0;
    change.backup = i % 13 == 0 ? static_cast<uint32_t>(i) : JournalChange::kNoBackup;
    change.stamped = i % 5 != 0;
    if (change.stamped) change.stamp = {uint64_t(i) * 4099, i % 7 == 0 ? 5 : uint64_t(i) << 40};
    pushed.push_back(change);
  }
  JournalChanges changes;
  for (const JournalChange& change : pushed) changes.Push(change);
  // The newest one may still change, and be taken back.
  changes.Newest().stamped = true;
  changes.Newest().stamp = {1, UINT64_MAX};
  pushed.back().stamped = true;
  pushed.back().stamp = {1, UINT64_MAX};

  const auto same = [](const JournalChange& a, const JournalChange& b) {
    return a.path == b.path && a.backup == b.backup && a.folder == b.folder &&
           a.stamped == b.stamped && a.stamp == b.stamp;
  };
  std::size_t index = 0;
  changes.ForEach([&](const JournalChange& change) {
    ASSERT_LT(index, pushed.size());
    EXPECT_TRUE(same(change, pushed[index])) << index << " " << change.path.substr(0, 40);
    ++index;
  });
  EXPECT_EQ(index, pushed.size());

  changes.PopNewest();
  pushed.pop_back();
  index = pushed.size();
  changes.ForEachNewestFirst([&](const JournalChange& change) {
    EXPECT_TRUE(same(change, pushed[--index])) << index;
    return index > 1000;  // stops when told
  });
  EXPECT_EQ(index, 1000u);

  changes.Clear();
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace tessel::testing
