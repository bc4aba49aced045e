// The child-window IDs and window classes of the installer window, for the Win32 front end and
// the tools that drive the real window (test driver). The IDs come from the control table
// (wizard/Form1Controls.h): kIdButton1, kIdLabel3, ... one per row. Plain constants, no windows.h.
//
// Each control is a real child window of the parent its row names; GetDlgItem finds direct
// children only, so walk the parent chain (ControlPath) from the window down.
//
// Window classes: labels and pictures STATIC, edit boxes EDIT, check box and buttons BUTTON,
// RichEdit1 RICHEDIT50W (or RichEdit20A), G32_ProgressBar1 msctls_progress32,
// DirectoryListBox1 and JvFileListBox1 LISTBOX, JvDriveCombo1 ComboBoxEx32, panels
// kPanelClassName, the window kForm1ClassName.
#pragma once

#include <string_view>
#include <vector>

#include "wizard/Form1Controls.h"

namespace tessel::win32 {

inline constexpr char kForm1ClassName[] = "TesselForm1";
inline constexpr char kPanelClassName[] = "TesselPanel";

#define TESSEL_FORM1_ID(name, Class, kind, parent, id, ...) inline constexpr int kId##name = id;
TESSEL_FORM1_CONTROLS(TESSEL_FORM1_ID)
#undef TESSEL_FORM1_ID

// The rows from the window's first child down to `name`'s row, each the parent of the next;
// empty when no control has that designer name or it is the window itself.
inline std::vector<const ControlDescription*> ControlPath(std::string_view name) {
  std::vector<const ControlDescription*> path;
  for (const ControlDescription* row = FindForm1Control(name);
       row != nullptr && row->parent != nullptr; row = FindForm1Control(row->parent)) {
    path.insert(path.begin(), row);
  }
  return path;
}

}  // namespace tessel::win32
