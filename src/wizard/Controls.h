// The model objects that stand for the window's controls: plain objects with the properties the
// wizard reads and sets, each telling its native control (ControlBinding) about every change it
// makes. Input the native control already shows comes in through the *ByUser methods, which
// store it without echoing it back.
#pragma once

#include <functional>
#include <string>

#include "wizard/Form1Controls.h"

namespace tessel {

enum class RichTextFormat { Rtf, PlainText };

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
  // The user typed: the native control already shows `text`. With `lostCharacters`, the control
  // holds characters that the ANSI code page lacks, which `text` holds replaced.
  void TypedByUser(const std::string& text, bool lostCharacters = false);
  // Text set by the program holds only what the code page holds.
  void SetText(const std::string& text);
  // True while the text holds replacements of characters the user typed.
  bool LostCharacters() const { return lostCharacters_; }

 private:
  bool lostCharacters_ = false;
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
  // Throws Exception when `bitmapFile` is not a valid Windows bitmap file (CheckBitmapFile); the
  // picture stays.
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

}  // namespace tessel
