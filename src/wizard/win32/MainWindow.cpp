#include "wizard/win32/MainWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "wizard/win32/Bitmaps.h"
#include "wizard/win32/ControlIds.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

namespace {

constexpr int kDriveListDropHeight = 200;  // pixels at 96 DPI below the drive selector
constexpr char kSidePictureResource[] = "TESSELSIDE";
constexpr char kBannerResource[] = "TESSELBANNER";
constexpr char kIconResource[] = "MAINICON";
constexpr char kRichEditClass[] = "RICHEDIT50W";
constexpr char kOldRichEditClass[] = "RichEdit20A";
constexpr const char* kFontFaces[] = {"MS Sans Serif", "Tahoma", "Segoe UI"};

// Windows 10 DPI calls, looked up at run time so that older systems still start the installer.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

template <typename Function>
Function User32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int WindowDpi(HWND window) {
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

RECT WindowRectForClient(int width, int height, DWORD style, DWORD exStyle, int dpi) {
  static const auto adjustForDpi =
      User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, width, height};
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return rect;
}

constexpr char kFallbackFace[] = "Tahoma";

// True when `font` really has the asked-for weight and size: bitmap faces come in a few sizes
// only and, at other DPIs, hand back the nearest one.
bool FontFits(HFONT font, int pixels, bool bold) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  if (bold && metrics.tmWeight < FW_SEMIBOLD) return false;
  const int characterHeight = metrics.tmHeight - metrics.tmInternalLeading;
  return std::abs(characterHeight - pixels) <= std::max(2, pixels / 6);
}

int CALLBACK NoteFontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

std::string AvailableFontFace() {
  HDC screen = GetDC(nullptr);
  std::string face = kFontFaces[0];
  for (const char* candidate : kFontFaces) {
    LOGFONTA wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(wanted.lfFaceName, candidate, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExA(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    if (found) {
      face = candidate;
      break;
    }
  }
  ReleaseDC(nullptr, screen);
  return face;
}

std::string ResourceBytes(const char* name) {
  HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return std::string(static_cast<const char*>(data), SizeofResource(nullptr, resource));
}

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  length = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return text;
}

struct StreamSource {
  const std::string* bytes;
  std::size_t offset;
};

DWORD CALLBACK ReadStreamSource(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* done) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  std::size_t left = source->bytes->size() - source->offset;
  std::size_t chunk = std::min(left, static_cast<std::size_t>(count));
  std::memcpy(buffer, source->bytes->data() + source->offset, chunk);
  source->offset += chunk;
  *done = static_cast<LONG>(chunk);
  return 0;
}

// Loads `bytes` into a rich edit control; false when the control refused them in that format.
bool StreamIntoRichEdit(HWND richEdit, const std::string& bytes, UINT format) {
  StreamSource source{&bytes, 0};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = ReadStreamSource;
  LRESULT read = SendMessageA(richEdit, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
  return stream.dwError == 0 && (read > 0 || bytes.empty());
}

// The newest rich edit the system has (the front end loads Msftedit.dll, then Riched20.dll).
const char* RichEditClassName() {
  WNDCLASSEXA probe{};
  probe.cbSize = sizeof probe;
  return GetClassInfoExA(nullptr, kRichEditClass, &probe) ? kRichEditClass : kOldRichEditClass;
}

}  // namespace

