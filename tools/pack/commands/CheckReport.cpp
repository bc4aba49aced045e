// What `check` prints of a dry run: the plain report, and the same as one JSON document written
// member by member, so that the long lists go out an element at a time.
#include <ostream>
#include <string>
#include <string_view>

#define JSON_USE_IMPLICIT_CONVERSIONS 0
#include <nlohmann/json.hpp>

#include "pack/commands/DryRun.h"
#include "pack/io/CodePage.h"
#include "pack/pe/VersionRecord.h"

namespace tessel::pack {

namespace {

std::string Line(std::string_view text) {
  return Printable(text);
}

}  // namespace

void PrintDryRun(const DryRunReport& report, std::ostream& out) {
  for (const DryRunReport::Page& page : report.pages) {
    out << "page " << page.name << "\n";
    for (const DryRunReport::Text& text : page.texts) {
      out << "  " << Line(text.role) << " (" << Line(text.control) << "): " << Line(text.text)
          << "\n";
    }
  }
  out << "destination: " << Line(report.destination) << "\n";
  out << "start menu folder: " << Line(report.startMenuFolder) << "\n";
  for (const std::string& folder : report.folders) out << "folder " << Line(folder) << "\n";
  for (const auto& file : report.files)
    out << "file " << Line(file.path) << " (" << file.size << " bytes)\n";
  for (const auto& shortcut : report.shortcuts) {
    out << "shortcut " << Line(shortcut.path) << " -> " << Line(shortcut.target) << " (in "
        << Line(shortcut.workingFolder) << ")\n";
  }
  // The kept lines are some of the log's, in the log's order.
  auto kept = report.keptLogLines.begin();
  for (const std::string_view line : report.logLines) {
    const bool fromBefore = kept != report.keptLogLines.end() && *kept == line;
    if (fromBefore) ++kept;
    out << (fromBefore ? "log (kept from the earlier installation) " : "log ") << Line(line)
        << "\n";
  }
  for (const std::string& program : report.programsStarted)
    out << "starts " << Line(program) << "\n";
  if (!report.finishStarts.empty()) out << "finish starts " << Line(report.finishStarts) << "\n";
  for (const std::string& error : report.errors) out << "error box: " << Line(error) << "\n";
  out << (report.Succeeded() ? "result: the installation succeeds\n"
                             : "result: a user meets an error\n");
}

namespace {

nlohmann::ordered_json VersionRecordJson(const std::optional<VersionRecord>& record) {
  if (!record) return nullptr;
  nlohmann::ordered_json strings = nlohmann::ordered_json::object();
  for (const auto& [name, value] : record->strings) strings[name] = value;
  return {{"fileVersion", VersionText(record->fileVersion)},
          {"productVersion", VersionText(record->productVersion)},
          {"language", record->language},
          {"codePage", record->codePage},
          {"strings", strings}};
}

}  // namespace

namespace {

using Json = nlohmann::ordered_json;

// `value` as the document's pretty print shows it `depth` levels down.
std::string Dumped(const Json& value, int depth) {
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  std::string indented;
  for (const char c : text) {
    indented += c;
    if (c == '\n') indented += indent;
  }
  return indented;
}

// The report's object written member by member, as one pretty print would write it, so that the
// long lists (files, log lines) go out an element at a time instead of as one document in memory.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::ostream& out) : out_(out) {}

  void Member(std::string_view key, const Json& value) {
    Key(key);
    out_ << Dumped(value, 1);
  }

  // An array of `count` elements, each made only when it is written.
  template <typename ElementAt>
  void Array(std::string_view key, std::size_t count, ElementAt elementAt) {
    Key(key);
    if (count == 0) {
      out_ << "[]";
      return;
    }
    out_ << "[\n";
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out_ << ",\n";
      out_ << "    " << Dumped(elementAt(i), 2);
    }
    out_ << "\n  ]";
  }

  void End() { out_ << (first_ ? "{}\n" : "\n}\n"); }

 private:
  void Key(std::string_view key) {
    out_ << (first_ ? "{\n  " : ",\n  ") << Dumped(Json(std::string(key)), 0) << ": ";
    first_ = false;
  }

  std::ostream& out_;
  bool first_ = true;
};

Json PagesJson(const std::vector<DryRunReport::Page>& reportPages) {
  Json pages = Json::array();
  for (const DryRunReport::Page& page : reportPages) {
    Json texts = Json::object();
    Json roles = Json::object();
    for (const DryRunReport::Text& text : page.texts) {
      // The window's caption keeps the key it has always had.
      const std::string key = text.control == "Form1" ? "caption" : text.control;
      texts[key] = text.text;
      roles[key] = text.role;
    }
    pages.push_back({{"page", page.name}, {"texts", texts}, {"roles", roles}});
  }
  return pages;
}

Json ShortcutsJson(const std::vector<DryRunReport::Shortcut>& reportShortcuts) {
  Json shortcuts = Json::array();
  for (const auto& shortcut : reportShortcuts) {
    shortcuts.push_back({{"path", shortcut.path},
                         {"target", shortcut.target},
                         {"workingFolder", shortcut.workingFolder}});
  }
  return shortcuts;
}

void TextsMember(JsonObjectWriter& writer, std::string_view key, const TextList& texts) {
  writer.Array(key, texts.size(), [&](std::size_t i) { return Json(std::string(texts[i])); });
}

}  // namespace

void PrintDryRunJson(const DryRunReport& report, std::ostream& out) {
  JsonObjectWriter writer(out);
  writer.Member("succeeded", report.Succeeded());
  writer.Member("pages", PagesJson(report.pages));
  writer.Member("destination", report.destination);
  writer.Member("startMenuFolder", report.startMenuFolder);
  writer.Member("folders", report.folders);
  writer.Array("files", report.files.size(), [&](std::size_t i) {
    const DryRunReport::File file = report.files[i];
    return Json{{"path", file.path}, {"size", file.size}};
  });
  writer.Member("shortcuts", ShortcutsJson(report.shortcuts));
  TextsMember(writer, "uninstallLog", report.logLines);
  TextsMember(writer, "keptLogLines", report.keptLogLines);
  writer.Member("programsStarted", report.programsStarted);
  writer.Member("finishStarts", report.finishStarts);
  writer.Member("errors", report.errors);
  writer.Member("versionRecord", VersionRecordJson(report.versionRecord));
  writer.End();
}

}  // namespace tessel::pack
