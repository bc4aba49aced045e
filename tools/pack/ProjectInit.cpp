/*
 * Writes a first project file for a product folder. InitProject resolves the folder, Programs
 * lists the executables in it, and ProjectText fills a commented TOML template from the folder's
 * name and that list. Values that can be derived are filled in, such as the title, the output name
 * and, when there is exactly one program, what to launch; the rest is left as defaults or
 * commented-out keys. The file lands beside the product folder, which is why it can name the
 * folder by a plain relative name.
 */
#include "pack/ProjectInit.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/Exception.h"
#include "pack/FileIo.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char above 0x7F may be; hence the
  // detour through unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Product-relative names ("/" between folders) of every .exe and .scr, sorted.
std::vector<std::string> Programs(const fs::path& folder) {
  std::vector<std::string> programs;
  std::error_code error;
  // The error_code forms keep an unreadable folder from throwing: the walk ends there and the
  // programs found so far are still offered.
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    const std::string extension = Lower(PathToUtf8(walk->path().extension()));
    if ((extension == ".exe" || extension == ".scr") && walk->is_regular_file(error)) {
      std::string name = PathToUtf8(fs::relative(walk->path(), folder));
      std::replace(name.begin(), name.end(), '\\', '/');
      programs.push_back(std::move(name));
    }
  }
  // Directory order depends on the file system; sorting gives the same project text for the same
  // folder.
  std::sort(programs.begin(), programs.end());
  return programs;
}

// A TOML basic string holding `text`.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // A quote would end the TOML string and a backslash would start an escape, so both get a
    // backslash in front: a"b becomes a\"b between the outer quotes.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string LaunchLines(const std::vector<std::string>& programs) {
  std::string lines =
      "# Product file (path inside the product folder) that Finish starts; \"\" starts nothing.\n";
  // A sole program is an unambiguous choice. With none or several, launch stays empty and the
  // names found are listed in a comment for the author to pick from.
  if (programs.size() == 1) return lines + "launch = " + Quoted(programs[0]) + "\n";
  lines += "# The product folder holds ";
  lines += programs.empty() ? "no .exe or .scr file" : "several programs; choose one:";
  for (const std::string& program : programs) lines += " " + program;
  return lines + "\nlaunch = \"\"\n";
}

std::string ProjectText(const std::string& folderName, const std::vector<std::string>& programs) {
  const std::string title = TitleFromFolderName(folderName);
  // Switched on just for a folder whose single program is a .scr; a .scr next to an .exe leaves
  // the decision to the author.
  const bool screensaver =
      programs.size() == 1 && Lower(fs::path(programs[0]).extension().string()) == ".scr";
  // The folder name and the title made from it go to different keys: a folder my-app yields
  // product "my-app", output "my-app-setup.exe", and "My App" for title and installfolder.
  std::string text =
      "# tessel-pack project file: `tessel-pack build " + folderName +
      ".toml` writes the installer.\n"
      "# Relative paths count from this file's folder. docs/authoring.md describes every key.\n\n"
      "# Folder whose files are installed, sub-folders included.\n"
      "product = " +
      Quoted(folderName) +
      "\n\n"
      "# Product title: window caption and heading, name of the Start-menu shortcut.\n"
      "title = " +
      Quoted(title) +
      "\n\n"
      "# Default name of the destination and Start-menu folders, name of the desktop shortcut.\n"
      "installfolder = " +
      Quoted(title) +
      "\n\n"
      "# Page texts; \"\"\"...\"\"\" holds several lines. Empty texts leave the page blank.\n"
      "welcomescreen = \"\"\"Welcome to the setup of " +
      title +
      ".\n\n"
      "Click Next to continue.\"\"\"\n"
      "folderscreen = \"Choose the folder that " +
      title +
      " is installed into.\"\n"
      "installationscreen = \"Please wait while " +
      title +
      " is being installed.\"\n"
      "finishedscreen = \"" +
      title + " is installed. Click Finish to close this window.\"\n\n" + LaunchLines(programs) +
      "\n# Main program: target of the shortcuts and the file registered as screensaver;\n"
      "# empty: the same as launch.\n"
      "program = \"\"\n\n"
      "# true registers the program as the system screensaver after the installation.\n"
      "screensaver = " +
      (screensaver ? "true" : "false") +
      "\n\n"
      "# Pictures: PNG, JPEG, GIF or BMP, scaled to 504 x 57 (banner) and 164 x 314 (side picture\n"
      "# of the welcome page). Left out: the installer's own pictures.\n"
      "# banner = \"banner.png\"\n"
      "# sidepicture = \"side.png\"\n\n"
      "# Licence shown on the licence page: RTF, or UTF-8 plain text. Left out: a placeholder.\n"
      "# licence = \"licence.rtf\"\n\n"
      "# Installer stub; left out: the one installed with tessel-pack.\n"
      "# stub = \"tessel-setup.exe\"\n\n"
      "# The installer to write.\n"
      "output = " +
      Quoted(folderName + "-setup.exe") +
      "\n\n"
      "# ANSI code page of the users' Windows: 874 or 1250 to 1258 (1252: Western European).\n"
      "codepage = 1252\n";
  return text;
}

}  // namespace

// Turns separators into single spaces and capitalises the letter after each: my-tool_2.0 becomes
// My Tool 2 0. Leading separators add nothing, runs collapse to one space, and a name made of
// separators alone falls back to Product.
std::string TitleFromFolderName(const std::string& name) {
  std::string title;
  bool wordStart = true;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') {
      if (!title.empty() && title.back() != ' ') title += ' ';
      wordStart = true;
      continue;
    }
    title += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = false;
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title.empty() ? "Product" : title;
}

fs::path InitProject(const fs::path& productFolder) {
  std::error_code error;
  // Resolving first gives "." or a path with a trailing slash the folder's real last name, which
  // the project file's name and the title are built from.
  const fs::path folder = fs::weakly_canonical(fs::absolute(productFolder), error);
  if (error || !fs::is_directory(folder, error)) {
    throw Exception("The product folder " + PathToUtf8(productFolder) + " does not exist");
  }
  const std::string name = PathToUtf8(folder.filename());
  // Beside the folder rather than in it, so that the project file is not itself installed as part
  // of the product.
  const fs::path project = folder.parent_path() / PathFromUtf8(name + ".toml");
  // An existing file may hold the author's edits, so a second run stops here instead of
  // overwriting them.
  if (fs::exists(project, error)) {
    throw Exception("The project file " + PathToUtf8(project) +
                    " exists already; it is left as it is");
  }
  WriteFileAtomically(project, ProjectText(name, Programs(folder)));
  return project;
}

}  // namespace tessel::pack
