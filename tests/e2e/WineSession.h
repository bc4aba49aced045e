// What the end-to-end scenarios share: starting Windows programs under Wine (in the prefix and
// on the display that scripts/e2e prepared, named by WINEPREFIX and DISPLAY), running the test
// driver and reading its results, and mapping Windows paths into the prefix so that the tests
// check installed files with plain Linux reads.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace tessel::e2e {

struct CommandResult {
  int exitCode = -1;  // -1 when the program did not end in time
  std::string output;
};

// The driver's output: one result a line, e.g. "text Label2=..." or "dialog CAPTION|TEXT".
struct DriverResult {
  bool ok = false;
  std::string output;
  std::vector<std::string> lines;

  // The text after "KEY=" on the first line that starts with it; "<missing KEY>" when none.
  std::string Value(const std::string& key) const;
  // Every line that starts with the prefix, without it.
  std::vector<std::string> LinesAfter(const std::string& prefix) const;
};

// A Windows program started under Wine that runs while the test goes on.
class BackgroundProgram {
 public:
  BackgroundProgram() = default;
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram();  // ends the program if it still runs

  void Start(const std::vector<std::string>& wineArguments);
  // True when the program ended within the time; its exit code goes to *exitCode.
  bool WaitForExit(int timeoutSeconds, int* exitCode = nullptr);

 private:
  pid_t pid_ = -1;
};

class WineSession {
 public:
  // Empty when the environment can run the scenarios, else what is missing.
  static std::string MissingEnvironment();

  WineSession();

  const std::string& Prefix() const { return prefix_; }
  // C:\a\b -> PREFIX/drive_c/a/b; Z:\a\b -> /a/b.
  std::string UnixPath(const std::string& windowsPath) const;
  // /a/b -> Z:\a\b, the way Wine maps the Linux root.
  static std::string WindowsPath(const std::string& unixPath);

  CommandResult Run(const std::vector<std::string>& wineArguments, int timeoutSeconds = 60) const;
  DriverResult Drive(std::initializer_list<std::string> commands) const;
  DriverResult Drive(const std::vector<std::string>& commands) const;

 private:
  std::string prefix_;
};

// Path of a file of the Windows build (TESSEL_WIN_BUILD_DIR).
std::string WindowsBuildFile(const std::string& relativePath);
// Folder for screenshots and other things worth keeping from a run.
std::string OutputFolder();

std::string ReadWholeFile(const std::string& path);  // empty when missing
bool PathExists(const std::string& path);
void RemoveTree(const std::string& path);
void MakeFolders(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Converts a BMP screenshot into a PNG next to it (keeps the BMP when ImageMagick is missing).
std::string ConvertToPng(const std::string& bmpPath);
// Windows-1251 bytes as UTF-8, for comparing messages with what the window shows.
std::string Windows1251ToUtf8(const std::string& bytes);

}  // namespace tessel::e2e
