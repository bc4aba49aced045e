// Thin wrappers, one per control kind: each names the Windows class its rows are created with
// (Class), turns its model's changes into the messages of that class, and owns the messages the
// class sends back: notifications, owner drawing, keys, painting and size. The drive selector
// has a unit of its own.
#pragma once

#include <string>

#include "wizard/win32/FolderControls.h"
#include "wizard/win32/NativeControl.h"

namespace tessel::win32 {

// Form1: the window itself, created by MainWindow; it shows and hides with the program.
class WindowControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void VisibleChanged(bool visible) override;
};

// Container, Panel3, Bottom: a window of our own class (kPanelClassName) painted in its colour,
// with an etched frame when beveled. Its children's notifications go on to the top window.
class PanelControl final : public NativeControl {
 public:
  PanelControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent);
  static WindowClass Class(const ControlDescription& row);
  // Registers the panel class of `instance`; false when the system refuses.
  static bool RegisterWindowClass(HINSTANCE instance);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc);
};

// Labels: STATIC; a single-line label is as wide as its text and follows it.
class LabelControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  static WindowClass Class(const ControlDescription& row);
  void TextChanged(const std::string& text) override;
  SIZE PlacedSize(int width, int height) const override;
};

// Button1, Button2: BUTTON; Next (IDOK) is the default button.
class ButtonControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  static WindowClass Class(const ControlDescription& row);
};

// JvDirectoryEdit1, Edit1: EDIT; what the user types goes to the model without an echo.
class EditControl final : public NativeControl {
 public:
  EditControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent);
  static WindowClass Class(const ControlDescription& row);
  void TextChanged(const std::string& text) override;
  void Notified(int code) override;

 private:
  TEdit& edit_;
  bool echoing_ = false;  // the text being set came from the model
};

// CheckBox1: BUTTON with BS_AUTOCHECKBOX.
class CheckBoxControl final : public NativeControl {
 public:
  CheckBoxControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent);
  static WindowClass Class(const ControlDescription& row);
  void CheckedChanged(bool checked) override;
  void Notified(int code) override;

 private:
  TCheckBox& checkBox_;
};

// Image1, Image2: STATIC with SS_BITMAP, showing the bitmap stretched to the control's size.
class PictureControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  ~PictureControl() override;
  static WindowClass Class(const ControlDescription& row);
  void PictureChanged(const std::string& bitmapFile) override;
  void DpiChanged() override { Render(); }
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
  static WindowClass Class(const ControlDescription& row);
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
  static WindowClass Class(const ControlDescription& row);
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
// A double click or Enter opens the selected entry's folder.
class FolderListControl final : public NativeControl {
 public:
  FolderListControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent);
  ~FolderListControl() override;
  static WindowClass Class(const ControlDescription& row);
  // WM_MEASUREITEM of a folder list: asked while the list is being created, before its wrapper
  // exists. False when `item` is no folder list's.
  static bool MeasureItem(const ControlHost& host, MEASUREITEMSTRUCT& item);
  void FolderChanged(const std::string& folder) override;
  void DpiChanged() override;
  void Notified(int code) override;
  bool DrawItem(const DRAWITEMSTRUCT& item) override;

 private:
  static LRESULT CALLBACK KeyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR data);
  void OpenSelectedEntry();

  DirectoryList entries_;
};

// JvFileListBox1: sorted LISTBOX of the Start-menu folder's sub-folders.
class StartMenuListControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  static WindowClass Class(const ControlDescription& row);
  void FolderChanged(const std::string& folder) override;
  void DpiChanged() override;
  void Notified(int code) override;
  // The text of entry `index`; empty for no entry.
  std::string EntryText(int index) const;
};

}  // namespace tessel::win32
