// The settings package: loaded at start-up into SettingsDocument, with the banner, the side
// picture and the licence taken from it through scratch files, and the product texts read into
// InstallerSettings.
#include <memory>

#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "package/Base64.h"
#include "wizard/FileHelpers.h"
#include "wizard/Form1.h"
#include "wizard/PackageAccess.h"
#include "xml/XXmlDom.h"

namespace tessel {

namespace {

// Scratch names of the start-up: ~ex0.tmp, ~ex0.bmp, ~ex0.rtf (or ~ex01.tmp... when taken).
constexpr char kStartupScratchBase[] = "~ex0";

struct SettingsField {
  const char* attribute;
  std::string TInstallerSettings::*field;
};

// Read in this order; a missing one leaves it and every later field empty.
constexpr SettingsField kSettingsFields[] = {
    {format::kInstallFolderAttribute, &TInstallerSettings::installfolder},
    {format::kTitleAttribute, &TInstallerSettings::title},
    {format::kFolderScreenAttribute, &TInstallerSettings::folderscreen},
    {format::kInstallationScreenAttribute, &TInstallerSettings::installationscreen},
    {format::kFinishedScreenAttribute, &TInstallerSettings::finishedscreen},
    {format::kWelcomeScreenAttribute, &TInstallerSettings::welcomescreen},
    {format::kLaunchAttribute, &TInstallerSettings::launch},
};

// The install folder names the default folders and the desktop shortcut: anything but one plain
// file name would put them outside their folders. (The title is shown as it is; the Start-menu
// shortcut gets a safe form of it.)
void RequirePlainFileName(const std::string& value, const char* attribute, const char* names) {
  const std::string problem = format::FileNameProblem(value);
  if (problem.empty()) return;
  throw Exception("The settings package's " + std::string(attribute) + " \"" + value + "\" names " +
                  names + ", so it must be a plain file name, but " + problem +
                  ". Nothing can be installed.");
}

void LoadDocumentFromFile(Platform& platform, TXmlDDocument& document, const std::string& path) {
  std::unique_ptr<Stream> stream = platform.OpenFileRead(path);
  document.LoadFromStream(*stream);
}

}  // namespace

void TForm1::LoadPackages() {
  const std::string scratchBase = platform_.FolderPath(KnownFolder::TempPath) + kStartupScratchBase;
  {
    ScratchFile scratch(platform_, FirstFreeFileName(platform_, scratchBase, "tmp"));
    WriteWholeFile(platform_, scratch.Path(), platform_.ReadResource(format::kSettingsResource));
    state_.SettingsDocument = MakeRef<TXmlDDocument>();
    state_.PayloadDocument = MakeRef<TXmlDDocument>();
    LoadDocumentFromFile(platform_, *state_.SettingsDocument, scratch.Path());
  }
  RequireWholeDocument(*state_.SettingsDocument, kSettingsPackage);
  const TXmlDNode* installer =
      RequireChild(*RequireDocumentElement(*state_.SettingsDocument, kSettingsPackage),
                   format::kInstallerElement, kSettingsPackage);
  LoadPictureFromPackage(*installer, format::kBannerElement, Image2, scratchBase);
  LoadPictureFromPackage(*installer, format::kSidePictureElement, Image1, scratchBase);
  LoadLicence(*installer, scratchBase);
}

// The picture goes through a scratch file, as a picture file of its own would; empty data
// keeps the built-in one.
void TForm1::LoadPictureFromPackage(const TXmlDNode& installer, const char* element, TImage& image,
                                    const std::string& scratchBase) {
  const std::string text = RequireChild(installer, element, kSettingsPackage)->GetText();
  ScratchFile scratch(platform_, FirstFreeFileName(platform_, scratchBase, "bmp"));
  WriteWholeFile(platform_, scratch.Path(), DecodeBase64Text(text));
  const std::string picture = ReadWholeFile(platform_, scratch.Path());
  if (!picture.empty()) image.LoadPicture(picture);
}

void TForm1::LoadLicence(const TXmlDNode& installer, const std::string& scratchBase) {
  const std::string text =
      RequireChild(installer, format::kLicenceElement, kSettingsPackage)->GetText();
  ScratchFile scratch(platform_, FirstFreeFileName(platform_, scratchBase, "rtf"));
  WriteWholeFile(platform_, scratch.Path(), DecodeBase64Text(text));
  RichEdit1.LoadContent(platform_.ReadResource(format::kDefaultLicenceResource));
  const std::string licence = ReadWholeFile(platform_, scratch.Path());
  if (!licence.empty()) RichEdit1.LoadContent(licence);
}

void TForm1::ReadSettings() {
  const TXmlDNode* installer =
      RequireChild(*RequireDocumentElement(*state_.SettingsDocument, kSettingsPackage),
                   format::kInstallerElement, kSettingsPackage);
  for (const SettingsField& setting : kSettingsFields) {
    state_.InstallerSettings.*setting.field = RequireAttributeText(*installer, setting.attribute);
  }
  RequirePlainFileName(state_.InstallerSettings.installfolder, format::kInstallFolderAttribute,
                       "the install folder and the desktop shortcut");
  SetApplicationTitle(state_.InstallerSettings.title);
}

void TForm1::ShowProductTexts() {
  const TInstallerSettings& settings = state_.InstallerSettings;
  Form1.SetText(settings.title);
  Label1.SetText(settings.welcomescreen);
  Label2.SetText(settings.folderscreen);
  Label3.SetText(settings.title);
}

void TForm1::SetApplicationTitle(const std::string& title) {
  state_.ApplicationTitle = title;
  platform_.ApplicationTitleChanged(title);
}

}  // namespace tessel
