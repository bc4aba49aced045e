/*
 * Runs an installer's own wizard form on an in-memory machine, clicks through its pages and turns
 * what the machine recorded into a report. DryRunInstaller fills the machine and hands it to Walk,
 * which starts the form, advances page by page and captures the visible texts after each step.
 * Error boxes are collected however far the walk got, but folders, files and shortcuts only if the
 * finish page was reached. Strings stay in the installer's code page inside the machine and become
 * UTF-8 as they enter the report.
 */
#include "pack/DryRun.h"

// Has to be defined before json.hpp is included, or it has no effect.
#define JSON_USE_IMPLICIT_CONVERSIONS 0
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "base/Exception.h"
#include "format/PackageFormat.h"
#include "format/UninstallLogFormat.h"
#include "pack/CodePage.h"
#include "pack/FileIo.h"
#include "pack/PeResources.h"
#include "wizard/Form1.h"
#include "wizard/Launcher.h"
#include "wizard/memory/MemoryMachine.h"

namespace tessel::pack {
namespace {

// A fresh Windows machine with the usual folders, which notes every folder the wizard creates.
class DryRunMachine final : public MemoryMachine {
 public:
  // Recording is switched on last, so the stock folders set up here do not count as created by the
  // wizard.
  DryRunMachine() {
    knownFolders = {
        {KnownFolder::Desktop, "C:\\Users\\User\\Desktop\\"},
        {KnownFolder::Programs,
         "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"},
        {KnownFolder::ProgramFiles, "C:\\Program Files\\"},
        {KnownFolder::TempPath, "C:\\Users\\User\\AppData\\Local\\Temp\\"},
        {KnownFolder::SystemDirectory, "C:\\Windows\\system32\\"}};
    for (const auto& [folder, path] : knownFolders) AddFolder(path);
    recording_ = true;
  }

  // The missing folders are worked out before the base class creates them, since afterwards they
  // would exist. For C:\Program Files\App\Data, where only C:\Program Files exists, the loop notes
  // C:\Program Files\App and the check after it notes the full path; a path ending in a backslash
  // is finished by the loop alone.
  bool MakeFolders(const std::string& path) override {
    std::vector<std::string> missing;
    if (recording_) {
      for (std::size_t end = path.find('\\'); end != std::string::npos;
           end = path.find('\\', end + 1)) {
        // A backslash at index 2 follows a drive such as C:, which is not a folder to create.
        if (end > 2 && !FolderExists(path.substr(0, end))) missing.push_back(path.substr(0, end));
      }
      if (!path.empty() && path.back() != '\\' && !FolderExists(path)) missing.push_back(path);
    }
    const bool made = MemoryMachine::MakeFolders(path);
    if (made) createdFolders.insert(createdFolders.end(), missing.begin(), missing.end());
    return made;
  }

  std::vector<std::string> createdFolders;

