#include "pack/commands/DryRun.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "base/VarInt.h"
#include "format/Gzip.h"
#include "format/PackageFormat.h"
#include "format/UninstallLogFormat.h"
#include "pack/io/CodePage.h"
#include "pack/io/FileIo.h"
#include "pack/pe/PeResources.h"
#include "pack/project/ProductIdentity.h"
#include "wizard/Form1.h"
#include "wizard/Launcher.h"
#include "wizard/memory/MemoryMachine.h"

namespace tessel::pack {
namespace {

// A fresh Windows machine with the usual folders that keeps only the sizes of the files a run
// writes, says Yes to every question and lets the walk look at the window while the
// installation pumps its messages.
class DryRunMachine final : public MemoryMachine {
 public:
  DryRunMachine() : MemoryMachine(FileContents::Size) {
    SetKnownFolder(KnownFolder::Desktop, "C:\\Users\\User\\Desktop\\");
    SetKnownFolder(KnownFolder::Programs,
                   "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\");
    SetKnownFolder(KnownFolder::ProgramFiles, "C:\\Program Files\\");
    SetKnownFolder(KnownFolder::TempPath, "C:\\Users\\User\\AppData\\Local\\Temp\\");
    SetKnownFolder(KnownFolder::SystemDirectory, "C:\\Windows\\system32\\");
    createdFolders.clear();
  }

  std::function<void()> whilePumping;
  using MemoryMachine::Locate;
  using MemoryMachine::Tree;

  void ProcessMessages() override {
    if (whilePumping) whilePumping();
  }

  bool ConfirmYesNo(const std::string& text, const std::string& caption) override {
    MemoryMachine::ConfirmYesNo(text, caption);
    return true;
  }

  // A held file is never released during a dry run: the box is answered Cancel.
  bool AskRetryCancel(const std::string& text, const std::string& caption) override {
    retryBoxes.push_back(text);
    return MemoryMachine::AskRetryCancel(text, caption);
  }

  // Marks the setup's files below `destination` as held, each existing.
  void HoldFiles(const std::string& destination) {
    for (const std::string& name : heldNames) {
      const std::string path = destination + "\\" + name;
      if (!PathExists(path)) AddFile(path, "");
      HoldFile(path);
    }
  }

  // Forgets what the earlier installer's walk showed and started, keeping its files.
  void StartAnotherInstaller() {
    resources.clear();
    carriesUninstaller = false;
    payloadInFile = false;
    createdFolders.clear();
    shortcuts.clear();
    starts.clear();
    messages.clear();
    questions.clear();
    errors.clear();
    titles.clear();
    retryBoxes.clear();
  }

  std::vector<std::string> heldNames;
  std::vector<std::string> retryBoxes;

  // From here on, what is written counts as the run's.
  void MarkRunStart() { runStart_ = NextWriteStamp(); }

  // The file is there and the run wrote it last.
  bool WroteThisRun(const std::string& path) const {
    const MemoryFileTree::Id node = Locate(path);
    return node != MemoryFileTree::kNone && !Tree().At(node).folder &&
           Tree().At(node).stamp >= runStart_;
  }

  // The files the run wrote that are still there, in the order of their last writes: each file
  // is written in one go, so that is the order the run wrote them in.
  std::vector<MemoryFileTree::Id> FilesWrittenThisRun() const {
    std::vector<MemoryFileTree::Id> files;
    Tree().ForEach([&](MemoryFileTree::Id node) {
      if (!Tree().At(node).folder && Tree().At(node).stamp >= runStart_) files.push_back(node);
    });
    std::sort(files.begin(), files.end(), [this](MemoryFileTree::Id a, MemoryFileTree::Id b) {
      return Tree().At(a).stamp < Tree().At(b).stamp;
    });
    return files;
  }

  // From now on, whenever the file `path` is created, `created` runs and then `line` for each of
  // its lines as they are written (without their line ends; a last line without one too, at
  // EndLines). The machine keeps only the file's size and checksum: a log of many files is
  // megabytes, and the lines are all that is read of it.
  void CollectLinesOf(const std::string& path, std::function<void()> created,
                      std::function<void(std::string_view)> line) {
    collectedKey_ = Key(path);
    collected_ = {std::move(created), std::move(line)};
  }
  void EndLines() {
    if (!partialLine_.empty()) collected_.line(partialLine_);
    partialLine_.clear();
  }

  std::unique_ptr<FileWriter> CreateFileWriter(const std::string& path, bool onlyNew) override {
    std::unique_ptr<FileWriter> file = MemoryMachine::CreateFileWriter(path, onlyNew);
    if (!file || collectedKey_.empty() || Key(path) != collectedKey_) return file;
    partialLine_.clear();
    collected_.created();
    return std::make_unique<LineCollector>(std::move(file), *this);
  }

  // The payload is the bulk of an installer: it stays in the installer's file and is read from
  // there in pieces, as the installer itself reads it.
  std::unique_ptr<Stream> OpenResource(const std::string& name) override {
    if (name != format::kPayloadResource || !payloadInFile) {
      return MemoryMachine::OpenResource(name);
    }
    return OpenInputWindow(installer, "installer", payloadOffset, payloadSize);
  }

  // As the installer, which fails to write an uninstaller it does not carry.
  std::string UninstallerBytes() override {
    if (!carriesUninstaller) {
      throw Exception(std::string("Resource ") + format::kUninstallerResource + " not found");
    }
    return uninstaller;
  }

  bool carriesUninstaller = false;
  bool payloadInFile = false;
  std::filesystem::path installer;
  uint64_t payloadOffset = 0;
  uint64_t payloadSize = 0;

 private:
  struct Collected {
    std::function<void()> created;
    std::function<void(std::string_view)> line;
  };

  // Writes through to the machine and hands over each whole line as it comes.
  class LineCollector final : public FileWriter {
   public:
    LineCollector(std::unique_ptr<FileWriter> file, DryRunMachine& machine)
        : file_(std::move(file)), machine_(machine) {}
    void Write(std::string_view bytes) override {
      file_->Write(bytes);
      constexpr std::string_view kLineEnd = format::kUninstallLogLineEnd;
      std::string& partial = machine_.partialLine_;
      partial.append(bytes);
      std::size_t start = 0;
      for (std::size_t end; (end = partial.find(kLineEnd, start)) != std::string::npos;
           start = end + kLineEnd.size()) {
        machine_.collected_.line(std::string_view(partial).substr(start, end - start));
      }
      partial.erase(0, start);
    }
    void Flush() override { file_->Flush(); }

   private:
    std::unique_ptr<FileWriter> file_;
    DryRunMachine& machine_;
  };

  uint64_t runStart_ = 0;
  std::string collectedKey_;
  Collected collected_;
  std::string partialLine_;
};

const char* PageName(WizardPage page) {
  switch (page) {
    case kWelcomePage:
      return "welcome";
    case kLicencePage:
      return "licence";
    case kDestinationPage:
      return "destination";
    case kStartMenuPage:
      return "start menu";
    case kInstallationPage:
      return "installation";
    case kFinishPage:
      return "finish";
  }
  return "unknown";
}

// The control table's role words up to their first explanation ("Cancel: ends the wizard").
std::string ShortRole(const ControlDescription& description) {
  const std::string_view role = description.role;
  return std::string(role.substr(0, role.find_first_of(":;")));
}

const TControl* ParentOf(const TForm1& form, const TControl& control) {
  const char* parent = control.Description().parent;
  if (parent == nullptr) return nullptr;
  for (const TControl* candidate : form.Controls()) {
    if (std::string_view(candidate->Description().name) == parent) return candidate;
  }
  return nullptr;
}

// Where the control is now, in its parent: the model moves some controls rather than hiding
// them (the licence text waits far to the left).
ControlPlace PlaceOf(const TControl& control) {
  ControlPlace place = control.Description().place;
  place.left = control.Left();
  return place;
}

bool Overlaps(const ControlPlace& a, const ControlPlace& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

// Visible, with every parent, and not parked outside its parent's area.
bool Shown(const TForm1& form, const TControl& control) {
  for (const TControl* at = &control; at != nullptr; at = ParentOf(form, *at)) {
    const ControlPlace place = PlaceOf(*at);
    if (!at->Visible() || place.left + place.width <= 0) return false;
  }
  return true;
}

// A shown sibling above it in the table's stacking order hides it where they overlap.
bool Covered(const TForm1& form, const TControl& control) {
  const ControlDescription& description = control.Description();
  if (description.parent == nullptr) return false;
  for (const TControl* other : form.Controls()) {
    const ControlDescription& above = other->Description();
    if (above.parent != nullptr && std::string_view(above.parent) == description.parent &&
        above.stack < description.stack && Shown(form, *other) &&
        Overlaps(PlaceOf(*other), PlaceOf(control))) {
      return true;
    }
  }
  return false;
}

bool ShowsText(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::CheckBox ||
         kind == ControlKind::Button || kind == ControlKind::EditBox ||
         kind == ControlKind::RichEdit;
}

class Walk {
 public:
  // `keepLog`: the machine keeps the uninstall log's bytes, for another installer to read.
  Walk(DryRunMachine& machine, int codePage, bool keepLog = false)
      : machine_(machine), codePage_(codePage), keepLog_(keepLog) {}

  DryRunReport Run() {
    form_ = std::make_unique<TForm1>(machine_, state_);
    machine_.whilePumping = [this] { CaptureInstallationPage(); };
    form_->Start();
    startupFailed_ = !machine_.errors.empty();
    CapturePage();
    WalkPages();
    CollectErrors();
    // A run whose start-up failed must write nothing: whatever the wizard did is no plan.
    if (state_.InstallerStep == kFinishPage && !startupFailed_) CollectResults();
    return std::move(report_);
  }

 private:
  // Next on every page with the default answers, the licence accepted.
  void WalkPages() {
    if (!Advance(kLicencePage)) return;
    form_->CheckBox1.ClickedByUser(true);
    if (!Advance(kDestinationPage)) return;
    report_.destination = Utf8(form_->JvDirectoryEdit1.Text());
    if (!Advance(kStartMenuPage)) return;
    machine_.HoldFiles(form_->JvDirectoryEdit1.Text());
    report_.startMenuFolder =
        Utf8(machine_.FolderPath(KnownFolder::Programs) + form_->Edit1.Text());
    const std::string log = form_->JvDirectoryEdit1.Text() + format::kUninstallLogEntry.data();
    if (keepLog_) {
      machine_.KeepBytesOf(log);
    } else {
      CollectLogLines(log);
    }
    machine_.MarkRunStart();
    Advance(kFinishPage);
  }

  // One click on Next. False when the wizard did not reach `expected`: what stopped it is in the
  // boxes.
  bool Advance(WizardPage expected) {
    form_->NextClicked();
    if (state_.InstallerStep != expected) return false;
    CapturePage();
    return true;
  }

  void CaptureInstallationPage() {
    if (state_.InstallerStep != kInstallationPage || installationSeen_) return;
    installationSeen_ = true;
    CapturePage();
  }

  void CapturePage() {
    DryRunReport::Page page{PageName(state_.InstallerStep), {}};
    for (const TControl* control : form_->Controls()) {
      const ControlDescription& description = control->Description();
      const bool window = description.kind == ControlKind::Window;
      if (!window &&
          (!ShowsText(description.kind) || !Shown(*form_, *control) || Covered(*form_, *control))) {
        continue;
      }
      page.texts.push_back({description.name, ShortRole(description), ShownText(*control)});
    }
    report_.pages.push_back(std::move(page));
  }

  std::string ShownText(const TControl& control) const {
    if (control.Description().kind != ControlKind::RichEdit) return Utf8(control.Text());
    const TRichEdit& licence = form_->RichEdit1;
    return std::string(licence.Format() == RichTextFormat::Rtf ? "rich text" : "plain text") +
           ", " + std::to_string(licence.Content().size()) + " bytes";
  }

  void CollectErrors() {
    for (const auto& box : machine_.messages) report_.errors.push_back(Utf8(box.text));
    for (const std::string& box : machine_.retryBoxes) report_.errors.push_back(Utf8(box));
    for (const auto& box : machine_.errors) {
      report_.errors.push_back(box.codePage == MessageCodePage::Windows1251
                                   ? FromCodePage(box.text, 1251)
                                   : Utf8(box.text));
    }
  }

  void CollectResults() {
    const std::string destination = form_->JvDirectoryEdit1.Text();
    for (const std::string& folder : machine_.createdFolders) {
      report_.folders.push_back(Utf8(folder));
    }
    CollectFiles();
    for (const auto& start : machine_.starts) {
      report_.programsStarted.push_back(Utf8(start.program + " " + start.parameters));
    }
    ReportLogLines(destination + format::kUninstallLogEntry.data());
    CollectFinishLaunch(destination);
  }

  // The log's lines as the run writes them. Between the payload and the last line, a line this
  // run did not write came from before: that is told when the line is written, which is after
  // every file it names, and settled for the last line once the log is whole.
  void CollectLogLines(const std::string& log) {
    machine_.CollectLinesOf(
        log,
        [this] {
          logLines_.Clear();
          fromBefore_.clear();
        },
        [this](std::string_view line) {
          fromBefore_.push_back(logLines_.size() >= format::kFirstPayloadLine &&
                                !machine_.WroteThisRun(std::string(line)));
          logLines_.Add(Utf8(line));
        });
  }

  void ReportLogLines(const std::string& log) {
    machine_.EndLines();
    if (!machine_.HasFile(log)) return;
    std::size_t index = 0;
    for (const std::string& line : logLines_) {
      if (fromBefore_[index] && index + 1 < logLines_.size()) report_.keptLogLines.Add(line);
      ++index;
    }
    report_.logLines = std::move(logLines_);
  }

  // Files in the order written, each once, shortcuts apart.
  void CollectFiles() {
    std::set<MemoryFileTree::Id> shortcuts;
    for (const auto& shortcut : machine_.shortcuts)
      shortcuts.insert(machine_.Locate(shortcut.path));
    const MemoryFileTree& tree = machine_.Tree();
    for (const MemoryFileTree::Id file : machine_.FilesWrittenThisRun()) {
      if (shortcuts.count(file) == 0) report_.files.Add(Utf8(tree.Path(file)), tree.At(file).size);
    }
    for (const auto& shortcut : machine_.shortcuts) {
      report_.shortcuts.push_back(
          {Utf8(shortcut.path), Utf8(shortcut.link.Target), Utf8(shortcut.link.WorkingDirectory)});
    }
  }

  void CollectFinishLaunch(const std::string& destination) {
    const std::string& launch = state_.InstallerSettings.launch;
    if (launch == format::kNoSelection) return;
    const std::string program = destination + "\\" + launch;
    report_.finishStarts = Utf8(program);
    if (!machine_.HasFile(program)) {
      report_.errors.push_back(std::string(kErrorStartingProgram) + " (Finish starts " +
                               Utf8(program) + ", which the installation does not write)");
    }
  }

  std::string Utf8(std::string_view bytes) const { return FromCodePage(bytes, codePage_); }

  DryRunMachine& machine_;
  int codePage_;
  WizardState state_;
  std::unique_ptr<TForm1> form_;
  DryRunReport report_;
  bool keepLog_;
  bool startupFailed_ = false;
  bool installationSeen_ = false;
  TextList logLines_;             // as the run wrote them
  std::vector<bool> fromBefore_;  // of each line: kept from an earlier log, unless it is the last
};

// The installer's named RCDATA resources into the machine. The payload, most of the file, stays
// in the file: the machine reads it from there. Returns the installer's version record.
std::optional<VersionRecord> LoadResources(const std::filesystem::path& installer,
                                           DryRunMachine& machine) {
  const std::string label = PathToUtf8(installer);
  auto file = std::make_shared<MappedInputFile>(installer, "installer");
  const PeImage image(file, file->Bytes(), label);
  const ResourceId rcData = ResourceId::Number(kRtRcData);
  for (const Resource& resource : image.Resources()) {
    if (resource.type != rcData || resource.name.isNumber) continue;
    const std::string name = resource.name.ToString();
    const std::string_view bytes = resource.data.View();
    if (name == format::kPayloadResource) {
      machine.payloadInFile = true;
      machine.installer = installer;
      machine.payloadOffset = static_cast<uint64_t>(bytes.data() - file->Bytes().data());
      machine.payloadSize = bytes.size();
    } else {
      machine.resources.emplace(name, bytes);
    }
  }
  if (machine.resources.count(format::kSettingsResource) == 0) {
    throw NotAnInstaller(label + " is not a Tessel installer: it carries no settings package");
  }
  // The installer writes the uninstaller unpacked: its size in the report is that one's.
  const auto uninstaller = machine.resources.find(format::kUninstallerResource);
  if (uninstaller != machine.resources.end()) {
    std::optional<std::string> unpacked = format::GunzipBytes(uninstaller->second);
    if (!unpacked) throw NotAnInstaller(label + " carries a damaged uninstaller");
    machine.uninstaller = std::move(*unpacked);
    machine.carriesUninstaller = true;
  }
  return ReadShownIdentity(image.Resources()).record;
}

}  // namespace

void DryRunReport::FileList::Add(std::string_view path, uint64_t size) {
  if (paths_.size() % kSizeGroup == 0) groups_.push_back(sizes_.size());
  paths_.Add(path);
  AppendVarInt(sizes_, size);
}

DryRunReport::File DryRunReport::FileList::operator[](std::size_t index) const {
  const char* at = sizes_.data() + groups_[index / kSizeGroup];
  for (std::size_t before = index % kSizeGroup; before > 0; --before) ReadVarInt(at);
  return {paths_[index], ReadVarInt(at)};
}

DryRunReport DryRunInstaller(const std::filesystem::path& installer, int codePage,
                             const DryRunSetup& setup) {
  RequireSupportedCodePage(codePage);
  DryRunMachine machine;
  if (!setup.earlierInstaller.empty()) {
    LoadResources(setup.earlierInstaller, machine);
    const DryRunReport earlier = Walk(machine, codePage, true).Run();
    if (!earlier.Succeeded()) {
      throw Exception("The earlier installer " + PathToUtf8(setup.earlierInstaller) +
                      " does not install: " + earlier.errors.front());
    }
    machine.StartAnotherInstaller();
  }
  machine.heldNames = setup.filesInUse;
  std::optional<VersionRecord> versionRecord = LoadResources(installer, machine);
  DryRunReport report = Walk(machine, codePage).Run();
  report.versionRecord = std::move(versionRecord);
  return report;
}

DryRunReport DryRunPackages(std::string settings, std::string payload, int codePage) {
  RequireSupportedCodePage(codePage);
  DryRunMachine machine;
  machine.resources.emplace(format::kSettingsResource, std::move(settings));
  machine.resources.emplace(format::kPayloadResource, std::move(payload));
  machine.resources.emplace(format::kDefaultLicenceResource, "{\\rtf1\\ansi licence}");
  machine.uninstaller = "MZ stand-in uninstaller";
  machine.carriesUninstaller = true;
  return Walk(machine, codePage).Run();
}

}  // namespace tessel::pack
