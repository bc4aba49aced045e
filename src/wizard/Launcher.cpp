#include "wizard/Launcher.h"

namespace tessel {

namespace {

// Gives the process back to the platform however the wait ends.
class ProcessRelease {
 public:
  ProcessRelease(Platform& platform, uint64_t process) : platform_(platform), process_(process) {}
  ~ProcessRelease() { platform_.ReleaseProgram(process_); }
  ProcessRelease(const ProcessRelease&) = delete;
  ProcessRelease& operator=(const ProcessRelease&) = delete;

 private:
  Platform& platform_;
  uint64_t process_;
};

}  // namespace

void RunAndWait(Platform& platform, const std::string& program, const std::string& parameters,
                int32_t showCommand, const std::string& caption) {
  StartedProgram started = platform.StartProgram(program, parameters, showCommand);
  if (!started.started) {
    platform.ShowMessage(kErrorStartingProgram, caption);
    return;
  }
  if (started.process == 0) return;  // served without a new process: nothing to wait for
  ProcessRelease release(platform, started.process);
  for (;;) {
    platform.ProcessMessages();
    uint32_t exitCode = 0;
    bool codeRead = platform.ReadExitCode(started.process, exitCode);
    platform.ProcessMessages();
    if (!codeRead || exitCode != kStillActive || platform.Terminating()) return;
  }
}

}  // namespace tessel
