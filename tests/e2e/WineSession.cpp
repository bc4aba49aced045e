/*
 * Starts Windows programs through the wine launcher and turns what they print into lines the
 * scenarios can search. Run gives the child the write end of a pipe and polls the read end until
 * the child is reaped or the time is up; Drive calls Run with the test driver in front of the
 * commands and splits the output. BackgroundProgram shares Spawn and WaitForPid with Run, but
 * discards the output and keeps the pid between calls. A pid that WaitForPid has reported as ended
 * is already reaped and must not be waited for or signalled again.
 */
#include "WineSession.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tessel::e2e {
namespace {

constexpr int kDriverTimeoutSeconds = 300;

// The pointers lead into the caller's strings, which must stay alive and unchanged until the spawn
// is done. The closing nullptr is the end mark that argv needs.
std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
  std::vector<char*> vector;
  for (std::string& argument : arguments) vector.push_back(argument.data());
  vector.push_back(nullptr);
  return vector;
}

std::vector<std::string> WithWine(const std::vector<std::string>& wineArguments) {
  std::vector<std::string> arguments{"wine"};
  arguments.insert(arguments.end(), wineArguments.begin(), wineArguments.end());
  return arguments;
}

// A negative outputFd discards the program's output. The caller owns the returned pid and has to
// reap it through WaitForPid.
pid_t Spawn(std::vector<std::string> arguments, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = ArgumentVector(arguments);
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno. The actions are destroyed
  // before the check, so the throw does not leak them.
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + arguments[0]);
  return pid;
}

// Checks every 50 ms without blocking, and at least once, so a timeout of 0 asks whether the
// program has already ended.
bool WaitForPid(pid_t pid, int timeoutSeconds, int* exitCode) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // A program killed by a signal gets the shell's form of exit code: signal 9 gives 128 + 9 =
      // 137.
      if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string ReplaceAll(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

}  // namespace

std::string DriverResult::Value(const std::string& key) const {
  // The "=" belongs to the match, so "text Label1" does not pick up a line such as "text
  // Label10=...".
  std::string prefix = key + "=";
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  }
  return "<missing " + key + ">";
}

std::vector<std::string> DriverResult::LinesAfter(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line.substr(prefix.size()));
  }
  return found;
}

BackgroundProgram::~BackgroundProgram() {
  // The check on pid_ matters: kill with -1 would signal every process the user may signal. The
  // zero-second wait reaps a program that has already ended, which then needs no SIGTERM.
  if (pid_ > 0 && !WaitForPid(pid_, 0, nullptr)) {
    kill(pid_, SIGTERM);
    WaitForPid(pid_, 10, nullptr);
  }
}

void BackgroundProgram::Start(const std::vector<std::string>& wineArguments) {
  pid_ = Spawn(WithWine(wineArguments), -1);
}

// Also true when nothing was started, with *exitCode left as it was. After a timeout the pid is
// kept, so the call can be repeated.
bool BackgroundProgram::WaitForExit(int timeoutSeconds, int* exitCode) {
  if (pid_ <= 0) return true;
  if (!WaitForPid(pid_, timeoutSeconds, exitCode)) return false;
  // Forgetting the reaped pid keeps the destructor from signalling an unrelated process that has
  // since been given the same number.
  pid_ = -1;
  return true;
}

