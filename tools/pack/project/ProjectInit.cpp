/*
 * Writes a first TOML project file beside a product folder. InitProject checks the folder and that
 * the target is not there yet, looks for programs and icons, and lets ProjectText join
 * explanations and key lines into the whole text. Active text values go through TextLine, which
 * parses its own output to prove that the value survives; suggestions that the author has to
 * confirm go through CommentedLine and stay inactive. Writing is the last step, so a refusal
 * before it creates no project file.
 */
#include "pack/project/ProjectInit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <vector>

// Set before the include. ReadsBack depends on the throwing form of the parser, since it catches
// toml::parse_error.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "base/Exception.h"
#include "format/FileNameRules.h"
#include "pack/io/CodePage.h"
#include "pack/io/FileIo.h"
#include "pack/project/ProgramChoice.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

// Product-relative names ("/" between folders) of every .exe and .scr, sorted.
std::vector<std::string> Programs(const fs::path& folder) {
  std::vector<std::string> names;
  // The walk reports through this code instead of throwing: when a folder cannot be listed, the
  // loop ends and the names found so far are used.
  std::error_code error;
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    std::error_code unreadable;  // a link to nothing is no program, and the walk goes on
    if (!walk->is_regular_file(unreadable)) continue;
    std::string name = PathToUtf8(walk->path().lexically_relative(folder));
    std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(std::move(name));
  }
  std::vector<std::string> programs = ProgramCandidates(names);
  // Directory order is unspecified, so sorting makes the same folder give the same project text.
  std::sort(programs.begin(), programs.end());
  return programs;
}

// Product-relative names ("/" between folders) of every .ico, sorted.
std::vector<std::string> Icons(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    std::error_code unreadable;
    std::string name = PathToUtf8(walk->path().lexically_relative(folder));
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An icon is merely a suggestion, so one whose name is not UTF-8 is dropped in silence,
    // whereas InitProject refuses a program with such a name. The extension is tested on the
    // lower-case copy; the name itself keeps its spelling.
    if (!walk->is_regular_file(unreadable) || !lower.ends_with(".ico") || !IsUtf8(name)) continue;
    std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Narrower than IsProgramName: an .exe is a program but does not count here.
bool IsScreensaverName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.ends_with(".scr");
}

// Strings in double quotes, as the examples in the comments and the documentation write them;
// text of several lines in triple quotes.
constexpr toml::format_flags kReadableStrings =
    toml::toml_formatter::default_flags & ~toml::format_flags::allow_literal_strings;

// Every string in double quotes on one line, special characters escaped.
constexpr toml::format_flags kEscapedStrings =
    toml::toml_formatter::default_flags &
    ~(toml::format_flags::allow_multi_line_strings | toml::format_flags::allow_literal_strings);

// Leaves quoting and escaping to toml++ by printing a table that holds this one key. The callers
// add the line break.
template <class Value>
std::string Written(const char* key, const Value& value, toml::format_flags flags) {
  toml::table table;
  table.insert(key, value);
  std::ostringstream line;
  line << toml::toml_formatter(table, flags);
  return line.str();
}

// The parsed value is an optional, so a missing key or a value of another kind compares unequal
// instead of failing.
bool ReadsBack(const std::string& line, const char* key, const std::string& value) {
  try {
    return toml::parse(line)[key].value<std::string>() == value;
  } catch (const toml::parse_error&) {
    return false;
  }
}

// `key = "value"` as toml++ writes it: the readable form (several lines, no escapes) when it reads
// back as the same text, else every special character escaped.
std::string TextLine(const char* key, const std::string& value) {
  // The readable form is tried first, so a text with line breaks can stand in triple quotes. The
  // exception below is reached when neither form gives the same text back.
  for (const toml::format_flags flags : {kReadableStrings, kEscapedStrings}) {
    std::string line = Written(key, value, flags);
    if (ReadsBack(line, key, value)) return line + "\n";
  }
  throw Exception("The text of \"" + std::string(key) + "\", " + Printable(value) +
                  ", cannot be written into a project file");
}

