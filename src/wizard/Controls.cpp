/*
 * Keeps the state of the window's controls and passes changes made by the program on to the native
 * control, if one is bound. Setters store the new value first and notify second, so a binding that
 * reads its model object back sees the new state. User input is stored without that notification.
 * Both folder lists bring paths to one form before they store them.
 */
#include "wizard/Controls.h"

#include <string_view>

#include "base/Exception.h"
#include "wizard/BitmapFile.h"

namespace tessel {

namespace {

// A folder as the folder lists report it: "X:\" for a drive root, no trailing backslash else.
std::string FolderListPath(const std::string& folder) {
  // Stripping comes first and the root's backslash is put back after: "C:\" becomes "C:" and then
  // "C:\" again, while "C:\Prod\" becomes "C:\Prod".
  std::string path = folder;
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  if (path.size() == 2 && path[1] == ':') path += '\\';
  return path;
}

}  // namespace

// The description is kept by reference, so it must outlive the control.
TControl::TControl(const ControlDescription& description)
    : description_(description),
      visible_(description.visible),
      left_(description.place.left),
      text_(description.text),
      colour_(description.colour) {}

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

void TEdit::TypedByUser(const std::string& text, bool lostCharacters) {
  StoreTextWithoutEcho(text);
  lostCharacters_ = lostCharacters;
}

void TEdit::SetText(const std::string& text) {
  lostCharacters_ = false;
  TControl::SetText(text);
}

void TCheckBox::SetChecked(bool checked) {
  checked_ = checked;
  if (binding_ != nullptr) binding_->CheckedChanged(checked);
}

void TImage::LoadPicture(const std::string& bitmapFile) {
  // The check comes before the assignment, so a refused file leaves both the picture and the
  // native control as they were.
  if (!CheckBitmapFile(bitmapFile)) throw Exception("Bitmap image is not valid");
  picture_ = bitmapFile;
  if (binding_ != nullptr) binding_->PictureChanged(picture_);
}

void TRichEdit::LoadContent(const std::string& bytes) {
  constexpr std::string_view kRtfStart = "{\\rtf";
  content_ = bytes;
  // The test is on the first five bytes exactly; even a blank before them makes the content plain
  // text.
  format_ = content_.starts_with(kRtfStart) ? RichTextFormat::Rtf : RichTextFormat::PlainText;
  if (binding_ != nullptr) binding_->RichTextChanged(content_, format_);
}

void TProgressBar::SetMaximum(int maximum) {
  maximum_ = maximum;
  if (binding_ != nullptr) binding_->ProgressMaximumChanged(maximum);
}

void TProgressBar::SetPosition(int position) {
  if (position == position_) return;
  position_ = position;
  if (binding_ != nullptr) binding_->ProgressPositionChanged(position);
}

// Paths are compared after normalising, so "C:\Prod\" does not count as a move away from
// "C:\Prod".
void TDirectoryListBox::SetDirectory(const std::string& folder) {
  std::string path = FolderListPath(folder);
  if (path == directory_) return;
  MoveTo(path, true);
}

void TDirectoryListBox::SetDrive(const std::string& folderOfDrive) {
  MoveTo(FolderListPath(folderOfDrive), true);
}

void TDirectoryListBox::OpenedByUser(const std::string& folder) {
  MoveTo(FolderListPath(folder), false);
}

void TDirectoryListBox::MoveTo(const std::string& folder, bool echo) {
  // Drive() is derived from directory_, so the old letter must be read before the assignment.
  // OnChange runs last, when the model and the native control already agree on the new folder.
  char previousDrive = Drive();
  directory_ = folder;
  if (echo && binding_ != nullptr) {
    binding_->FolderChanged(directory_);
    if (Drive() != previousDrive) binding_->DriveChanged(Drive());
  }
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

}  // namespace tessel
