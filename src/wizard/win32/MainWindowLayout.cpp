// Creation, stacking, places, colours and DPI of the installer window (see MainWindow.h).
#include <algorithm>
#include <optional>
#include <string>

#include "format/PackageFormat.h"
#include "wizard/win32/Bitmaps.h"
#include "wizard/win32/ControlFactory.h"
#include "wizard/win32/ControlIds.h"
#include "wizard/win32/MainWindow.h"

namespace tessel::win32 {

namespace {

// The size comes from the system metrics named by the caller, so one resource serves both the
// large and the small icon.
HICON LoadIconOfSize(HINSTANCE instance, int widthMetric, int heightMetric) {
  return static_cast<HICON>(LoadImageA(instance, format::kMainIconResource, IMAGE_ICON,
                                       GetSystemMetrics(widthMetric),
                                       GetSystemMetrics(heightMetric), LR_DEFAULTCOLOR));
}

}  // namespace

// Keeps references, so the platform and the form must outlive this object. No window exists until
// Create().
MainWindow::MainWindow(HINSTANCE instance, Win32Platform& platform, TForm1& form)
    : instance_(instance), platform_(platform), form_(form) {}

MainWindow::~MainWindow() {
  // Destroying the window first also destroys its children while members are still alive for late
  // messages, and the brushes go only when nothing can paint with them.
  if (window_ != nullptr) DestroyWindow(window_);
  if (whiteBrush_ != nullptr) DeleteObject(whiteBrush_);
  if (bannerBrush_ != nullptr) DeleteObject(bannerBrush_);
}

bool MainWindow::RegisterClasses() {
  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = WindowProcedure;
  // DefDlgProcA keeps its own state in these extra bytes, so the class must reserve them.
  form.cbWndExtra = DLGWINDOWEXTRA;  // dialog keys: Tab, Enter = default button, Esc = Cancel
  form.hInstance = instance_;
  form.hIcon = LoadIconOfSize(instance_, SM_CXICON, SM_CYICON);
  form.hIconSm = LoadIconOfSize(instance_, SM_CXSMICON, SM_CYSMICON);
  form.hCursor = LoadCursor(nullptr, IDC_ARROW);
  form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  form.lpszClassName = kForm1ClassName;
  if (RegisterClassExA(&form) == 0) return false;
  return PanelControl::RegisterWindowClass(instance_);
}

// The steps depend on each other: the classes before the window, the window before its controls,
// all controls before stacking, and the artwork before ApplyDpi gives the pictures their places.
bool MainWindow::Create() {
  if (!RegisterClasses()) return false;
  whiteBrush_ = CreateSolidBrush(RGB(255, 255, 255));
  // No window exists yet to ask, so the system's DPI sizes the first frame.
  dpi_ = SystemDpi();

  const ControlDescription& form = form_.Form1.Description();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
  // The table gives the client size, and the frame is added around it: a client width of 400
  // becomes 500 at 120 DPI, plus borders.
  RECT frame =
      WindowRectForClient(Scale(form.place.width), Scale(form.place.height), style, exStyle, dpi_);
  // The last argument, `this`, is what WindowProcedure stores on WM_NCCREATE.
  window_ = CreateWindowExA(exStyle, kForm1ClassName, form_.Form1.Text().c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                            frame.bottom - frame.top, nullptr, nullptr, instance_, this);
  if (window_ == nullptr) return false;
  platform_.SetMainWindow(window_);

  CreateControls();
  ArrangeZOrder();
  LoadBuiltInArtwork();
  ApplyDpi(WindowDpi(window_));
  return true;
}

// Adds one control per row, the form's own included, so that a row's position in the table is also
// its index in controls_. Native() relies on this.
void MainWindow::CreateControls() {
  for (TControl* model : form_.Controls()) {
    const ControlDescription& row = model->Description();
    NativeControl* parent = nullptr;
    if (row.parent != nullptr) {
      // Rows come parents first, so the parent's control exists already.
      const ControlDescription* parentRow = FindForm1Control(row.parent);
      // The pointer difference is the parent's table index. If the parent has not been created
      // yet, at() throws instead of reading past the end.
      parent = controls_.at(static_cast<std::size_t>(parentRow - Form1ControlTable().data())).get();
    }
    controls_.push_back(CreateNativeControl(*this, instance_, *model, parent, window_));
    NativeControl& control = *controls_.back();
    // The form's own window stays out of the map, so ControlOf finds child controls only.
    if (row.kind == ControlKind::Window) continue;
    byWindow_[control.Handle()] = &control;
  }
  // The banner's kind is fixed in the table: a mismatch fails here, at once.
  banner_ = &dynamic_cast<PictureControl&>(Native(Form1Row::Image2));
}

// Each row's stacking rank orders it among its siblings: windowed controls above the labels and
// pictures they share their places with. The order from the top is also the Tab order.
void MainWindow::ArrangeZOrder() {
  std::vector<const NativeControl*> stacked;
  for (const std::unique_ptr<NativeControl>& control : controls_) {
    if (control->Kind() != ControlKind::Window) stacked.push_back(control.get());
  }
  // A stable sort keeps table order between equal ranks.
  std::stable_sort(stacked.begin(), stacked.end(), [](const auto* a, const auto* b) {
    return a->Description().stack < b->Description().stack;
  });
  std::map<const NativeControl*, HWND> lowestSoFar;  // by parent
  for (const NativeControl* control : stacked) {
    // The first control of each parent goes to the top; each later sibling goes directly beneath
    // the one before it. With ranks 1, 2 and 3 the order from the top is 1, 2, 3.
    auto lowest = lowestSoFar.try_emplace(control->Parent(), HWND_TOP).first;
    SetWindowPos(control->Handle(), lowest->second, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    lowest->second = control->Handle();
  }
}

void MainWindow::LoadBuiltInArtwork() {
  const std::pair<Form1Row, const char*> artwork[] = {
      {Form1Row::Image1, format::kSidePictureResource},
      {Form1Row::Image2, format::kBannerResource}};
  for (const auto& [row, resource] : artwork) {
    // Shown once the pictures have their places (ApplyDpi).
    Native(row).PictureChanged(BuiltInPicture(resource));
  }
}

// dpi_ must change first, because Scale() reads it for every place. All controls then get their
// fonts, then their places, and DpiChanged comes last so that it sees the final sizes.
void MainWindow::ApplyDpi(int dpi) {
  dpi_ = dpi;
  fonts_.SetDpi(dpi);
  for (const std::unique_ptr<NativeControl>& control : controls_) {
    const ControlDescription& row = control->Description();
    // FALSE asks for no redraw yet.
    SendMessageA(control->Handle(), WM_SETFONT,
                 reinterpret_cast<WPARAM>(fonts_.Font(row.fontHeight, row.bold)), FALSE);
  }
  for (const std::unique_ptr<NativeControl>& control : controls_) {
    if (control->Kind() != ControlKind::Window) PlaceControl(*control);
  }
  for (const std::unique_ptr<NativeControl>& control : controls_) control->DpiChanged();
}

// Also called by NativeControl::LeftChanged when the model moves a control. The left edge
// therefore comes from the model, the other measures from the table.
void MainWindow::PlaceControl(NativeControl& control) {
  const ControlDescription& row = control.Description();
  // A kind may ask for more than its row says: DriveSelector adds the height of its open list.
  const SIZE size = control.PlacedSize(Scale(row.place.width), Scale(row.place.height));
  SetWindowPos(control.Handle(), nullptr, Scale(control.Model().Left()), Scale(row.place.top),
               size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // The banner's labels show the banner's pixels behind them: paint them again after a move.
  if (control.Parent() != nullptr && control.Parent()->Is(Form1Row::Panel3)) {
    InvalidateRect(control.Handle(), nullptr, TRUE);
  }
}

// banner_ is null until CreateControls ends, so a picture shown before then makes no brush.
void MainWindow::PictureShown(NativeControl& control) {
  if (&control == banner_) UpdateBannerBrush();
}

void MainWindow::UpdateBannerBrush() {
  if (bannerBrush_ != nullptr) DeleteObject(bannerBrush_);
  bannerBrush_ = nullptr;
  // Without a bitmap the brush stays null, and ColourStatic falls back to the parent's colour.
  if (banner_->Bitmap() != nullptr) bannerBrush_ = CreatePatternBrush(banner_->Bitmap());
  // Both labels must ask for their background again, as they were painted with the old brush.
  InvalidateRect(Native(Form1Row::Label4).Handle(), nullptr, TRUE);
  InvalidateRect(Native(Form1Row::Label5).Handle(), nullptr, TRUE);
}

// The brush stays the property of this window or the system; callers must not delete it.
HBRUSH MainWindow::Brush(ControlColour colour) const {
  return colour == ControlColour::White ? whiteBrush_ : GetSysColorBrush(COLOR_BTNFACE);
}

void MainWindow::Show() {
  RECT frame{};
  GetWindowRect(window_, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Half the space left over: a window 500 wide on a screen of 1920 starts at 710.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window_, HWND_TOPMOST, left, top, 0, 0, SWP_NOSIZE);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  SetFocus(Native(Form1Row::Button1).Handle());
}

// Gives nullptr for a window that is not in the table, such as a box inside another control.
NativeControl* MainWindow::ControlOf(HWND window) const {
  auto found = byWindow_.find(window);
  return found != byWindow_.end() ? found->second : nullptr;
}

NativeControl* MainWindow::ControlWithId(int id) const {
  for (const std::unique_ptr<NativeControl>& control : controls_) {
    if (control->Description().id == id) return control.get();
  }
  return nullptr;
}

// A page change can hide the focused control; the keyboard then goes to the Next button, which
// also keeps the default-button look that Enter stands for.
void MainWindow::KeepFocusVisible() {
  HWND next = Native(Form1Row::Button1).Handle();
  HWND focus = GetFocus();
  // While Button2 has the focus it carries the default look itself, so Button1 is left alone.
  if (focus != Native(Form1Row::Button2).Handle()) {
    SendMessageA(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
  // A visible child that has the focus keeps it.
  if (focus != nullptr && IsWindowVisible(focus) && IsChild(window_, focus)) return;
  // When another window is active the focus is not taken from it.
  if (GetActiveWindow() != window_) return;
  SetFocus(next);
}

// The returned brush paints the control's background, so it must still exist after this call; each
// one here is held by this object or the system.
LRESULT MainWindow::ColourStatic(HDC dc, HWND window) {
  NativeControl* control = ControlOf(window);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  if (control == nullptr || control->Parent() == nullptr) {
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  // Transparent labels on the banner show the banner's pixels behind them.
  if (control->Kind() == ControlKind::Label && control->Description().transparent &&
      bannerBrush_ != nullptr && control->Parent()->Is(Form1Row::Panel3)) {
    RECT label{};
    RECT banner{};
    GetWindowRect(window, &label);
    GetWindowRect(banner_->Handle(), &banner);
    // Shifts the pattern so it lines up with the banner: with the banner at 100 and the label at
    // 130 the origin is -30, and the label's first column shows the bitmap's column 30.
    SetBrushOrgEx(dc, banner.left - label.left, banner.top - label.top, nullptr);
    return reinterpret_cast<LRESULT>(bannerBrush_);
  }
  // Other controls blend into their parent, whose colour is read from the model at each paint.
  return reinterpret_cast<LRESULT>(Brush(control->Parent()->Model().Colour()));
}

}  // namespace tessel::win32
