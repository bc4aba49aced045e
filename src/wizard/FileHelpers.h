// The wizard's own file helpers on top of the Platform: scratch file names, whole-file reads and
// writes, and the path rules of the installation (backslash pairs, names that must stay inside
// the destination folder, the Start-menu name taken from a folder path).
#pragma once

#include <string>
#include <string_view>

#include "wizard/Platform.h"

namespace tessel {

// The first of base + "." + extension, base + "1." + extension, base + "2." + extension, ...
// for which no file or folder of that name exists.
std::string FirstFreeFileName(Platform& platform, const std::string& base,
                              const std::string& extension);

// Creates the file or empties an existing one and writes all the bytes (none: an empty file).
void WriteWholeFile(Platform& platform, const std::string& path, const std::string& bytes);

// All the bytes of the file, opened so that others may read but not write it meanwhile.
std::string ReadWholeFile(Platform& platform, const std::string& path);

// Removes a scratch file when it goes out of scope, also when a failure passes through.
class ScratchFile {
 public:
  ScratchFile(Platform& platform, std::string path) : platform_(platform), path_(std::move(path)) {}
  ~ScratchFile() { platform_.RemoveFile(path_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  Platform& platform_;
  std::string path_;
};

// Replaces every pair of backslashes by one, scanning left to right without overlap (three in
// a row become two).
std::string CollapseBackslashPairs(std::string_view path);

// `text` without the first occurrence of `part`, letters compared without regard to case
// (ASCII letters); `text` unchanged when `part` is empty or absent.
std::string RemoveFirstIgnoringCase(std::string_view text, std::string_view part);

// True when a payload file name names a file inside the destination folder: not empty, no
// drive or stream colon, no leading backslash or slash, no ".." segment (nor a segment of only
// dots and blanks that Windows would read as one).
bool IsNameInsideFolder(std::string_view name);

// Everything up to the last backslash; empty when there is none.
std::string FolderPart(std::string_view path);

}  // namespace tessel
