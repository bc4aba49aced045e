// The one way a test skips itself when this machine lacks what it needs: a helper names what is
// missing (a file the build did not make, a command that is not installed, an environment the
// scripts did not prepare) and TESSEL_SKIP_IF_MISSING skips the test with that reason. An empty
// reason means nothing is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tessel::test_support {

// "no WHAT PATH" when `path` does not exist.
inline std::string MissingFile(const std::filesystem::path& path, std::string_view what) {
  if (std::filesystem::exists(path)) return {};
  return "no " + std::string(what) + " " + path.string();
}

// "no NAME" for the first of `commands` that the shell does not find.
inline std::string MissingCommand(std::initializer_list<std::string_view> commands) {
  for (std::string_view command : commands) {
    const std::string probe = "command -v '" + std::string(command) + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) return "no " + std::string(command);
  }
  return {};
}

}  // namespace tessel::test_support

#define TESSEL_SKIP_IF_MISSING(missing)                                      \
  if (const std::string tessel_missing = (missing); !tessel_missing.empty()) \
  GTEST_SKIP() << tessel_missing