// A key line kept as a comment: one line, whatever the value holds.
std::string CommentedLine(const char* key, const std::string& value) {
  // The "# " covers the first line alone. A line break in the value has to stay escaped, or the
  // rest of the value would become live TOML.
  return "# " + Written(key, value, kEscapedStrings) + "\n";
}

// For the boolean and the integer, which have no quoting to choose and so are not read back.
template <class Value>
std::string ValueLine(const char* key, const Value& value) {
  return Written(key, value, toml::toml_formatter::default_flags) + "\n";
}

// Run before any text is composed, so the author is told to rename the file instead of getting
// TextLine's general refusal.
void RequireUtf8Name(const std::string& name, const char* what) {
  if (!IsUtf8(name)) {
    throw Exception("The " + std::string(what) + " " + Printable(name) +
                    " is not UTF-8 text, which a project file cannot hold; rename it");
  }
}

std::string LaunchLines(const std::vector<std::string>& programs) {
  std::string lines =
      "# Product file (path inside the product folder) that Finish starts; \"\" starts nothing.\n";
  // A single program is taken as the guess. With none or several, launch is "" and Finish starts
  // nothing until the author picks one.
  return lines + TextLine("launch", programs.size() == 1 ? programs[0] : "");
}

std::string ProgramLines(const std::vector<std::string>& programs) {
  std::string lines =
      "# Main program: target of the desktop and Start-menu shortcuts and the file registered as\n"
      "# screensaver; empty: the same as launch.\n";
  // With exactly one program neither branch adds a note: launch names it, and the empty program
  // key follows launch.
  if (programs.empty()) {
    lines +=
        "# The product folder holds no .exe or .scr file: name the file that the shortcuts point\n"
        "# at, or build refuses.\n";
  } else if (programs.size() > 1) {
    lines += "# The product folder holds several programs: choose one, or build refuses.\n";
    for (const std::string& program : programs) lines += CommentedLine("program", program);
  }
  // Left empty even when there are candidates. With launch empty as well, ChooseProgram finds no
  // single program and throws, which is the refusal the notes above announce.
  return lines + TextLine("program", "");
}

// The installer's identity, left out until the author fills it in: a product's .ico is offered.
std::string IdentityLines(const std::string& folderName, const std::vector<std::string>& icons) {
  std::string lines =
      "# What Explorer, the title bar and the file's properties show of the installer; all left\n"
      "# out: the stub's own icon and version record.\n"
      "# icon: a .ico, or a square PNG of at least 256 x 256 pixels.\n";
  // With no .ico in the product, a sample name shows the form of the key.
  if (icons.empty()) lines += CommentedLine("icon", "icon.ico");
  // Paths count from the project file's folder, which is the parent of the product folder, so an
  // icon "res/a.ico" in "app" is written "app/res/a.ico". Program names get no such prefix, as
  // they count from the product folder.
  for (const std::string& icon : icons) lines += CommentedLine("icon", folderName + "/" + icon);
  return lines + CommentedLine("version", "1.0") + CommentedLine("publisher", "Your Name") +
         "# description (default: the title and \" Setup\") and copyright: see "
         "docs/authoring.md.\n";
}

