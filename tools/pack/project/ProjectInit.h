// tessel-pack init: a first project file for a product folder, written next to the folder, with
// every key documented inline and the values that can be guessed from the folder filled in.
#pragma once

#include <filesystem>
#include <string>

namespace tessel::pack {

// "my_cool-app" -> "My Cool App": the folder's name as a product title.
std::string TitleFromFolderName(const std::string& name);

// Writes PRODUCT_DIR's sibling "<folder name>.toml" and returns its path. Throws Exception when
// the folder does not exist or the project file exists already (it is never overwritten).
std::filesystem::path InitProject(const std::filesystem::path& productFolder);

}  // namespace tessel::pack
