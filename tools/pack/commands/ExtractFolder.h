// The folder that `tessel-pack extract` writes into. Nothing is ever written through a link found
// inside it (to a file or a folder, at any depth), and a file that is already there is replaced
// only when asked to. Check() looks at a whole list first, so that a refusal leaves the folder
// untouched; Write() still opens every part of the path without following links, so that a link
// put in place between the two is refused too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::pack {

class ExtractFolder {
 public:
  ExtractFolder(std::filesystem::path root, bool replaceExisting);

  // Throws Exception naming the path when the file `parts` (folders, then the file's name) could
  // not be written safely: a part inside the folder is a link or not a folder, or the file is a
  // link, not a regular file, or already there while not replacing.
  void Check(const std::vector<std::string>& parts) const;

  // Creates the missing folders and writes the file; throws Exception as Check() does.
  void Write(const std::vector<std::string>& parts, std::string_view bytes) const;

 private:
  std::string Shown(const std::vector<std::string>& parts, std::size_t count) const;
  [[noreturn]] void Refuse(const std::vector<std::string>& parts, std::size_t count,
                           const std::string& why) const;

  std::filesystem::path root_;
  bool replaceExisting_;
};

}  // namespace tessel::pack
