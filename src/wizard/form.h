// The installer window `Form1` as a model: its controls as plain objects with the properties the
// wizard reads and sets, the program-wide wizard state, and the handlers that hold the wizard's
// logic (start-up, the Next/Finish step engine, the installation run, the folder controls).
//
// Contract with a front end (the whole interface between this model and a native window):
//  1. Create a Platform, a WizardState and a TForm1 over them. Form1ControlTable() lists every
//     control (the window first, then parents before children) with its place at 96 DPI,
//     built-in text, font, colour and first visibility; TForm1::Controls() gives the model
//     object of each row in the same order. Create the native controls from it.
//  2. Bind each native control to its model object with TControl::Bind. From then on the model
//     tells the binding about every change it makes (visible, text, left, checked, colour,
//     picture, rich text, progress maximum and position, folder, drive, repaint). A binding
//     must not throw and must not call back into the form.
//  3. Call Start() once (runs FormCreate), show the window and run the message loop.
//  4. Push user actions in through the entry points below, never by calling the handlers:
//     they run every handler through one dispatcher that catches every failure and shows it in
//     the error box (message, code page, application title as caption). Input that only changes
//     a control is stored without being echoed back to the binding and runs no handler:
//     TEdit::TypedByUser (JvDirectoryEdit1, Edit1) and TCheckBox::ClickedByUser (CheckBox1).
//  5. Ask CanClose() before closing the window on a user request and call CloseRequested()
//     instead of closing it directly; the model terminates the application through the
//     Platform when the window may close.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "wizard/Platform.h"
#include "xml/XUtils.h"

namespace tessel {

class TXmlDDocument;
class TXmlDNode;
class InstallJournal;
struct PayloadEntry;

enum class ControlKind {
  Window,
  Panel,
  Label,
  Picture,
  RichEdit,
  CheckBox,
  ProgressBar,
  EditBox,
  FolderList,     // DirectoryListBox1: the current folder's path, opened by double-click/Enter
  DriveSelector,  // JvDriveCombo1: fixed, network and CD drives with small icons
  StartMenuList,  // JvFileListBox1: " " + display name of each visible sub-folder, sorted
  Button
};

enum class ControlColour { ButtonFace, White };

enum class RichTextFormat { Rtf, PlainText };

struct ControlPlace {
  int left;
  int top;
  int width;
  int height;
};

// One row of the window's control table. Places are relative to the parent, in pixels at 96 DPI.
struct ControlDescription {
  const char* name;  // designer name, e.g. "Button1"
  ControlKind kind;
  const char* parent;  // designer name of the parent; nullptr for the window itself
  ControlPlace place;
  const char* text;  // built-in text or caption; "" when none
  bool visible;      // when the window first shows
  ControlColour colour;
  int fontHeight;  // pixels at 96 DPI, face kWindowFontName
  bool bold;
  bool wordWrap;
  bool transparent;
  bool beveled;    // panels: raised inner and lowered outer bevel
  int itemHeight;  // lists and selectors; 0 for the others
};

inline constexpr char kWindowFontName[] = "MS Sans Serif";
inline constexpr char kInitialApplicationTitle[] = "Brenlow Glintwick Active Desktop Installer";

// Every control of Form1, the window first, each parent before its children.
std::span<const ControlDescription> Form1ControlTable();

// What a native control hears from its model object. Every method has an empty default so that
// a binding overrides only what its kind of control shows.
class ControlBinding {
 public:
  virtual ~ControlBinding() = default;
  virtual void VisibleChanged(bool /*visible*/) {}
  virtual void TextChanged(const std::string& /*text*/) {}
  virtual void LeftChanged(int /*left*/) {}
  virtual void ColourChanged(ControlColour /*colour*/) {}
  virtual void Repaint() {}
  virtual void CheckedChanged(bool /*checked*/) {}
  // A Windows bitmap file's bytes (already checked to be one).
  virtual void PictureChanged(const std::string& /*bitmapFile*/) {}
  virtual void RichTextChanged(const std::string& /*content*/, RichTextFormat /*format*/) {}
  // Maximum: no redraw needed at once. Position: redraw at once (only sent on a change).
  virtual void ProgressMaximumChanged(int /*maximum*/) {}
  virtual void ProgressPositionChanged(int /*position*/) {}
  // Folder lists: the folder shown. DirectoryListBox1 also reports its drive letter.
  virtual void FolderChanged(const std::string& /*folder*/) {}
  virtual void DriveChanged(char /*drive*/) {}
};

class TControl {
 public:
  explicit TControl(const ControlDescription& description);
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const ControlDescription& Description() const { return description_; }
  void Bind(ControlBinding* binding) { binding_ = binding; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  int Left() const { return left_; }
  void SetLeft(int left);

  // Caption of the window, labels, buttons and the check box; text of the edit boxes.
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);

