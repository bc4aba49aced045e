// Fixed child-window IDs and the window class of the installer window, shared by the Win32 front
// end and the tools that drive the real window (test driver). Plain constants, no windows.h.
//
// Window tree (each control is a real child window of the parent named here):
//   Form1 (class kForm1ClassName)
//     Container (kIdContainer)     Label3 Label1 Image1 Label2 Panel3 RichEdit1 CheckBox1
//                                  G32_ProgressBar1 JvDirectoryEdit1 DirectoryListBox1
//                                  JvDriveCombo1 Edit1 JvFileListBox1
//       Panel3 (kIdPanel3)         Image2 Label4 Label5
//     Bottom (kIdBottom)           Button2 Button1
// GetDlgItem finds direct children only: walk the tree (or use FindControl's parent chain).
//
// Window classes: labels and pictures STATIC, edit boxes EDIT, check box and buttons BUTTON,
// RichEdit1 RICHEDIT50W (or RichEdit20A), G32_ProgressBar1 msctls_progress32,
// DirectoryListBox1 and JvFileListBox1 LISTBOX, JvDriveCombo1 ComboBoxEx32, panels
// kPanelClassName.
#pragma once

#include <string_view>

namespace tessel::win32 {

inline constexpr char kForm1ClassName[] = "TesselForm1";
inline constexpr char kPanelClassName[] = "TesselPanel";

// Next and Cancel carry the dialog IDs IDOK and IDCANCEL, so that Enter and Esc reach them.
inline constexpr int kIdButton1 = 1;
inline constexpr int kIdButton2 = 2;

inline constexpr int kIdContainer = 1000;
inline constexpr int kIdLabel3 = 1001;
inline constexpr int kIdLabel1 = 1002;
inline constexpr int kIdImage1 = 1003;
inline constexpr int kIdLabel2 = 1004;
inline constexpr int kIdPanel3 = 1005;
inline constexpr int kIdImage2 = 1006;
inline constexpr int kIdLabel4 = 1007;
inline constexpr int kIdLabel5 = 1008;
inline constexpr int kIdRichEdit1 = 1009;
inline constexpr int kIdCheckBox1 = 1010;
inline constexpr int kIdG32_ProgressBar1 = 1011;
inline constexpr int kIdJvDirectoryEdit1 = 1012;
inline constexpr int kIdDirectoryListBox1 = 1013;
inline constexpr int kIdJvDriveCombo1 = 1014;
inline constexpr int kIdEdit1 = 1015;
inline constexpr int kIdJvFileListBox1 = 1016;
inline constexpr int kIdBottom = 1017;

struct ControlId {
  const char* name;    // designer name
  int id;              // child-window ID
  const char* parent;  // designer name of the parent window
};

// Every child control, each parent before its children.
inline constexpr ControlId kControlIds[] = {
    {"Container", kIdContainer, "Form1"},
    {"Label3", kIdLabel3, "Container"},
    {"Label1", kIdLabel1, "Container"},
    {"Image1", kIdImage1, "Container"},
    {"Label2", kIdLabel2, "Container"},
    {"Panel3", kIdPanel3, "Container"},
    {"Image2", kIdImage2, "Panel3"},
    {"Label4", kIdLabel4, "Panel3"},
    {"Label5", kIdLabel5, "Panel3"},
    {"RichEdit1", kIdRichEdit1, "Container"},
    {"CheckBox1", kIdCheckBox1, "Container"},
    {"G32_ProgressBar1", kIdG32_ProgressBar1, "Container"},
    {"JvDirectoryEdit1", kIdJvDirectoryEdit1, "Container"},
    {"DirectoryListBox1", kIdDirectoryListBox1, "Container"},
    {"JvDriveCombo1", kIdJvDriveCombo1, "Container"},
    {"Edit1", kIdEdit1, "Container"},
    {"JvFileListBox1", kIdJvFileListBox1, "Container"},
    {"Bottom", kIdBottom, "Form1"},
    {"Button2", kIdButton2, "Bottom"},
    {"Button1", kIdButton1, "Bottom"},
};

// The row of `name`, or nullptr when no control has that designer name.
constexpr const ControlId* FindControl(std::string_view name) {
  for (const ControlId& control : kControlIds) {
    if (name == control.name) return &control;
  }
  return nullptr;
}

}  // namespace tessel::win32
