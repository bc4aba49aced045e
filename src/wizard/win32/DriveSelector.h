// JvDriveCombo1: a ComboBoxEx of the fixed, network and CD drives with their small icons; it
// tells the window which drive the user chose.
//
// Its inner combo box is drawn by the ComboBoxEx and holds no strings: each item's data is a
// pointer to the ComboBoxEx's own record of the item. Asked for its text (WM_GETTEXT, as screen
// readers and test drivers do), the inner box hands out the bytes of that pointer as if they were
// characters, and the ComboBoxEx answers from no text of its own. This wrapper answers both
// windows' text questions itself, with the text of the drive the selector shows.
#pragma once

#include <string>

#include "wizard/win32/NativeControl.h"

namespace tessel::win32 {

class DriveSelector final : public NativeControl {
 public:
  DriveSelector(ControlHost& host, TControl& model, HWND handle, NativeControl* parent);
  ~DriveSelector() override;
  static WindowClass Class(const ControlDescription& row);
  void Notified(int code) override;
  // As high as the open list, below the box.
  SIZE PlacedSize(int width, int height) const override;

  // The drive of the selected item; '\0' when none is selected.
  char SelectedDrive() const;
  // The text of the selected item, as the selector shows it.
  std::string SelectedText() const;

 private:
  static LRESULT CALLBACK TextProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR data);
  LRESULT AnswerText(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;

  TDriveCombo& driveCombo_;
  HWND inner_ = nullptr;
};

}  // namespace tessel::win32