std::string ProjectText(const std::string& folderName, const std::vector<std::string>& programs,
                        const std::vector<std::string>& icons) {
  const std::string title = TitleFromFolderName(folderName);
  // True for a lone .scr only. "clock.scr" by itself gives true; with "config.exe" beside it the
  // main program is undecided, and the file says false.
  const bool screensaver = programs.size() == 1 && IsScreensaverName(programs[0]);
  return "# tessel-pack project file: `tessel-pack build` with this file writes the installer.\n"
         "# Relative paths count from this file's folder. docs/authoring.md describes every key.\n"
         "\n"
         "# Folder whose files are installed, sub-folders included.\n" +
         TextLine("product", folderName) +
         "\n"
         "# Product title: window caption and heading, name of the Start-menu shortcut.\n" +
         TextLine("title", title) +
         "\n"
         "# Default name of the destination and Start-menu folders, name of the desktop "
         "shortcut.\n" +
         TextLine("installfolder", title) +
         "\n"
         "# Page texts; text in triple quotes holds several lines. Empty texts leave the page "
         "blank.\n" +
         TextLine("welcomescreen",
                  "Welcome to the setup of " + title + ".\n\nClick Next to continue.") +
         TextLine("folderscreen", "Choose the folder that " + title + " is installed into.") +
         TextLine("installationscreen", "Please wait while " + title + " is being installed.") +
         TextLine("finishedscreen", title + " is installed. Click Finish to close this window.") +
         "\n" + LaunchLines(programs) + "\n" + ProgramLines(programs) +
         "\n"
         "# true registers the program as the system screensaver after the installation.\n" +
         ValueLine("screensaver", screensaver) +
         "\n"
         "# Pictures: PNG, JPEG, GIF or BMP, scaled to 504 x 57 (banner) and 164 x 314 (side "
         "picture\n"
         "# of the welcome page). Left out: the installer's own pictures.\n"
         "# banner = \"banner.png\"\n"
         "# sidepicture = \"side.png\"\n"
         "\n"
         "# Licence shown on the licence page: RTF, or UTF-8 plain text. Left out: a "
         "placeholder.\n"
         "# licence = \"licence.rtf\"\n"
         "\n" +
         IdentityLines(folderName, icons) +
         "\n"
         "# Installer stub; left out: the one installed with tessel-pack.\n"
         "# stub = \"tessel-setup.exe\"\n"
         "\n"
         "# The installer to write.\n" +
         TextLine("output", folderName + "-setup.exe") +
         "\n"
         "# ANSI code page of the users' Windows: 874 or 1250 to 1258 (1252: Western European).\n" +
         ValueLine("codepage", 1252);
}

// Characters that cannot stand in a Windows file name separate words of the title, as blanks do.
bool SeparatesWords(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Besides the reserved characters, the list holds some that a file name may contain but that
  // commonly join words, such as "-", "_" and ".".
  return byte == 0x7F || format::IsReservedNameCharacter(c) ||
         std::string_view("-_. /\\").find(c) != std::string_view::npos;
}

}  // namespace

std::string TitleFromFolderName(const std::string& name) {
  std::string title;
  bool wordStart = true;
  // A run of separators gives one blank and leading ones give none: "__my--app" becomes "My App".
  // Just the first character of a word is changed, so "myAPP" becomes "MyAPP".
  for (char c : name) {
    if (SeparatesWords(c)) {
      if (!title.empty() && title.back() != ' ') title += ' ';
      wordStart = true;
      continue;
    }
    title += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = false;
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  // A name made of separators alone, such as "--", ends up empty; the fixed word keeps the title,
  // the install folder and the page texts filled.
  return title.empty() ? "Product" : title;
}

fs::path InitProject(const fs::path& productFolder) {
  std::error_code error;
  // Made absolute and normalised first, so that an argument such as "." has a real folder name and
  // a parent to write into.
  const fs::path folder = fs::weakly_canonical(fs::absolute(productFolder), error);
  if (error || !fs::is_directory(folder, error)) {
    throw Exception("The product folder " + Printable(PathToUtf8(productFolder)) +
                    " does not exist");
  }
  const std::string name = PathToUtf8(folder.filename());
  RequireUtf8Name(name, "product folder's name");
  // The ending is appended to the name, not swapped in as an extension: "app-1.2" gives
  // "app-1.2.toml", where replacing the extension would give "app-1.toml".
  const fs::path project = folder.parent_path() / PathFromUtf8(name + ".toml");
  if (fs::exists(project, error)) {
    throw Exception("The project file " + Printable(PathToUtf8(project)) +
                    " exists already; it is left as it is");
  }
  const std::vector<std::string> programs = Programs(folder);
  // Every program is checked, not just a chosen one, because with several of them each name is
  // written as a commented suggestion.
  for (const std::string& program : programs) RequireUtf8Name(program, "product file");
  WriteFileAtomically(project, ProjectText(name, programs, Icons(folder)));
  return project;
}

}  // namespace tessel::pack