 private:
  bool recording_ = false;
};

const char* PageName(int32_t step) {
  static constexpr const char* kNames[] = {"welcome",    "licence",      "destination",
                                           "start menu", "installation", "finish"};
  return step >= 0 && step <= 5 ? kNames[step] : "unknown";
}

// The comparisons are strict, so places that only touch do not overlap: with left 0 and width 10
// against left 10, the test 10 < 10 fails.
bool Overlaps(const ControlPlace& a, const ControlPlace& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

bool IsWindowed(ControlKind kind) {
  return kind == ControlKind::EditBox || kind == ControlKind::FolderList ||
         kind == ControlKind::StartMenuList || kind == ControlKind::DriveSelector;
}

// One pass through the wizard. It keeps a reference to the machine, which must outlive it, and Run
// gives the report away, so each object serves for one run.
class Walk {
 public:
  Walk(DryRunMachine& machine, int codePage) : machine_(machine), codePage_(codePage) {}

  DryRunReport Run() {
    form_ = std::make_unique<TForm1>(machine_, state_);
    // The click that leaves the start menu page runs the installation and ends on the finish page,
    // so Advance never stops in between. The installation page is captured from inside that click,
    // when the wizard first processes messages there; the flag keeps later calls from adding it
    // again.
    machine_.onProcessMessages = [this] {
      if (state_.InstallerStep == kInstallationPage && !installationSeen_) {
        installationSeen_ = true;
        CapturePage();
      }
    };
    form_->Start();
    CapturePage();
    // Each step runs only if the one before reached its page, so a wizard that stops early leaves
    // the later fields of the report empty.
    if (Advance([] {}, kLicencePage) &&
        Advance([this] { form_->CheckBox1.ClickedByUser(true); }, kDestinationPage)) {
      report_.destination = Utf8(form_->JvDirectoryEdit1.Text());
      if (Advance([] {}, kStartMenuPage)) {
        report_.startMenuFolder =
            Utf8(machine_.FolderPath(KnownFolder::Programs) + form_->Edit1.Text());
        Advance([] {}, kFinishPage);
      }
    }
    CollectErrors();
    if (state_.InstallerStep == kFinishPage) CollectResults();
    return std::move(report_);
  }

 private:
  // One click on Next (after `prepare`), answering Yes to an overwrite question. False when the
  // wizard did not reach `expected`: what stopped it is in the error boxes.
  bool Advance(const std::function<void()>& prepare, int32_t expected) {
    prepare();
    // Exactly one Yes is waiting during the click, and what is left is cleared afterwards, so an
    // unused answer cannot settle a question on a later page.
    machine_.answers.assign(1, true);
    form_->NextClicked();
    machine_.answers.clear();
    if (state_.InstallerStep != expected) return false;
    CapturePage();
    return true;
  }

  void CapturePage() {
    DryRunReport::Page page{PageName(state_.InstallerStep), {}};
    page.texts.emplace_back("caption", Utf8(form_->Form1.Text()));
    for (const TControl* control : form_->Controls()) {
      if (!Shown(*control) || Covered(*control)) continue;
      const ControlDescription& description = control->Description();
      switch (description.kind) {
        case ControlKind::Label:
        case ControlKind::CheckBox:
        case ControlKind::Button:
        case ControlKind::EditBox:
          page.texts.emplace_back(description.name, Utf8(control->Text()));
          break;
        case ControlKind::RichEdit:
          page.texts.emplace_back(description.name, LicenceSummary());
          break;
        default:
          break;
      }
    }
    report_.pages.push_back(std::move(page));
  }

  std::string LicenceSummary() const {
    const TRichEdit& licence = form_->RichEdit1;
    return std::string(licence.Format() == RichTextFormat::Rtf ? "rich text" : "plain text") +
           ", " + std::to_string(licence.Content().size()) + " bytes";
  }

  // Parents are linked by name, so this searches the form's controls. Null means a top-level
  // control or a parent that is not among them, and ends the climb in Shown.
  const TControl* Parent(const TControl& control) const {
    const char* parent = control.Description().parent;
    if (parent == nullptr) return nullptr;
    for (const TControl* candidate : form_->Controls()) {
      if (std::string(candidate->Description().name) == parent) return candidate;
    }
    return nullptr;
  }

  // A control is shown only if it and the parents found for it are visible and none has been moved
  // out to the left: with a width of 100, a left of -101 counts as hidden.
  bool Shown(const TControl& control) const {
    for (const TControl* at = &control; at != nullptr; at = Parent(*at)) {
      if (!at->Visible() || at->Left() < -at->Description().place.width) return false;
    }
    return true;
  }

  // Labels are drawn beneath the edit boxes and lists that share their place.
  bool Covered(const TControl& control) const {
    if (control.Description().kind != ControlKind::Label) return false;
    for (const TControl* other : form_->Controls()) {
      const ControlDescription& description = other->Description();
      // Only controls under the same parent are compared, and by their described places, not their
      // current positions. A hidden list covers nothing, so the label beneath it is reported.
      if (IsWindowed(description.kind) && Shown(*other) &&
          std::string(description.parent) == control.Description().parent &&
          Overlaps(description.place, control.Description().place)) {
        return true;
      }
    }
    return false;
  }

  // An entry in either list makes Succeeded() false. Boxes marked Windows-1251 are decoded with
  // that code page, whatever the installer's own is.
  void CollectErrors() {
    for (const auto& box : machine_.messages) report_.errors.push_back(Utf8(box.text));
    for (const auto& box : machine_.errors) {
      report_.errors.push_back(box.codePage == MessageCodePage::Windows1251
                                   ? FromCodePage(box.text, 1251)
                                   : Utf8(box.text));
    }
  }

  void CollectResults() {
    // Kept in the installer's code page, because the machine's files are looked up by these raw
    // bytes.
    const std::string destination = form_->JvDirectoryEdit1.Text();
    for (const std::string& folder : machine_.createdFolders)
      report_.folders.push_back(Utf8(folder));
    std::set<std::string> listed;  // shortcuts have their own list
    for (const auto& shortcut : machine_.shortcuts) listed.insert(shortcut.path);
    for (const std::string& path : machine_.writtenFiles) {
      // Files that are gone again are dropped, and inserting into the set filters out shortcuts
      // and repeats. A path written twice is listed once, at its first place, with its final size.
      if (!machine_.HasFile(path) || !listed.insert(path).second) continue;
      report_.files.push_back({Utf8(path), machine_.FileBytes(path).size()});
    }
    for (const auto& shortcut : machine_.shortcuts) {
      report_.shortcuts.push_back(
          {Utf8(shortcut.path), Utf8(shortcut.link.Target), Utf8(shortcut.link.WorkingDirectory)});
    }
    for (const auto& start : machine_.starts) {
      report_.programsStarted.push_back(Utf8(start.program + " " + start.parameters));
    }
    const std::string log = destination + format::kUninstallLogEntry.data();
    if (machine_.HasFile(log)) {
      const std::string lines = machine_.FileBytes(log);
      // Each line must end in CR LF: "a\r\nb\r\n" gives a and b, and text after the last line end
      // is not reported.
      for (std::size_t at = 0, end; (end = lines.find("\r\n", at)) != std::string::npos;
           at = end + 2) {
        report_.logLines.push_back(Utf8(lines.substr(at, end - at)));
      }
    }
    // The walk stops at the finish page without clicking Finish, so what that click would start is
    // worked out here, and a missing program is added to the errors directly.
    const std::string& launch = state_.InstallerSettings.launch;
    if (launch != format::kNoSelection) {
      const std::string program = destination + "\\" + launch;
      report_.finishStarts = Utf8(program);
      if (!machine_.HasFile(program)) {
        report_.errors.push_back(std::string(kErrorStartingProgram) + " (Finish starts " +
                                 Utf8(program) + ", which the installation does not write)");
      }
    }
  }

  std::string Utf8(const std::string& bytes) const { return FromCodePage(bytes, codePage_); }

  DryRunMachine& machine_;
  int codePage_;
  WizardState state_;
  std::unique_ptr<TForm1> form_;
  DryRunReport report_;
  bool installationSeen_ = false;
};

void LoadResources(const std::filesystem::path& installer, DryRunMachine& machine) {
  const PeImage image(ReadInputFile(installer, "installer"), PathToUtf8(installer));
  const ResourceId rcData = ResourceId::Number(kRtRcData);
  for (const Resource& resource : image.Resources()) {
    if (resource.type == rcData && !resource.name.isNumber) {
      machine.resources.emplace(resource.name.ToString(), resource.data);
    }
  }
  const auto uninstaller = machine.resources.find(format::kUninstallerResource);
  if (uninstaller != machine.resources.end()) machine.uninstaller = uninstaller->second;
}

}  // namespace

// Problems with the code page or the file itself throw, while trouble the wizard shows in a box
// ends up in the report's errors.
DryRunReport DryRunInstaller(const std::filesystem::path& installer, int codePage) {
  if (!IsSupportedCodePage(codePage))
    throw Exception("Code page " + std::to_string(codePage) + " is not supported");
  DryRunMachine machine;
  LoadResources(installer, machine);
  return Walk(machine, codePage).Run();
}

void PrintDryRun(const DryRunReport& report, std::ostream& out) {
  for (const DryRunReport::Page& page : report.pages) {
    out << "page " << page.name << "\n";
    for (const auto& [control, text] : page.texts) out << "  " << control << ": " << text << "\n";
  }
  out << "destination: " << report.destination << "\n";
  out << "start menu folder: " << report.startMenuFolder << "\n";
  for (const std::string& folder : report.folders) out << "folder " << folder << "\n";
  for (const auto& file : report.files)
    out << "file " << file.path << " (" << file.size << " bytes)\n";
  for (const auto& shortcut : report.shortcuts) {
    out << "shortcut " << shortcut.path << " -> " << shortcut.target << " (in "
        << shortcut.workingFolder << ")\n";
  }
  for (const std::string& line : report.logLines) out << "log " << line << "\n";
  for (const std::string& program : report.programsStarted) out << "starts " << program << "\n";
  if (!report.finishStarts.empty()) out << "finish starts " << report.finishStarts << "\n";
  for (const std::string& error : report.errors) out << "error box: " << error << "\n";
  out << (report.Succeeded() ? "result: the installation succeeds\n"
                             : "result: a user meets an error\n");
}

void PrintDryRunJson(const DryRunReport& report, std::ostream& out) {
  using Json = nlohmann::ordered_json;
  // Starting from an explicit array makes an empty list print as [] and not null.
  Json pages = Json::array();
  for (const DryRunReport::Page& page : report.pages) {
    Json texts = Json::object();
    for (const auto& [control, text] : page.texts) texts[control] = text;
    pages.push_back({{"page", page.name}, {"texts", texts}});
  }
  Json files = Json::array();
  for (const auto& file : report.files) files.push_back({{"path", file.path}, {"size", file.size}});
  Json shortcuts = Json::array();
  for (const auto& shortcut : report.shortcuts) {
    shortcuts.push_back({{"path", shortcut.path},
                         {"target", shortcut.target},
                         {"workingFolder", shortcut.workingFolder}});
  }
  Json document = {{"succeeded", report.Succeeded()},
                   {"pages", pages},
                   {"destination", report.destination},
                   {"startMenuFolder", report.startMenuFolder},
                   {"folders", report.folders},
                   {"files", files},
                   {"shortcuts", shortcuts},
                   {"uninstallLog", report.logLines},
                   {"programsStarted", report.programsStarted},
                   {"finishStarts", report.finishStarts},
                   {"errors", report.errors}};
  // Bytes that are not valid UTF-8 are replaced on output, where the library's default would
  // throw. Other non-ASCII text is written as it is, not escaped.
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace tessel::pack