  ControlColour Colour() const { return colour_; }
  void SetColour(ControlColour colour);

  void Repaint();

 protected:
  // Input the native control already shows: stored, not sent back to it.
  void StoreTextWithoutEcho(const std::string& text);

  ControlBinding* binding_ = nullptr;

 private:
  const ControlDescription& description_;
  bool visible_;
  int left_;
  std::string text_;
  ControlColour colour_;
};

class TEdit : public TControl {
 public:
  using TControl::TControl;
  // The user typed: the native control already shows `text`.
  void TypedByUser(const std::string& text);
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  // The user ticked or cleared the box: the native control already shows it.
  void ClickedByUser(bool checked) { checked_ = checked; }

 private:
  bool checked_ = false;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  // Empty until a picture replaces the built-in artwork of the front end.
  const std::string& Picture() const { return picture_; }
  // Throws Exception when `bitmapFile` is not a Windows bitmap file; the picture stays.
  void LoadPicture(const std::string& bitmapFile);

 private:
  std::string picture_;
};

class TRichEdit : public TControl {
 public:
  using TControl::TControl;
  const std::string& Content() const { return content_; }
  RichTextFormat Format() const { return format_; }
  // Rich text when the bytes open an RTF document, plain text otherwise.
  void LoadContent(const std::string& bytes);

 private:
  std::string content_;
  RichTextFormat format_ = RichTextFormat::PlainText;
};

class TProgressBar : public TControl {
 public:
  using TControl::TControl;
  int Maximum() const { return maximum_; }
  int Position() const { return position_; }
  void SetMaximum(int maximum);
  void SetPosition(int position);

 private:
  int maximum_ = 5;
  int position_ = 0;
};

// DirectoryListBox1: reports its current folder as a full path, "X:\" for a drive root and no
// trailing backslash otherwise.
class TDirectoryListBox : public TControl {
 public:
  using TControl::TControl;
  const std::string& Directory() const { return directory_; }
  char Drive() const { return directory_.empty() ? '\0' : directory_[0]; }
  // Moves to `folder`; raises OnChange when the current folder changed.
  void SetDirectory(const std::string& folder);
  // Moves to `folder` (the chosen drive's current folder) and always raises OnChange.
  void SetDrive(const std::string& folderOfDrive);
  // The user opened `folder` in the native list: stored without echo, raises OnChange.
  void OpenedByUser(const std::string& folder);

  std::function<void()> OnChange;

 private:
  void MoveTo(const std::string& folder, bool echo);
  std::string directory_;
};

class TDriveCombo : public TControl {
 public:
  using TControl::TControl;
  char Drive() const { return drive_; }
  void ChosenByUser(char drive) { drive_ = drive; }

 private:
  char drive_ = '\0';
};

// JvFileListBox1: lists the sub-folders of its folder; its entries are a blank followed by the
// folder's display name.
class TFileListBox : public TControl {
 public:
  using TControl::TControl;
  // Full path without trailing backslash (a root keeps "X:\").
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& folder);
  // The list's file path of the entry the user clicked: the folder and the entry's text joined
  // with a backslash.
  const std::string& FileName() const { return fileName_; }
  void EntryClickedByUser(const std::string& entryText);

 private:
  std::string directory_;
  std::string fileName_;
};