std::string WineSession::MissingEnvironment() {
  for (const char* name : {"WINEPREFIX", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (!value || !*value)
      return std::string(name) + " is not set (run the tests through scripts/e2e)";
  }
  // Must follow the loop, which has ruled out a null WINEPREFIX; a std::string cannot be built
  // from null.
  if (!PathExists(std::string(std::getenv("WINEPREFIX")) + "/system.reg")) {
    return "WINEPREFIX holds no Wine prefix";
  }
  return {};
}

WineSession::WineSession() : prefix_(std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX") : "") {}

std::string WineSession::UnixPath(const std::string& windowsPath) const {
  if (windowsPath.size() < 2 || windowsPath[1] != ':') return windowsPath;
  std::string rest = ReplaceAll(windowsPath.substr(2), '\\', '/');
  // Wine names its drive folders in lower case and Linux paths are case-sensitive, so "C:" has to
  // become "drive_c".
  char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
  if (drive == 'z') return rest.empty() ? "/" : rest;
  return prefix_ + "/drive_" + drive + rest;
}

std::string WineSession::WindowsPath(const std::string& unixPath) {
  return "Z:" + ReplaceAll(unixPath, '/', '\\');
}

CommandResult WineSession::Run(const std::vector<std::string>& wineArguments,
                               int timeoutSeconds) const {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  pid_t pid = Spawn(WithWine(wineArguments), pipeFds[1]);
  // With the parent's copy left open, the pipe could not reach end of file and each run would leak
  // a descriptor.
  close(pipeFds[1]);

  // Wine's helper processes (wineserver, the desktop) may inherit the pipe and keep it open,
  // so the output ends when the program ends, not at end of file.
  CommandResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Non-blocking, so that drain returns once the pipe is empty even while a helper process holds
  // the write end open.
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  auto drain = [&] {
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
  };
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd poller{pipeFds[0], POLLIN, 0};
    poll(&poller, 1, 50);
    // Emptied on each round, because a program that fills the pipe would block in its write and
    // not end.
    drain();
    ended = WaitForPid(pid, 0, &result.exitCode);
  }
  // Picks up what the program wrote between the last drain and its exit.
  drain();
  close(pipeFds[0]);
  if (!ended) {
    kill(pid, SIGKILL);
    WaitForPid(pid, 5, nullptr);
    result.exitCode = -1;
  }
  return result;
}

DriverResult WineSession::Drive(std::initializer_list<std::string> commands) const {
  return Drive(std::vector<std::string>(commands));
}

DriverResult WineSession::Drive(const std::vector<std::string>& commands) const {
  std::vector<std::string> arguments{WindowsBuildFile("tests/e2e/windows/tessel-driver.exe")};
  arguments.insert(arguments.end(), commands.begin(), commands.end());
  auto start = std::chrono::steady_clock::now();
  CommandResult run = Run(arguments, kDriverTimeoutSeconds);
  if (std::getenv("TESSEL_E2E_TRACE")) {
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "[driver %5lld ms]", static_cast<long long>(took.count()));
    for (const std::string& command : commands) std::fprintf(stderr, " %s", command.c_str());
    std::fprintf(stderr, "\n");
  }
  DriverResult result;
  result.ok = run.exitCode == 0;
  result.output = run.output;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    // Windows programs end lines with CR LF and getline removes just the LF; a CR left behind
    // would make comparisons of values fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.lines.push_back(line);
  }
  return result;
}

std::string WindowsBuildFile(const std::string& relativePath) {
  return std::string(TESSEL_WIN_BUILD_DIR) + "/" + relativePath;
}

std::string OutputFolder() {
  return TESSEL_E2E_OUTPUT_DIR;
}

// A missing file and an empty one give the same result, so callers that must tell them apart check
// PathExists first.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool PathExists(const std::string& path) {
  std::error_code error;
  // Looks at a link itself and not at its target, so a dangling link counts as existing. A failed
  // lookup counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

void MakeFolders(const std::string& path) {
  std::filesystem::create_directories(path);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ConvertToPng(const std::string& bmpPath) {
  std::string pngPath = bmpPath.substr(0, bmpPath.rfind('.')) + ".png";
  std::string command = "convert '" + bmpPath + "' '" + pngPath + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return bmpPath;
  std::filesystem::remove(bmpPath);
  return pngPath;
}

std::string Windows1251ToUtf8(const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-8", "CP1251");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP1251 converter");
  std::string input = bytes;
  // Four bytes for one is more than enough: a Windows-1251 character takes at most three in UTF-8.
  // Ten Cyrillic letters reserve 40 bytes and fill 20, and the resize below cuts the other 20.
  std::string output(bytes.size() * 4, '\0');
  char* in = input.data();
  char* out = output.data();
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace tessel::e2e
