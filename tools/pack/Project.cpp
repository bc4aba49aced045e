/*
 * Reads a TOML project file into a Project. LoadProjectFile parses the text, then has a
 * ProjectReader fetch one key after another; the reader checks each value's kind and remembers
 * each key asked for. That record is what finally tells a misspelt key from a known one, so the
 * unknown-key check has to follow the last read.
 */
#include "pack/Project.h"

#include <limits>
#include <set>
#include <sstream>

#define TOML_HEADER_ONLY 1
// With exceptions on, toml::parse returns a plain table and reports syntax errors by throwing
// parse_error, which LoadProjectFile catches.
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "base/Exception.h"
#include "pack/FileIo.h"

namespace tessel::pack {
namespace {

// A missing key leaves the field as it was, so the defaults in Project stay in force. The reader
// keeps a reference to the table, which must outlive it.
class ProjectReader {
 public:
  ProjectReader(const toml::table& table, std::filesystem::path file)
      : table_(table), file_(std::move(file)), folder_(file_.parent_path()) {}

  void Text(const char* key, std::string& field) {
    // Noted before the lookup, so that a key counts as known whether or not the file holds it.
    Note(key);
    const toml::node* node = table_.get(key);
    if (node == nullptr) return;
    const auto value = node->value<std::string>();
    if (!node->is_string() || !value) Refuse(key, "text");
    field = *value;
  }

  void Path(const char* key, std::filesystem::path& field) {
    std::string text;
    Text(key, text);
    // An empty text counts as not given, instead of turning into the project folder itself. An
    // absolute path replaces folder_ in the join, as std::filesystem defines it.
    if (!text.empty()) field = folder_ / PathFromUtf8(text);
  }

  void Flag(const char* key, bool& field) {
    Note(key);
    const toml::node* node = table_.get(key);
    if (node == nullptr) return;
    if (!node->is_boolean()) Refuse(key, "true or false");
    field = *node->value<bool>();
  }

  void Number(const char* key, int& field) {
    Note(key);
    const toml::node* node = table_.get(key);
    if (node == nullptr) return;
    // The kind is tested first because toml++'s value<int64_t>() may also convert other kinds,
    // such as a float without a fraction.
    if (!node->is_integer()) Refuse(key, "a whole number");
    const int64_t value = *node->value<int64_t>();
    // Checked while still 64 bits wide: 1252 passes, but -1 or 3000000000 would not survive the
    // cast to int as a meaningful number.
    if (value < 0 || value > std::numeric_limits<int>::max()) {
      throw Exception(PathToUtf8(file_) + ": \"" + key + "\" = " + std::to_string(value) +
                      " is out of range");
    }
    field = static_cast<int>(value);
  }

  void RefuseUnknownKeys() const {
    for (const auto& [key, node] : table_) {
      if (known_.count(std::string(key.str())) == 0) {
        throw Exception(PathToUtf8(file_) + ": unknown key \"" + std::string(key.str()) + "\"");
      }
    }
  }

 private:
  void Note(const char* key) { known_.insert(key); }
  [[noreturn]] void Refuse(const char* key, const char* kind) const {
    throw Exception(PathToUtf8(file_) + ": \"" + key + "\" must be " + kind);
  }

  const toml::table& table_;
  std::filesystem::path file_;
  std::filesystem::path folder_;
  std::set<std::string> known_;
};

}  // namespace

Project LoadProjectFile(const std::filesystem::path& file) {
  const std::string text = ReadInputFile(file, "project file");
  toml::table table;
  try {
    table = toml::parse(text, PathToUtf8(file));
  } catch (const toml::parse_error& error) {
    std::ostringstream message;
    // Gives file:line:column: description, a form many editors can jump to.
    message << PathToUtf8(file) << ":" << error.source().begin.line << ":"
            << error.source().begin.column << ": " << error.description();
    throw Exception(message.str());
  }
  Project project;
  ProjectReader reader(table, file);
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
  reader.Number("codepage", project.codePage);
  // A key added to the format needs its read above this call, otherwise files that use it are
  // refused.
  reader.RefuseUnknownKeys();
  // Kept so that the build can refuse an output path that would overwrite the project file.
  project.projectFile = file;
  return project;
}

}  // namespace tessel::pack
