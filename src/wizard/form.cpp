/*
 * Models the installer window as plain objects: a constant table describes the controls, and the
 * form builds one object from each row. A setter stores the new value and then tells the bound
 * native control, if there is one, while input from the user is stored without that echo. The
 * form's entry points run their handlers through Dispatch, which turns a thrown failure into an
 * error box. The folder controls form a chain: a chosen drive moves the folder list, and each move
 * of the list rewrites the path box.
 */
#include "wizard/form.h"

#include <array>
#include <exception>
#include <string_view>

#include "xml/XXmlDom.h"

namespace tessel {

namespace {

constexpr ControlColour kFace = ControlColour::ButtonFace;
constexpr ControlColour kWhite = ControlColour::White;
constexpr int kFont = 11;

// The window and its controls as the designer placed them.
// name, kind, parent, place, text, visible, colour, font height, bold, word wrap, transparent,
// beveled, item height
// clang-format off
constexpr std::array<ControlDescription, 21> kForm1Controls = {{
    {"Form1", ControlKind::Window, nullptr, {0, 0, 502, 354}, "My Flash Application Installer", true, kFace, kFont, false, false, false, false, 0},
    {"Container", ControlKind::Panel, "Form1", {0, 0, 505, 313}, "", true, kWhite, kFont, false, false, false, false, 0},
    {"Label3", ControlKind::Label, "Container", {184, 16, 281, 48}, "My Flash Application Installer", true, kWhite, 19, true, true, true, false, 0},
    {"Label1", ControlKind::Label, "Container", {184, 80, 273, 184}, "Welcome. This installer will install My Flash Application Active Desktop Application. Please follow the instructions.", true, kWhite, kFont, false, true, true, false, 0},
    {"Image1", ControlKind::Picture, "Container", {-3, -1, 164, 314}, "", true, kWhite, kFont, false, false, false, false, 0},
    {"Label2", ControlKind::Label, "Container", {40, 88, 425, 121}, "Please review the location where My Flash Application should be installed.", false, kWhite, kFont, false, true, true, false, 0},
    {"Panel3", ControlKind::Panel, "Container", {-2, -2, 510, 57}, "", false, kFace, kFont, false, false, false, true, 0},
    {"Image2", ControlKind::Picture, "Panel3", {1, 2, 505, 57}, "", true, kFace, kFont, false, false, false, false, 0},
    {"Label4", ControlKind::Label, "Panel3", {30, 13, 110, 13}, "Licence Agreement", true, kFace, kFont, true, false, true, false, 0},
    {"Label5", ControlKind::Label, "Panel3", {48, 32, 306, 13}, "Please read the following important information before continuing.", true, kFace, kFont, false, false, true, false, 0},
    {"RichEdit1", ControlKind::RichEdit, "Container", {-720, 88, 441, 169}, "", false, kWhite, kFont, false, true, false, false, 0},
    {"CheckBox1", ControlKind::CheckBox, "Container", {283, 272, 197, 17}, "I Agree to the Terms and Conditions", false, kFace, kFont, false, false, false, false, 0},
    {"G32_ProgressBar1", ControlKind::ProgressBar, "Container", {40, 273, 425, 16}, "", false, kFace, kFont, false, false, false, false, 0},
    {"JvDirectoryEdit1", ControlKind::EditBox, "Container", {32, 88, 441, 21}, "JvDirectoryEdit1", false, kWhite, kFont, false, false, false, false, 0},
    {"DirectoryListBox1", ControlKind::FolderList, "Container", {32, 108, 441, 133}, "", false, kWhite, kFont, false, false, false, false, 16},
    {"JvDriveCombo1", ControlKind::DriveSelector, "Container", {32, 240, 441, 22}, "", false, kWhite, kFont, false, false, false, false, 16},
    {"Edit1", ControlKind::EditBox, "Container", {32, 88, 441, 21}, "JvDirectoryEdit1", false, kWhite, kFont, false, false, false, false, 0},
    {"JvFileListBox1", ControlKind::StartMenuList, "Container", {32, 108, 441, 154}, "", false, kWhite, kFont, false, false, false, false, 13},
    {"Bottom", ControlKind::Panel, "Form1", {-2, 315, 506, 54}, "", true, kFace, kFont, false, false, false, true, 0},
    {"Button2", ControlKind::Button, "Bottom", {336, 11, 75, 22}, "Cancel", true, kFace, kFont, false, false, false, false, 0},
    {"Button1", ControlKind::Button, "Bottom", {415, 11, 75, 22}, "Next", true, kFace, kFont, false, false, false, false, 0},
}};
// clang-format on

enum Row {
  // The enumerators count up from 0 and index kForm1Controls, so both must keep the same order. A
  // row added or moved in the table has to be added or moved here and in controls_ too, or an
  // object gets another control's description.
  kForm1Row,
  kContainerRow,
  kLabel3Row,
  kLabel1Row,
  kImage1Row,
  kLabel2Row,
  kPanel3Row,
  kImage2Row,
  kLabel4Row,
  kLabel5Row,
  kRichEdit1Row,
  kCheckBox1Row,
  kProgressBarRow,
  kDirectoryEditRow,
  kDirectoryListRow,
  kDriveComboRow,
  kEdit1Row,
  kFileListRow,
  kBottomRow,
  kButton2Row,
  kButton1Row
};

// A folder as the folder lists report it: "X:\" for a drive root, no trailing backslash else.
std::string FolderListPath(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  // A bare drive gets its backslash back: "C:\" is cut to "C:" by the loop and restored here,
  // while "C:\Games\" ends as "C:\Games". Empty input stays empty.
  if (path.size() == 2 && path[1] == ':') path += '\\';
  return path;
}

// The caller must have checked that four bytes follow `at`, since the string is indexed without a
// test. Bytes 28 00 00 00 (hex) give 40.
uint32_t ReadLittleEndian32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast to unsigned char comes first because plain char may be signed: 0x80 would widen to
    // 0xFFFFFF80 and set every higher bit of the value.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// A Windows bitmap file: the "BM" file header, an info header of a known size and pixel data
// that starts inside the file.
bool IsWindowsBitmapFile(const std::string& bytes) {
  constexpr std::size_t kFileHeaderSize = 14;
  constexpr std::size_t kSmallestInfoHeader = 12;
  // The reads below touch bytes 0 to 17, so the 26 bytes demanded here cover them, and empty or
  // short input is refused before any indexing.
  if (bytes.size() < kFileHeaderSize + kSmallestInfoHeader) return false;
  if (bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint32_t infoSize = ReadLittleEndian32(bytes, kFileHeaderSize);
  const bool knownInfoSize = infoSize == 12 || infoSize == 40 || infoSize == 52 || infoSize == 56 ||
                             infoSize == 108 || infoSize == 124;
  const uint32_t pixelOffset = ReadLittleEndian32(bytes, 10);
  // The info size must be a known one before it is added, which keeps the sum small. A 40-byte
  // info header needs a file of at least 54 bytes.
  return knownInfoSize && kFileHeaderSize + infoSize <= bytes.size() && pixelOffset <= bytes.size();
}

}  // namespace

std::span<const ControlDescription> Form1ControlTable() {
  return kForm1Controls;
}

// The description is kept by reference and must outlive the control, as the rows of the constant
// table do. Visibility, left edge, text and colour are copied because they change while the
// program runs. With no binding yet, setters only store; a later Bind does not send what was
// stored before it.
TControl::TControl(const ControlDescription& description)
    : description_(description),
      visible_(description.visible),
      left_(description.place.left),
      text_(description.text),
      colour_(description.colour) {}

// The binding hears this even when the value is unchanged, unlike SetPosition, which drops
// repeats. The member is set first, so the model is already up to date when the binding is told.
void TControl::SetVisible(bool visible) {
  visible_ = visible;
  if (binding_ != nullptr) binding_->VisibleChanged(visible);
}

void TControl::SetLeft(int left) {
  left_ = left;
  if (binding_ != nullptr) binding_->LeftChanged(left);
}

void TControl::SetText(const std::string& text) {
  text_ = text;
  if (binding_ != nullptr) binding_->TextChanged(text);
}

void TControl::SetColour(ControlColour colour) {
  colour_ = colour;
  if (binding_ != nullptr) binding_->ColourChanged(colour);
}

void TControl::Repaint() {
  if (binding_ != nullptr) binding_->Repaint();
}

void TControl::StoreTextWithoutEcho(const std::string& text) {
  text_ = text;
}

void TEdit::TypedByUser(const std::string& text) {
  StoreTextWithoutEcho(text);
}

void TCheckBox::SetChecked(bool checked) {
  checked_ = checked;
  if (binding_ != nullptr) binding_->CheckedChanged(checked);
}

void TImage::LoadPicture(const std::string& bitmapFile) {
  // Tested before anything is stored, so a refused file changes neither the model nor the native
  // control.
  if (!IsWindowsBitmapFile(bitmapFile)) throw Exception("Bitmap image is not valid");
  picture_ = bitmapFile;
  if (binding_ != nullptr) binding_->PictureChanged(picture_);
}

void TRichEdit::LoadContent(const std::string& bytes) {
  // Only these five opening bytes decide the format, and letter case counts. Shorter or empty
  // content is plain text.
  constexpr std::string_view kRtfStart = "{\\rtf";
  content_ = bytes;
  format_ = content_.starts_with(kRtfStart) ? RichTextFormat::Rtf : RichTextFormat::PlainText;
  if (binding_ != nullptr) binding_->RichTextChanged(content_, format_);
}

void TProgressBar::SetMaximum(int maximum) {
  maximum_ = maximum;
  if (binding_ != nullptr) binding_->ProgressMaximumChanged(maximum);
}

void TProgressBar::SetPosition(int position) {
  // Each position sent makes the native bar redraw at once, so repeats stop here. The bar starts
  // at 0, which means setting 0 on a fresh one sends nothing.
  if (position == position_) return;
  position_ = position;
  if (binding_ != nullptr) binding_->ProgressPositionChanged(position);
}

void TDirectoryListBox::SetDirectory(const std::string& folder) {
  std::string path = FolderListPath(folder);
  // Compared after the path is brought to its usual form, so "C:\Games\" is no move from
  // "C:\Games". The comparison is byte for byte: a different letter case does count as a move.
  if (path == directory_) return;
  MoveTo(path, true);
}

void TDirectoryListBox::SetDrive(const std::string& folderOfDrive) {
  // There is no test for an equal path here: choosing the drive already shown still runs OnChange,
  // which replaces whatever the user has typed in the path box.
  MoveTo(FolderListPath(folderOfDrive), true);
}

void TDirectoryListBox::OpenedByUser(const std::string& folder) {
  MoveTo(FolderListPath(folder), false);
}

void TDirectoryListBox::MoveTo(const std::string& folder, bool echo) {
  // Read before directory_ is overwritten, because Drive() takes its letter from that path. An
  // empty path gives '\0', so the first move counts as a change of drive.
  char previousDrive = Drive();
  directory_ = folder;
  if (echo && binding_ != nullptr) {
    // From "C:\Games" to "D:\" the binding hears the folder and then the drive; from "C:\Games" to
    // "C:\" it hears the folder only.
    binding_->FolderChanged(directory_);
    if (Drive() != previousDrive) binding_->DriveChanged(Drive());
  }
  // Raised last, since the handler reads the new path back through Directory(). An empty
  // std::function throws when called, hence the test.
  if (OnChange) OnChange();
}

void TFileListBox::SetDirectory(const std::string& folder) {
  directory_ = FolderListPath(folder);
  if (binding_ != nullptr) binding_->FolderChanged(directory_);
}

void TFileListBox::EntryClickedByUser(const std::string& entryText) {
  std::string folder = directory_;
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  fileName_ = folder + "\\" + entryText;
}

WizardState::WizardState()
    : SettingsDocument(MakeRef<TXmlDDocument>()), PayloadDocument(MakeRef<TXmlDDocument>()) {}

WizardState::~WizardState() = default;

// Platform and state are held by reference and must outlive the form.
TForm1::TForm1(Platform& platform, WizardState& state)
    : Form1(kForm1Controls[kForm1Row]),
      Container(kForm1Controls[kContainerRow]),
      Label3(kForm1Controls[kLabel3Row]),
      Label1(kForm1Controls[kLabel1Row]),
      Image1(kForm1Controls[kImage1Row]),
      Label2(kForm1Controls[kLabel2Row]),
      Panel3(kForm1Controls[kPanel3Row]),
      Image2(kForm1Controls[kImage2Row]),
      Label4(kForm1Controls[kLabel4Row]),
      Label5(kForm1Controls[kLabel5Row]),
      RichEdit1(kForm1Controls[kRichEdit1Row]),
      CheckBox1(kForm1Controls[kCheckBox1Row]),
      G32_ProgressBar1(kForm1Controls[kProgressBarRow]),
      JvDirectoryEdit1(kForm1Controls[kDirectoryEditRow]),
      DirectoryListBox1(kForm1Controls[kDirectoryListRow]),
      JvDriveCombo1(kForm1Controls[kDriveComboRow]),
      Edit1(kForm1Controls[kEdit1Row]),
      JvFileListBox1(kForm1Controls[kFileListRow]),
      Bottom(kForm1Controls[kBottomRow]),
      Button2(kForm1Controls[kButton2Row]),
      Button1(kForm1Controls[kButton1Row]),
      platform_(platform),
      state_(state) {
  // Has to follow the table's order, because a front end pairs entry i with row i. The pointers
  // lead to members of this very object, which is sound because the form can be neither copied nor
  // moved.
  controls_ = {&Form1,         &Container, &Label3,           &Label1,           &Image1,
               &Label2,        &Panel3,    &Image2,           &Label4,           &Label5,
               &RichEdit1,     &CheckBox1, &G32_ProgressBar1, &JvDirectoryEdit1, &DirectoryListBox1,
               &JvDriveCombo1, &Edit1,     &JvFileListBox1,   &Bottom,           &Button2,
               &Button1};
  // Connected during construction, so moves made by start-up code reach the path box as well. The
  // captured pointer lives as long as the list box, which is a member of the form.
  DirectoryListBox1.OnChange = [this] { DirectoryListBox1Change(); };
}

TForm1::~TForm1() = default;

void TForm1::Dispatch(const std::function<void()>& handler) {
  // Exception is caught first because it brings its own code page; the other failures are shown as
  // Ansi. The caption is read when the failure happens, so a title changed by then is the one
  // shown. What the handler did before it threw is not undone.
  try {
    handler();
  } catch (const Exception& failure) {
    platform_.ShowErrorBox(failure.Message(), failure.CodePage(), state_.ApplicationTitle);
  } catch (const std::exception& failure) {
    platform_.ShowErrorBox(failure.what(), MessageCodePage::Ansi, state_.ApplicationTitle);
  } catch (...) {
    platform_.ShowErrorBox("Unexpected failure.", MessageCodePage::Ansi, state_.ApplicationTitle);
  }
}

void TForm1::Start() {
  // Sent before FormCreate, so the application already has a title if start-up fails and shows an
  // error box.
  platform_.ApplicationTitleChanged(state_.ApplicationTitle);
  Dispatch([this] { FormCreate(); });
}

void TForm1::NextClicked() {
  // A click handled while the run or the Finish launch pumps messages would otherwise start a
  // second run or a second launch inside the first.
  if (installing_ || launching_) return;
  Dispatch([this] { Button1Click(); });
}

void TForm1::CancelClicked() {
  if (!CanClose()) return;
  Dispatch([this] { Button2Click(); });
}

bool TForm1::CanClose() const {
  // Only the installation blocks closing. During the Finish launch Cancel and Close still work,
  // although NextClicked ignores clicks then.
  return !installing_;
}

void TForm1::CloseRequested() {
  if (!CanClose()) return;
  Dispatch([this] { platform_.TerminateApplication(); });
}

void TForm1::FolderOpened(const std::string& folder) {
  // The list box raises OnChange itself, so no handler is called here. Capturing by reference is
  // enough because Dispatch runs the lambda before it returns.
  Dispatch([this, &folder] { DirectoryListBox1.OpenedByUser(folder); });
}

void TForm1::DriveChosen(char drive) {
  Dispatch([this, drive] {
    // Stored first, because the handler reads the drive back from the selector. The selector has
    // no change event of its own, so the handler is called by hand.
    JvDriveCombo1.ChosenByUser(drive);
    JvDriveCombo1Change();
  });
}

void TForm1::StartMenuEntryClicked(const std::string& entryText) {
  Dispatch([this, &entryText] {
    // Comes first so that FileName() already names the clicked entry when the click handler runs.
    JvFileListBox1.EntryClickedByUser(entryText);
    JvFileListBox1Click();
  });
}

void TForm1::Button2Click() {
  platform_.TerminateApplication();
}

void TForm1::DirectoryListBox1Change() {
  // SetText, not TypedByUser, since the native edit box does not show this path yet.
  JvDirectoryEdit1.SetText(DirectoryListBox1.Directory());
}

void TForm1::JvDriveCombo1Change() {
  // Opens the folder that is current on the chosen drive, which need not be its root. SetDrive
  // then raises OnChange, and that updates the path box.
  DirectoryListBox1.SetDrive(platform_.DriveCurrentFolder(JvDriveCombo1.Drive()));
}

}  // namespace tessel
