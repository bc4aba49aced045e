// Every control of the installer window Form1, described once. One row of
// TESSEL_FORM1_CONTROLS says what a control is: its designer name, the model class that stands for
// it, its kind, its parent, its fixed child-window ID, its stacking rank among its siblings, its
// place at 96 DPI, whether it shows when the window first opens, its colour, font and look, its
// built-in text and its role in words. The model's members (TForm1), the Win32 creation and
// z-order, and the IDs that outside tools drive the window by all come from these rows.
//
// Adding a control: one row here (parents before children), plus the code that uses it.
// Plain constants only, no windows.h: the test driver includes this too.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tessel {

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

struct ControlPlace {
  int left;
  int top;
  int width;
  int height;
};

// How a control's text and frame look; combined with |.
enum ControlLook : unsigned {
  kPlainLook = 0,
  kBold = 1,
  kWordWrap = 2,
  kTransparent = 4,  // labels: the parent's colour (or the banner) shows behind the text
  kBeveled = 8,      // panels: an etched frame
};

// One row of the window's control table. Places are relative to the parent, in pixels at 96 DPI.
struct ControlDescription {
  const char* name;  // designer name, e.g. "Button1"
  ControlKind kind;
  const char* parent;  // designer name of the parent; nullptr for the window itself
  int id;              // child-window ID; 0 for the window
  int stack;           // rank among its siblings from the top of the z-order (also the Tab order)
  ControlPlace place;
  const char* text;  // built-in text or caption; "" when none
  bool visible;      // when the window first shows
  ControlColour colour;
  int fontHeight;  // pixels at 96 DPI, face kWindowFontName
  bool bold;
  bool wordWrap;
  bool transparent;
  bool beveled;
  int itemHeight;    // lists and selectors; 0 for the others
  const char* role;  // what the control is for, in words
};

inline constexpr char kWindowFontName[] = "MS Sans Serif";
inline constexpr char kInitialApplicationTitle[] = "Brenlow Glintwick Active Desktop Installer";

// Next and Cancel carry the dialog IDs IDOK and IDCANCEL, so that Enter and Esc reach them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// X(name, model class, kind, parent, id, stack, left, top, width, height, visible, colour,
//   font height, look, item height, text, role)
// clang-format off
#define TESSEL_FORM1_CONTROLS(X) \
  X(Form1,             TControl,          Window,        ,          0,        0, 0, 0, 502, 354,     true,  ButtonFace, 11, kPlainLook, 0, "My Flash Application Installer", "the window; its caption is the product title") \
  X(Container,         TControl,          Panel,         Form1,     1000,     1, 0, 0, 505, 313,     true,  White,      11, kPlainLook, 0, "", "white page area above the buttons") \
  X(Label3,            TControl,          Label,         Container, 1001,    10, 184, 16, 281, 48,   true,  White,      19, kBold | kWordWrap | kTransparent, 0, "My Flash Application Installer", "welcome and finish page title") \
  X(Label1,            TControl,          Label,         Container, 1002,    11, 184, 80, 273, 184,  true,  White,      11, kWordWrap | kTransparent, 0, "Welcome. This installer will install My Flash Application Active Desktop Application. Please follow the instructions.", "welcome and finish page text") \
  X(Image1,            TImage,            Picture,       Container, 1003,    13, -3, -1, 164, 314,   true,  White,      11, kPlainLook, 0, "", "side picture of the welcome and finish pages") \
  X(Label2,            TControl,          Label,         Container, 1004,    12, 40, 88, 425, 121,   false, White,      11, kWordWrap | kTransparent, 0, "Please review the location where My Flash Application should be installed.", "installation page text") \
  X(Panel3,            TControl,          Panel,         Container, 1005,     1, -2, -2, 510, 57,    false, ButtonFace, 11, kBeveled, 0, "", "banner of the inner pages") \
  X(Image2,            TImage,            Picture,       Panel3,    1006,     3, 1, 2, 505, 57,      true,  ButtonFace, 11, kPlainLook, 0, "", "banner picture") \
  X(Label4,            TControl,          Label,         Panel3,    1007,     1, 30, 13, 110, 13,    true,  ButtonFace, 11, kBold | kTransparent, 0, "Licence Agreement", "banner heading") \
  X(Label5,            TControl,          Label,         Panel3,    1008,     2, 48, 32, 306, 13,    true,  ButtonFace, 11, kTransparent, 0, "Please read the following important information before continuing.", "banner subheading") \
  X(RichEdit1,         TRichEdit,         RichEdit,      Container, 1009,     2, -720, 88, 441, 169, false, White,      11, kWordWrap, 0, "", "licence text, read-only") \
  X(CheckBox1,         TCheckBox,         CheckBox,      Container, 1010,     3, 283, 272, 197, 17,  false, ButtonFace, 11, kPlainLook, 0, "I Agree to the Terms and Conditions", "licence acceptance") \
  X(G32_ProgressBar1,  TProgressBar,      ProgressBar,   Container, 1011,     9, 40, 273, 425, 16,   false, ButtonFace, 11, kPlainLook, 0, "", "installation progress") \
  X(JvDirectoryEdit1,  TEdit,             EditBox,       Container, 1012,     4, 32, 88, 441, 21,    false, White,      11, kPlainLook, 0, "JvDirectoryEdit1", "destination folder") \
  X(DirectoryListBox1, TDirectoryListBox, FolderList,    Container, 1013,     5, 32, 108, 441, 133,  false, White,      11, kPlainLook, 16, "", "folders of the destination's drive") \
  X(JvDriveCombo1,     TDriveCombo,       DriveSelector, Container, 1014,     6, 32, 240, 441, 22,   false, White,      11, kPlainLook, 16, "", "drive of the destination") \
  X(Edit1,             TEdit,             EditBox,       Container, 1015,     7, 32, 88, 441, 21,    false, White,      11, kPlainLook, 0, "JvDirectoryEdit1", "Start-menu folder name") \
  X(JvFileListBox1,    TFileListBox,      StartMenuList, Container, 1016,     8, 32, 108, 441, 154,  false, White,      11, kPlainLook, 13, "", "existing Start-menu folders") \
  X(Bottom,            TControl,          Panel,         Form1,     1017,     2, -2, 315, 506, 54,   true,  ButtonFace, 11, kBeveled, 0, "", "button bar") \
  X(Button2,           TControl,          Button,        Bottom,    kIdCancel, 2, 336, 11, 75, 22,   true,  ButtonFace, 11, kPlainLook, 0, "Cancel", "Cancel: ends the wizard") \
  X(Button1,           TControl,          Button,        Bottom,    kIdOk,     1, 415, 11, 75, 22,   true,  ButtonFace, 11, kPlainLook, 0, "Next", "Next, Install and Finish: the step engine")
