// Thin wrappers of the control kinds that show more than a text: each turns its model's changes
// into the messages of its Windows class. The drive selector has a unit of its own.
#pragma once

#include <string>

#include "wizard/win32/FolderControls.h"
#include "wizard/win32/NativeControl.h"

namespace tessel::win32 {

// CheckBox1: BUTTON with BS_AUTOCHECKBOX.
class CheckBoxControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void CheckedChanged(bool checked) override;
};

// Image1, Image2: STATIC with SS_BITMAP, showing the bitmap stretched to the control's size.
class PictureControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  ~PictureControl() override;
  void PictureChanged(const std::string& bitmapFile) override;
  // Shows the picture at the control's current size; keeps the shown one when GDI fails.
  void Render();
  HBITMAP Bitmap() const { return bitmap_; }

 private:
  std::string picture_;  // bitmap file bytes
  HBITMAP bitmap_ = nullptr;
};

// RichEdit1: the licence, read-only (selectable and scrollable, keyboard included).
class RichEditControl final : public NativeControl {
 public:
  RichEditControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent);
  void RichTextChanged(const std::string& content, RichTextFormat format) override;
  // The class of the newest rich edit the system has (after Msftedit.dll or Riched20.dll).
  static const char* ClassName();
};

// G32_ProgressBar1: empty for a position of 0 or less, full at or above the maximum. A new
// position reaches the native bar only when it changes the filled width, so a run of many files
// repaints a few hundred times at most; the window paints it the next time it takes messages.
class ProgressBarControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void ProgressMaximumChanged(int maximum) override;
  void ProgressPositionChanged(int position) override;

 private:
  void ShowProgress(int position);
  int FilledWidth(int position) const;
  int maximum_ = 5;
  int position_ = 0;
  int filledWidth_ = -1;  // as last shown; -1 before the first time
};

// DirectoryListBox1: LISTBOX drawn by its owner, the current folder's ancestors and sub-folders.
class FolderListControl final : public NativeControl {
 public:
  FolderListControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent);
  void FolderChanged(const std::string& folder) override;
  void DpiChanged() override;
  DirectoryList& Entries() { return entries_; }

 private:
  DirectoryList entries_;
};

// JvFileListBox1: sorted LISTBOX of the Start-menu folder's sub-folders.
class StartMenuListControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void FolderChanged(const std::string& folder) override;
  void DpiChanged() override;
  // The text of entry `index`; empty for no entry.
  std::string EntryText(int index) const;
};

}  // namespace tessel::win32