// One control of the window: its native child window and the binding its model object talks to.
class NativeControl final : public ControlBinding {
 public:
  NativeControl(MainWindow& owner, TControl& model, int id)
      : owner_(owner), model_(model), id_(id) {}
  ~NativeControl() override {
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
  NativeControl(const NativeControl&) = delete;
  NativeControl& operator=(const NativeControl&) = delete;

  const ControlDescription& Description() const { return model_.Description(); }
  ControlKind Kind() const { return Description().kind; }
  TControl& Model() const { return model_; }
  int Id() const { return id_; }

  void VisibleChanged(bool visible) override {
    if (Kind() != ControlKind::Window) ShowWindow(handle, visible ? SW_SHOWNA : SW_HIDE);
  }
  void TextChanged(const std::string& text) override {
    echoing = true;
    SetWindowTextA(handle, text.c_str());
    echoing = false;
    if (Kind() == ControlKind::Label && !Description().wordWrap) owner_.PlaceControl(*this);
  }
  void LeftChanged(int) override { owner_.PlaceControl(*this); }
  void ColourChanged(ControlColour) override {
    RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  void Repaint() override {
    RedrawWindow(handle, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  void CheckedChanged(bool checked) override {
    SendMessageA(handle, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  void PictureChanged(const std::string& bitmapFile) override {
    picture = bitmapFile;
    owner_.PictureChanged(*this);
  }
  void RichTextChanged(const std::string& content, RichTextFormat format) override {
    if (format != RichTextFormat::Rtf || !StreamIntoRichEdit(handle, content, SF_RTF)) {
      StreamIntoRichEdit(handle, content, SF_TEXT);
    }
    SendMessageA(handle, EM_SETSEL, 0, 0);
    SendMessageA(handle, EM_SCROLLCARET, 0, 0);
  }
  void ProgressMaximumChanged(int maximum) override {
    progressMaximum = maximum;
    ShowProgress(progressPosition);
  }
  void ProgressPositionChanged(int position) override {
    progressPosition = position;
    ShowProgress(position);
    UpdateWindow(handle);  // at once, also while the window thread is busy
  }
  void FolderChanged(const std::string& folder) override {
    if (Kind() == ControlKind::FolderList && directoryList != nullptr) {
      directoryList->ShowFolder(folder);
    } else if (Kind() == ControlKind::StartMenuList) {
      FillStartMenuList(handle, folder);
    }
  }

  HWND handle = nullptr;
  NativeControl* parent = nullptr;
  DirectoryList* directoryList = nullptr;
  bool echoing = false;  // the text being set came from the model
  std::string picture;   // bitmap file shown by a picture control
  HBITMAP bitmap = nullptr;
  int progressMaximum = 5;
  int progressPosition = 0;

 private:
  // The bar is empty for a position of 0 or less and full at or above the maximum. Stepping
  // back down skips the themed bar's slow growth animation, so the bar shows the value now.
  void ShowProgress(int position) {
    const int top = progressMaximum > 0 ? progressMaximum : 1;
    int shown = position <= 0 ? 0 : (position >= progressMaximum ? top : position);
    SendMessageA(handle, PBM_SETRANGE32, 0, top + 1);
    SendMessageA(handle, PBM_SETPOS, shown + 1, 0);
    SendMessageA(handle, PBM_SETPOS, shown, 0);
    SendMessageA(handle, PBM_SETRANGE32, 0, top);
    SendMessageA(handle, PBM_SETPOS, shown, 0);
  }

  MainWindow& owner_;
  TControl& model_;
  int id_;
};

MainWindow::MainWindow(HINSTANCE instance, Win32Platform& platform, TForm1& form)
    : instance_(instance), platform_(platform), form_(form) {}

MainWindow::~MainWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  for (auto& [key, font] : fonts_) DeleteObject(font);
  if (whiteBrush_ != nullptr) DeleteObject(whiteBrush_);
  if (bannerBrush_ != nullptr) DeleteObject(bannerBrush_);
}

bool MainWindow::RegisterClasses() {
  HICON bigIcon = static_cast<HICON>(LoadImageA(instance_, kIconResource, IMAGE_ICON,
                                                GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  HICON smallIcon = static_cast<HICON>(LoadImageA(instance_, kIconResource, IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));

  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = WindowProcedure;
  form.cbWndExtra = DLGWINDOWEXTRA;  // dialog keys: Tab, Enter = default button, Esc = Cancel
  form.hInstance = instance_;
  form.hIcon = bigIcon;
  form.hIconSm = smallIcon;
  form.hCursor = LoadCursor(nullptr, IDC_ARROW);
  form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  form.lpszClassName = kForm1ClassName;
  if (RegisterClassExA(&form) == 0) return false;

  WNDCLASSEXA panel{};
  panel.cbSize = sizeof panel;
  panel.lpfnWndProc = PanelProcedure;
  panel.hInstance = instance_;
  panel.hCursor = LoadCursor(nullptr, IDC_ARROW);
  panel.lpszClassName = kPanelClassName;
  return RegisterClassExA(&panel) != 0;
}

bool MainWindow::Create() {
  if (!RegisterClasses()) return false;
  fontFace_ = AvailableFontFace();
  whiteBrush_ = CreateSolidBrush(RGB(255, 255, 255));
  dpi_ = SystemDpi();

  const ControlDescription& form = form_.Form1.Description();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
  RECT frame =
      WindowRectForClient(Scale(form.place.width), Scale(form.place.height), style, exStyle, dpi_);
  window_ = CreateWindowExA(exStyle, kForm1ClassName, form_.Form1.Text().c_str(), style,
                            CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                            frame.bottom - frame.top, nullptr, nullptr, instance_, this);
  if (window_ == nullptr) return false;
  platform_.SetMainWindow(window_);

  CreateControls();
  ArrangeZOrder();
  LoadBuiltInArtwork();
  const int windowDpi = WindowDpi(window_);
  ApplyDpi(windowDpi);
  return true;
}

void MainWindow::CreateControls() {
  const std::vector<TControl*>& models = form_.Controls();
  std::map<std::string, NativeControl*> byName;
  for (TControl* model : models) {
    const ControlDescription& description = model->Description();
    auto control = std::make_unique<NativeControl>(*this, *model, description.id);
    NativeControl& native = *control;
    controls_.push_back(std::move(control));
    byName[description.name] = &native;
    if (description.kind == ControlKind::Window) {
      native.handle = window_;
      model->Bind(&native);
      continue;
    }
    native.parent = byName.at(description.parent);

    const char* className = "STATIC";
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (model->Visible() ? WS_VISIBLE : 0);
    DWORD exStyle = 0;
    switch (description.kind) {
      case ControlKind::Window:
        break;
      case ControlKind::Panel:
        className = kPanelClassName;
        style |= WS_CLIPCHILDREN;
        exStyle |= WS_EX_CONTROLPARENT;
        break;
      case ControlKind::Label:
        style |= SS_NOPREFIX | (description.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP);
        break;
      case ControlKind::Picture:
        style |= SS_BITMAP;
        break;
      case ControlKind::RichEdit:
        className = RichEditClassName();
        style |= WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::CheckBox:
        className = "BUTTON";
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
      case ControlKind::ProgressBar:
        className = PROGRESS_CLASSA;
        style |= PBS_SMOOTH;
        break;
      case ControlKind::EditBox:
        className = "EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::FolderList:
        className = "LISTBOX";
        style |= WS_TABSTOP | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
                 LBS_NOINTEGRALHEIGHT;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::DriveSelector:
        className = WC_COMBOBOXEXA;
        style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
        break;
      case ControlKind::StartMenuList:
        className = "LISTBOX";
        style |=
            WS_TABSTOP | WS_VSCROLL | LBS_SORT | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
        exStyle |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::Button:
        className = "BUTTON";
        style |= WS_TABSTOP | (native.Id() == kIdButton1 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        break;
    }
    const char* text = description.kind == ControlKind::RichEdit ? "" : model->Text().c_str();
    native.handle = CreateWindowExA(
        exStyle, className, text, style, 0, 0, 0, 0, native.parent->handle,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(native.Id())), instance_, nullptr);
    byWindow_[native.handle] = &native;
    if (description.kind == ControlKind::Panel) {
      SetWindowLongPtrA(native.handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    if (description.kind == ControlKind::FolderList) {
      directoryList_.Attach(native.handle);
      native.directoryList = &directoryList_;
      SetWindowSubclass(native.handle, ListKeyProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    }
    if (description.kind == ControlKind::DriveSelector) FillDriveCombo(native.handle);
    if (description.kind == ControlKind::RichEdit) {
      SendMessageA(native.handle, EM_EXLIMITTEXT, 0, 16 * 1024 * 1024);
    }
    model->Bind(&native);
  }
}

void MainWindow::ArrangeZOrder() {
  // Windowed controls above the labels and pictures they share their places with; the order
  // from the top is also the Tab order.
  const std::vector<std::vector<const char*>> layers = {
      {"Container", "Bottom"},
      {"Panel3", "RichEdit1", "CheckBox1", "JvDirectoryEdit1", "DirectoryListBox1", "JvDriveCombo1",
       "Edit1", "JvFileListBox1", "G32_ProgressBar1", "Label3", "Label1", "Label2", "Image1"},
      {"Label4", "Label5", "Image2"},
      {"Button1", "Button2"}};
  for (const std::vector<const char*>& layer : layers) {
    HWND above = HWND_TOP;
    for (const char* name : layer) {
      HWND handle = Control(name).handle;
      SetWindowPos(handle, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      above = handle;
    }
  }
}

void MainWindow::LoadBuiltInArtwork() {
  Control("Image1").picture = ResourceBytes(kSidePictureResource);
  Control("Image2").picture = ResourceBytes(kBannerResource);
}

void MainWindow::ApplyDpi(int dpi) {
  dpi_ = dpi;
  UpdateFonts();
  for (const std::unique_ptr<NativeControl>& control : controls_) {
    if (control->Kind() != ControlKind::Window) PlaceControl(*control);
  }
  for (const std::unique_ptr<NativeControl>& control : controls_) {
    if (control->Kind() == ControlKind::Picture) PictureChanged(*control);
    if (control->Kind() == ControlKind::FolderList) {
      SendMessageA(control->handle, LB_SETITEMHEIGHT, 0, Scale(control->Description().itemHeight));
    }
    if (control->Kind() == ControlKind::StartMenuList) {
      SendMessageA(control->handle, LB_SETITEMHEIGHT, 0, Scale(control->Description().itemHeight));
    }
  }
}

void MainWindow::UpdateFonts() {
  std::map<std::pair<int, bool>, HFONT> previous;
  previous.swap(fonts_);
  for (const std::unique_ptr<NativeControl>& control : controls_) {
    const ControlDescription& description = control->Description();
    const std::pair<int, bool> key{description.fontHeight, description.bold};
    HFONT& font = fonts_[key];
    if (font == nullptr) font = CreateWindowFont(description.fontHeight, description.bold);
    SendMessageA(control->handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  for (auto& [key, font] : previous) DeleteObject(font);
}

HFONT MainWindow::CreateWindowFont(int height, bool bold) const {
  const int pixels = Scale(height);
  HFONT font = CreateFontA(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, fontFace_.c_str());
  if (FontFits(font, pixels, bold)) return font;
  DeleteObject(font);
  return CreateFontA(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, kFallbackFace);
}

void MainWindow::PlaceControl(NativeControl& control) {
  const ControlPlace& place = control.Description().place;
  int width = Scale(place.width);
  int height = Scale(place.height);
  if (control.Kind() == ControlKind::DriveSelector) height += Scale(kDriveListDropHeight);
  if (control.Kind() == ControlKind::Label && !control.Description().wordWrap) {
    // Single-line labels size themselves to their text, as the headings change length.
    HDC dc = GetDC(control.handle);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control.handle, WM_GETFONT, 0, 0)));
    const std::string text = control.Model().Text();
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(control.handle, dc);
    width = extent.cx + Scale(2);
  }
  SetWindowPos(control.handle, nullptr, Scale(control.Model().Left()), Scale(place.top), width,
               height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (std::strcmp(control.Description().name, "Image2") == 0 ||
      std::strcmp(control.Description().name, "Label4") == 0 ||
      std::strcmp(control.Description().name, "Label5") == 0) {
    InvalidateRect(control.handle, nullptr, TRUE);
  }
}

void MainWindow::PictureChanged(NativeControl& control) {
  std::optional<BitmapView> view = ParseBitmapFile(control.picture);
  if (!view) return;  // the model only hands over checked bitmap files; keep what is shown
  RECT box{};
  GetClientRect(control.handle, &box);
  HBITMAP bitmap = StretchedBitmap(*view, box.right, box.bottom);
  if (bitmap == nullptr) return;
  SendMessageA(control.handle, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  if (control.bitmap != nullptr) DeleteObject(control.bitmap);
  control.bitmap = bitmap;
  if (std::strcmp(control.Description().name, "Image2") == 0) UpdateBannerBrush();
}

void MainWindow::UpdateBannerBrush() {
  if (bannerBrush_ != nullptr) DeleteObject(bannerBrush_);
  bannerBrush_ = nullptr;
  NativeControl& banner = Control("Image2");
  if (banner.bitmap != nullptr) bannerBrush_ = CreatePatternBrush(banner.bitmap);
  InvalidateRect(Control("Label4").handle, nullptr, TRUE);
  InvalidateRect(Control("Label5").handle, nullptr, TRUE);
}

HBRUSH MainWindow::ColourBrush(ControlColour colour) const {
  return colour == ControlColour::White ? whiteBrush_ : GetSysColorBrush(COLOR_BTNFACE);
}

void MainWindow::Show() {
  RECT frame{};
  GetWindowRect(window_, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window_, HWND_TOPMOST, left, top, 0, 0, SWP_NOSIZE);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  SetFocus(Control("Button1").handle);
}

NativeControl* MainWindow::ControlOf(HWND window) const {
  auto found = byWindow_.find(window);
  return found != byWindow_.end() ? found->second : nullptr;
}

NativeControl& MainWindow::Control(const char* name) const {
  for (const std::unique_ptr<NativeControl>& control : controls_) {
    if (std::strcmp(control->Description().name, name) == 0) return *control;
  }
  return *controls_.front();  // every name asked for is in the table
}

LRESULT CALLBACK MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ != window) {
    return DefDlgProcA(window, message, wParam, lParam);
  }
  // The one bridge into the model: nothing thrown may cross back into the system's code.
  try {
    return self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      HandleCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_CLOSE:
      form_.CloseRequested();
      return 0;
    case WM_CTLCOLORSTATIC:
      return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID == static_cast<UINT>(kIdDirectoryListBox1)) {
        directoryList_.DrawEntry(*item, dpi_);
        return TRUE;
      }
      break;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (item->CtlID == static_cast<UINT>(kIdDirectoryListBox1)) {
        item->itemHeight = static_cast<UINT>(Scale(16));
        return TRUE;
      }
      break;
    }
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case DM_GETDEFID:
      return MAKELRESULT(kIdButton1, DC_HASDEFID);
    default:
      break;
  }
  return DefDlgProcA(window_, message, wParam, lParam);
}

void MainWindow::HandleCommand(int id, int code, HWND control) {
  switch (id) {
    case kIdButton1:
      if (code == BN_CLICKED) form_.NextClicked();
      break;
    case kIdButton2:
      if (code == BN_CLICKED) form_.CancelClicked();
      break;
    case kIdCheckBox1:
      if (code == BN_CLICKED) {
        form_.CheckBox1.ClickedByUser(SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
      }
      break;
    case kIdJvDirectoryEdit1:
    case kIdEdit1:
      if (code == EN_CHANGE) {
        NativeControl* edit = ControlOf(control);
        TEdit& model = id == kIdEdit1 ? form_.Edit1 : form_.JvDirectoryEdit1;
        if (edit != nullptr && !edit->echoing) model.TypedByUser(WindowText(control));
      }
      break;
    case kIdDirectoryListBox1:
      if (code == LBN_DBLCLK) OpenFolderEntry();
      break;
    case kIdJvDriveCombo1:
      // Browsing the open list is not a choice yet: the drive counts when the list closes on
      // it, or at once when the arrow keys change it with the list closed.
      if ((code == CBN_SELCHANGE && !SendMessageA(control, CB_GETDROPPEDSTATE, 0, 0)) ||
          code == CBN_CLOSEUP) {
        const int index = static_cast<int>(SendMessageA(control, CB_GETCURSEL, 0, 0));
        const char drive = DriveOfComboItem(control, index);
        if (drive != '\0' && drive != form_.JvDriveCombo1.Drive()) form_.DriveChosen(drive);
      }
      break;
    case kIdJvFileListBox1:
      if (code == LBN_SELCHANGE) {
        const int index = static_cast<int>(SendMessageA(control, LB_GETCURSEL, 0, 0));
        if (index >= 0) {
          const int length = static_cast<int>(SendMessageA(control, LB_GETTEXTLEN, index, 0));
          std::string text(static_cast<std::size_t>(length) + 1, '\0');
          SendMessageA(control, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
          text.resize(static_cast<std::size_t>(length));
          form_.StartMenuEntryClicked(text);
        }
      }
      break;
    default:
      break;
  }
  if (window_ != nullptr && IsWindow(window_)) KeepFocusVisible();
}

void MainWindow::OpenFolderEntry() {
  HWND list = Control("DirectoryListBox1").handle;
  const int index = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  const std::string folder = directoryList_.EntryPath(index);
  if (folder.empty()) return;
  directoryList_.ShowFolder(folder);
  form_.FolderOpened(folder);
}

// A page change can hide the focused control; the keyboard then goes to the Next button, which
// also keeps the default-button look that Enter stands for.
void MainWindow::KeepFocusVisible() {
  HWND next = Control("Button1").handle;
  HWND focus = GetFocus();
  if (focus != Control("Button2").handle) {
    SendMessageA(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
  if (focus != nullptr && IsWindowVisible(focus) && IsChild(window_, focus)) return;
  if (GetActiveWindow() != window_) return;
  SetFocus(next);
}

LRESULT MainWindow::ColourStatic(HDC dc, HWND window) {
  NativeControl* control = ControlOf(window);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  if (control == nullptr || control->parent == nullptr) {
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  // Transparent labels on the banner show the banner's pixels behind them.
  if (control->Kind() == ControlKind::Label && control->Description().transparent &&
      bannerBrush_ != nullptr && std::strcmp(control->parent->Description().name, "Panel3") == 0) {
    RECT label{};
    RECT banner{};
    GetWindowRect(window, &label);
    GetWindowRect(Control("Image2").handle, &banner);
    SetBrushOrgEx(dc, banner.left - label.left, banner.top - label.top, nullptr);
    return reinterpret_cast<LRESULT>(bannerBrush_);
  }
  return reinterpret_cast<LRESULT>(ColourBrush(control->parent->Model().Colour()));
}

void MainWindow::PaintPanel(HWND panel, HDC dc) {
  NativeControl* control = ControlOf(panel);
  if (control == nullptr) return;
  RECT box{};
  GetClientRect(panel, &box);
  FillRect(dc, &box, ColourBrush(control->Model().Colour()));
  if (control->Description().beveled) DrawEdge(dc, &box, EDGE_ETCHED, BF_RECT);
}

LRESULT CALLBACK MainWindow::PanelProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  try {
    switch (message) {
      case WM_ERASEBKGND:
        self->PaintPanel(window, reinterpret_cast<HDC>(wParam));
        return TRUE;
      case WM_PRINTCLIENT:
        self->PaintPanel(window, reinterpret_cast<HDC>(wParam));
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        self->PaintPanel(window, dc);
        EndPaint(window, &paint);
        return 0;
      }
      // Notifications and dialog requests of the panel's controls belong to the window.
      case WM_COMMAND:
      case WM_NOTIFY:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_DRAWITEM:
      case WM_MEASUREITEM:
      case DM_GETDEFID:
      case WM_NEXTDLGCTL:
        return SendMessageA(self->window_, message, wParam, lParam);
      default:
        break;
    }
  } catch (...) {
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::ListKeyProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<MainWindow*>(data);
  try {
    switch (message) {
      case WM_GETDLGCODE: {
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) {
          code |= DLGC_WANTALLKEYS;
        }
        return code;
      }
      case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
          self->OpenFolderEntry();
          return 0;
        }
        break;
      case WM_CHAR:
        if (wParam == '\r') return 0;
        break;
      default:
        break;
    }
  } catch (...) {
    return 0;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace tessel::win32