// clang-format on

namespace form1_table {

constexpr const char* ParentName(const char* parent) {
  return parent[0] == '\0' ? nullptr : parent;
}

#define TESSEL_FORM1_ROW(name, Class, kind, parent, id, stack, left, top, width, height, visible, \
                         colour, font, look, item, text, role)                                    \
  ControlDescription{#name,                                                                       \
                     ControlKind::kind,                                                           \
                     ParentName(#parent),                                                         \
                     id,                                                                          \
                     stack,                                                                       \
                     {left, top, width, height},                                                  \
                     text,                                                                        \
                     visible,                                                                     \
                     ControlColour::colour,                                                       \
                     font,                                                                        \
                     ((look)&kBold) != 0,                                                         \
                     ((look)&kWordWrap) != 0,                                                     \
                     ((look)&kTransparent) != 0,                                                  \
                     ((look)&kBeveled) != 0,                                                      \
                     item,                                                                        \
                     role},
inline constexpr ControlDescription kRows[] = {TESSEL_FORM1_CONTROLS(TESSEL_FORM1_ROW)};
#undef TESSEL_FORM1_ROW

}  // namespace form1_table

// The row index of each control, by designer name: Form1Row::Button1.
enum class Form1Row : std::size_t {
#define TESSEL_FORM1_ROW_INDEX(name, ...) name,
  TESSEL_FORM1_CONTROLS(TESSEL_FORM1_ROW_INDEX)
#undef TESSEL_FORM1_ROW_INDEX
};

// Every control of Form1, the window first, each parent before its children.
constexpr std::span<const ControlDescription> Form1ControlTable() {
  return form1_table::kRows;
}

constexpr const ControlDescription& Form1Control(Form1Row row) {
  return form1_table::kRows[static_cast<std::size_t>(row)];
}

// The row of `name`, or nullptr when no control has that designer name.
constexpr const ControlDescription* FindForm1Control(std::string_view name) {
  for (const ControlDescription& control : form1_table::kRows) {
    if (name == control.name) return &control;
  }
  return nullptr;
}

}  // namespace tessel
