// Which product file Finish starts (`launch`) and which one the installer's desktop and Start-menu
// shortcuts point at and registers as screensaver (`program`). The author names them; with
// neither key, the product's only program (.exe or .scr) is taken, and a product with several
// programs or none is refused with the candidates listed: a shortcut never points at a DLL or a
// text file that the author did not name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pack/project/Project.h"

namespace tessel::pack {

// Whether a product file name is a program that the shortcuts may point at unnamed.
bool IsProgramName(std::string_view name);

// The programs among product file names, in their order.
std::vector<std::string> ProgramCandidates(const std::vector<std::string>& names);

struct ProgramChoice {
  std::string launch;   // a name of the product, or empty: Finish starts nothing
  std::string program;  // a name of the product: the last file the installer lists
};

// `names` are the product's files (backslashes between folders). Throws Exception, with the place
// of the key in the project file, when `launch` or `program` names no product file (naming the
// real file when only the letter case differs) or when neither is given and the product does not
// hold exactly one program.
ProgramChoice ChooseProgram(const Project& project, const std::vector<std::string>& names);

}  // namespace tessel::pack
