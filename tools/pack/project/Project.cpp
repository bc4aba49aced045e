/*
 * Turns a TOML project file into a Project. LoadProjectFile parses the text and then asks a
 * ProjectReader for one key after another; a request marks the key as known and, when the file has
 * it, notes its place and stores its value, so absent keys keep the defaults of Project.
 * RefuseUnknownKeys has to follow the last request, because the keys asked for so far are its list
 * of valid ones. The noted places let KeyPlace point at the right line when a value is rejected
 * later.
 */
#include "pack/project/Project.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

// Both macros must stand before the include. They select the header-only form of toml++ and make
// parse errors arrive as toml::parse_error, which LoadProjectFile catches.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "pack/io/CodePage.h"
#include "pack/io/FileIo.h"

namespace tessel::pack {
namespace {

std::string Place(const std::filesystem::path& file, const toml::source_region& source) {
  std::ostringstream place;
  place << PathToUtf8(file) << ":" << source.begin.line << ":" << source.begin.column;
  return place.str();
}

// The wording is chosen to fit after "not" in a refusal, as in "must be text, not a list". The
// default case covers TOML's date, time and date-time values.
std::string KindOf(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "text";
    case toml::node_type::integer:
      return "a whole number";
    case toml::node_type::floating_point:
      return "a decimal number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::array:
      return "a list";
    case toml::node_type::table:
      return "a table";
    default:
      return "a date or time";
  }
}

// Key spelling without letter case and word separators: "Install_Folder" -> "installfolder".
std::string Folded(std::string_view key) {
  std::string folded;
  for (char c : key) {
    if (c == '_' || c == '-' || c == ' ' || c == '.') continue;
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

// Edits (insert, delete, replace, swap two neighbours) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits between the first i characters of a and the first j of b. Row
  // and column 0 compare with an empty text, so they are plain insertions or deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      // A swap of neighbours costs one edit instead of two replacements: "tilte" against "title"
      // gives 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The known key a misspelt `key` most probably meant, or empty text when none is close: at most
// two edits apart once letter case and word separators are ignored.
std::string NearestKey(std::string_view key, const std::vector<std::string>& known) {
  constexpr std::size_t kMostEdits = 2;
  std::string nearest;
  // Starting one above the limit lets the strict comparison below reject a distance of 3 or more.
  // On a tie the key that was asked for first stays. "License" folds to "license", one edit from
  // "licence".
  std::size_t nearestEdits = kMostEdits + 1;
  for (const std::string& candidate : known) {
    const std::size_t edits = EditDistance(Folded(key), Folded(candidate));
    if (edits < nearestEdits) nearest = candidate, nearestEdits = edits;
  }
  return nearest;
}

// Copies values from one parsed table into a Project. It keeps references to both, so they must
// outlive the reader.
class ProjectReader {
 public:
  ProjectReader(const toml::table& table, std::filesystem::path file, Project& project)
      : table_(table), file_(std::move(file)), folder_(file_.parent_path()), project_(project) {}

  void Text(const char* key, std::string& field) {
    const toml::node* node = Find(key);
    if (node == nullptr) return;
    if (!node->is_string()) Refuse(key, "text", *node);
    field = *node->value<std::string>();
  }

  // A relative value is joined to the project file's folder, while an absolute one replaces that
  // folder, as operator/ does. Empty text leaves the field alone, so banner = "" acts like a
  // missing banner.
  void Path(const char* key, std::filesystem::path& field) {
    std::string text;
    Text(key, text);
    if (!text.empty()) field = folder_ / PathFromUtf8(text);
  }

  // A version written without quotes reads as a number, which would lose its parts.
  void VersionText(const char* key, std::string& field) {
    const toml::node* node = Find(key);
    if (node == nullptr) return;
    if (!node->is_string()) {
      throw Exception(project_.places.at(key) + ": \"" + key +
                      "\" must be text in quotes, such as \"2.4.1\", not " + KindOf(*node));
    }
    field = *node->value<std::string>();
  }

  void Flag(const char* key, bool& field) {
    const toml::node* node = Find(key);
    if (node == nullptr) return;
    if (!node->is_boolean()) Refuse(key, "true or false", *node);
    field = *node->value<bool>();
  }

  // The check runs on the value before it is narrowed to int; the cast at the end relies on the
  // check having thrown for anything unsupported.
  void CodePage(const char* key, int& field) {
    const toml::node* node = Find(key);
    if (node == nullptr) return;
    if (!node->is_integer()) Refuse(key, "a whole number", *node);
    const int64_t value = *node->value<int64_t>();
    RequireSupportedCodePage(value,
                             project_.places[key] + ": \"" + key + "\" = " + std::to_string(value));
    field = static_cast<int>(value);
  }

  // The first unknown key met ends the reading. A [section] heading is a key of the top-level
  // table too, so it is refused here as well.
  void RefuseUnknownKeys() const {
    for (const auto& [key, node] : table_) {
      const std::string name(key.str());
      if (std::find(known_.begin(), known_.end(), name) != known_.end()) continue;
      const std::string nearest = NearestKey(name, known_);
      std::string message =
          Place(file_, key.source()) + ": unknown key \"" + Printable(name) + "\"";
      if (!nearest.empty()) {
        message += "; did you mean " + nearest + "?";
      } else {
        message += "; the keys are";
        for (std::size_t i = 0; i < known_.size(); ++i)
          message += (i == 0 ? " " : ", ") + known_[i];
      }
      throw Exception(message);
    }
  }

 private:
  const toml::node* Find(const char* key) {
    // Recorded before the lookup, so that a key missing from the file still counts as known and
    // can be suggested for a misspelt one.
    known_.emplace_back(key);
    const auto found = table_.find(key);
    if (found == table_.end()) return nullptr;
    // This is the place of the key, not of its value, and it is stored before the kind is checked
    // because the refusals quote it.
    project_.places[key] = Place(file_, found->first.source());
    return &found->second;
  }

  // To be called only after Find has returned a node for the key; otherwise places.at would throw
  // an error of its own.
  [[noreturn]] void Refuse(const char* key, const char* kind, const toml::node& node) const {
    throw Exception(project_.places.at(key) + ": \"" + key + "\" must be " + kind + ", not " +
                    KindOf(node));
  }

  const toml::table& table_;
  std::filesystem::path file_;
  // Declared after file_ on purpose: members are initialised in this order, and the constructor
  // takes the folder from file_ once the parameter has been moved away.
  std::filesystem::path folder_;
  Project& project_;
  std::vector<std::string> known_;
};

}  // namespace

Project LoadProjectFile(const std::filesystem::path& file) {
  const std::string text = ReadInputFile(file, "project file");
  toml::table table;
  try {
    table = toml::parse(text, PathToUtf8(file));
  } catch (const toml::parse_error& error) {
    // Rethrown as Exception, so that a syntax error reaches the caller in the same type and
    // "file:line:column" form as a wrong value.
    throw Exception(Place(file, error.source()) + ": " + std::string(error.description()));
  }
  Project project;
  ProjectReader reader(table, file, project);
  // The order of these calls decides which wrong value is reported first, and it is also the order
  // in which the valid keys are listed for an unknown one.
  reader.Path("product", project.product);
  reader.Text("title", project.title);
  reader.Text("installfolder", project.installFolder);
  reader.Text("welcomescreen", project.welcomeScreen);
  reader.Text("folderscreen", project.folderScreen);
  reader.Text("installationscreen", project.installationScreen);
  reader.Text("finishedscreen", project.finishedScreen);
  reader.Text("launch", project.launch);
  reader.Text("program", project.program);
  reader.Flag("screensaver", project.screensaver);
  reader.Path("banner", project.banner);
  reader.Path("sidepicture", project.sidePicture);
  reader.Path("licence", project.licence);
  reader.Path("stub", project.stub);
  reader.Path("output", project.output);
  reader.CodePage("codepage", project.codePage);
  reader.Path("icon", project.icon);
  reader.VersionText("version", project.version);
  reader.Text("publisher", project.publisher);
  reader.Text("description", project.description);
  reader.Text("copyright", project.copyright);
  reader.RefuseUnknownKeys();
  project.projectFile = file;
  return project;
}

std::string KeyPlace(const Project& project, std::string_view key) {
  // The map compares with std::less<>, so the string_view is looked up without building a string.
  const auto place = project.places.find(key);
  return place == project.places.end() ? std::string() : place->second + ": ";
}

}  // namespace tessel::pack
