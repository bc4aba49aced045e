// The installation run on its own, without a window: an observer that answers "stop" at one
// chosen turn shows that every safe point stops the run, undoes it and leaves the machine as it
// was, and that a damaged file found while writing ends the same way, as a failure.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ScriptedMachine.h"
#include "TestPackages.h"
#include "wizard/InstallationRun.h"

namespace tessel::testing {
namespace {

// The program that Finish starts is the last file listed.
const std::vector<PayloadFile> kProduct = {{"data\\face.swf", "FWS face of the clock, version 2"},
                                           {"readme.txt", "Read me first."},
                                           {"MoonClock.exe", "MZ clock program bytes 0123456789"}};

// Answers "stop" at turn `stopAt` (from 1; never when 0) and records what it was told.
struct ScriptedObserver final : RunObserver {
  int stopAt = 0;
  int turns = 0;
  int32_t counted = -1;
  std::vector<int32_t> started;
  bool committed = false;

  void FilesCounted(int32_t count) override { counted = count; }
  void FileStarted(int32_t number) override { started.push_back(number); }
  bool ShouldStop(bool /*always*/) override { return ++turns == stopAt; }
  void Committed() override { committed = true; }
};

struct RunResult {
  RunOutcome outcome;
  ScriptedObserver observer;
  bool machineUnchanged = false;
  std::vector<std::string> installed;
  std::map<std::string, std::string> bytes;  // of the installed files, after a completed run
};

RunResult RunOnce(const std::string& payload, int stopAt = 0) {
  ScriptedMachine machine;
  machine.resources = {{"EXDFILES", payload}};
  const std::map<std::string, MemoryMachine::Entry> before = machine.Entries();
  RunRequest request;
  request.settings.title = "Moon Clock";
  request.settings.installfolder = "MoonClock";
  request.destination = "C:\\Program Files\\MoonClock";
  request.startMenuFolder = machine.FolderPath(KnownFolder::Programs) + std::string("Moon Clock");
  request.boxTitle = "Moon Clock Setup";
  RunResult result;
  result.observer.stopAt = stopAt;
  result.outcome = InstallationRun(machine, request).Run(result.observer);
  result.machineUnchanged = machine.Entries() == before;
  result.installed = machine.FilesUnder(request.destination);
  if (result.outcome.kind == RunOutcome::Kind::Completed) {
    for (const std::string& path : result.installed) result.bytes[path] = machine.FileBytes(path);
  }
  return result;
}

TEST(InstallationRun, WritesEveryFileTellingItsObserverHowFarItCame) {
  const RunResult result = RunOnce(BuildCheckedPayloadPackage(kProduct));
  ASSERT_EQ(result.outcome.kind, RunOutcome::Kind::Completed);
  EXPECT_EQ(result.outcome.programPath, "C:\\Program Files\\MoonClock\\MoonClock.exe");
  EXPECT_EQ(result.observer.counted, 3);
  EXPECT_EQ(result.observer.started, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(result.observer.committed);
  EXPECT_EQ(result.installed.size(), 5u);  // the three files, the uninstaller and its log
}

// Every turn the run gives its observer is a safe point: a stop there undoes whatever the run
// had written, and the run says so instead of finishing.
TEST(InstallationRun, AStopAtAnySafePointLeavesTheMachineAsItWas) {
  const std::string payload = BuildCheckedPayloadPackage(kProduct);
  const int turns = RunOnce(payload).observer.turns;
  ASSERT_GT(turns, 8);
  for (int stopAt = 1; stopAt <= turns; ++stopAt) {
    SCOPED_TRACE("stop at turn " + std::to_string(stopAt));
    const RunResult result = RunOnce(payload, stopAt);
    EXPECT_EQ(result.outcome.kind, RunOutcome::Kind::Stopped);
    EXPECT_EQ(result.outcome.notRestored, std::vector<std::string>{});
    EXPECT_TRUE(result.machineUnchanged);
    EXPECT_FALSE(result.observer.committed);
    EXPECT_EQ(result.observer.turns, stopAt);  // no turn after the stop
  }
}

// The package's structure is checked before the first write; a file's bytes only as it is
// written. Either way a damaged package leaves nothing and is a failure with the same message.
TEST(InstallationRun, ADamagedPackageLeavesNothingAndFails) {
  std::string damagedBytes = BuildCheckedPayloadPackage(kProduct);
  const std::size_t text = damagedBytes.find('>', damagedBytes.find("<file2")) + 1;
  damagedBytes[text + 2] = damagedBytes[text + 2] == 'A' ? 'B' : 'A';
  const std::string cut = BuildCheckedPayloadPackage(kProduct).substr(0, text + 4);
  const struct {
    const char* what;
    std::string payload;
    std::vector<int32_t> started;
    std::string message;
  } cases[] = {
      {"bytes of the last file changed",
       damagedBytes,
       {1, 2, 3},
       "The payload file \"MoonClock.exe\" is damaged: its bytes do not match the checksum the "
       "package gives for them. Nothing was installed."},
      {"package cut short",
       cut,
       {},
       "The payload package is cut short: it ends inside an element, so its last files are "
       "incomplete. Nothing was installed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = RunOnce(c.payload);
    ASSERT_EQ(result.outcome.kind, RunOutcome::Kind::Failed);
    EXPECT_EQ(result.outcome.failure->Message(), c.message);
    EXPECT_EQ(result.observer.started, c.started);
    EXPECT_TRUE(result.machineUnchanged);
    EXPECT_FALSE(result.observer.committed);
  }
}

// The log of a run of many files goes out in pieces: together they are every line, in order.
TEST(InstallationRun, ALogOfManyFilesHoldsEveryLineInOrder) {
  std::vector<PayloadFile> product;
  for (int i = 0; i < 3000; ++i) product.push_back({"data\\file" + std::to_string(i), "x"});
  const RunResult result = RunOnce(BuildCheckedPayloadPackage(product));
  ASSERT_EQ(result.outcome.kind, RunOutcome::Kind::Completed);

  ScriptedMachine machine;
  const std::string startMenu = machine.FolderPath(KnownFolder::Programs) + "Moon Clock";
  std::string expected = startMenu + "\r\n" + machine.FolderPath(KnownFolder::Desktop) +
                         "MoonClock.lnk\r\n" + startMenu + "\\Moon Clock.lnk\r\n";
  for (const PayloadFile& file : product) {
    expected += "C:\\Program Files\\MoonClock\\" + file.name + "\r\n";
  }
  expected += startMenu + "\\Uninstall.lnk\r\n";
  EXPECT_EQ(result.bytes.at("C:\\Program Files\\MoonClock\\uninst.ddd"), expected);
}

}  // namespace
}  // namespace tessel::testing