// The settings package's texts, named after its attributes; empty until start-up fills them.
struct TInstallerSettings {
  std::string installfolder;
  std::string title;
  std::string folderscreen;
  std::string installationscreen;
  std::string finishedscreen;
  std::string welcomescreen;
  std::string launch;
};

// Wizard pages, the values of InstallerStep.
enum WizardPage : int32_t {
  kWelcomePage = 0,
  kLicencePage = 1,
  kDestinationPage = 2,
  kStartMenuPage = 3,
  kInstallationPage = 4,
  kFinishPage = 5
};

// State of the whole program, kept beside the window: one object per program run (tests make a
// fresh one each).
struct WizardState {
  WizardState();
  ~WizardState();
  WizardState(const WizardState&) = delete;
  WizardState& operator=(const WizardState&) = delete;

  int32_t InstallerStep = kWelcomePage;
  TInstallerSettings InstallerSettings;
  TRef<TXmlDDocument> SettingsDocument;
  TRef<TXmlDDocument> PayloadDocument;
  std::string ApplicationTitle = kInitialApplicationTitle;
};

class TForm1 {
 public:
  TForm1(Platform& platform, WizardState& state);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // ---- Front end entry points (see the contract above) ----
  void Start();           // FormCreate
  void NextClicked();     // Button1Click; ignored while a run or launch is going on
  void CancelClicked();   // Button2Click; ignored while the installation runs
  bool CanClose() const;  // false while the installation runs
  void CloseRequested();  // system menu Close, Alt+F4: terminates when CanClose()
  void FolderOpened(const std::string& folder);              // DirectoryListBox1
  void DriveChosen(char drive);                              // JvDriveCombo1
  void StartMenuEntryClicked(const std::string& entryText);  // JvFileListBox1
  // Runs `handler`; a failure shows the error box and the program carries on.
  void Dispatch(const std::function<void()>& handler);

  // Every control in the order of Form1ControlTable().
  const std::vector<TControl*>& Controls() const { return controls_; }

  // ---- Handlers: the wizard's logic ----
  void FormCreate();
  void Button1Click();
  void Button2Click();
  void DirectoryListBox1Change();
  void JvDriveCombo1Change();
  void JvFileListBox1Click();

  // ---- Controls, by designer name ----
  TControl Form1;  // the window; its text is the caption
  TControl Container;
  TControl Label3;
  TControl Label1;
  TImage Image1;
  TControl Label2;
  TControl Panel3;
  TImage Image2;
  TControl Label4;
  TControl Label5;
  TRichEdit RichEdit1;
  TCheckBox CheckBox1;
  TProgressBar G32_ProgressBar1;
  TEdit JvDirectoryEdit1;
  TDirectoryListBox DirectoryListBox1;
  TDriveCombo JvDriveCombo1;
  TEdit Edit1;
  TFileListBox JvFileListBox1;
  TControl Bottom;
  TControl Button2;
  TControl Button1;

 private:
  // Start-up steps
  void LoadPackages();
  void LoadPictureFromPackage(const TXmlDNode& installer, const char* element, TImage& image,
                              const std::string& scratchBase);
  void LoadLicence(const TXmlDNode& installer, const std::string& scratchBase);
  void ReadSettings();
  void ShowProductTexts();
  void SetApplicationTitle(const std::string& title);
  // Step engine
  void ShowLicencePage();
  void ShowDestinationPage();
  void ShowStartMenuPage();
  bool ConfirmOverwrite(const std::string& folder);
  void Finish();
  // Installation run
  void RunInstallation();
  void LoadPayloadPackage();
  void WriteInstallation(InstallJournal& journal, const std::vector<PayloadEntry>& files,
                         const std::string& programPath);
  void RegisterScreensaverIfAsked(const std::string& programPath);
  std::string DestinationFolder() const;
  std::string StartMenuFolder() const;

  Platform& platform_;
  WizardState& state_;
  std::vector<TControl*> controls_;
  bool installing_ = false;
  bool launching_ = false;
};

}  // namespace tessel
