// Program entry of tessel-setup.exe: the application object (COM, common controls, rich edit),
// the wizard model over the Win32 platform, the window, and the message loop.
#include <exception>

#include "wizard/Form1.h"
#include "wizard/win32/MainWindow.h"
#include "wizard/win32/Win32Platform.h"
#include "wizard/win32/WindowsApi.h"

namespace {

void LoadCommonControls() {
  INITCOMMONCONTROLSEX classes{};
  classes.dwSize = sizeof classes;
  classes.dwICC =
      ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_USEREX_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&classes);
  if (LoadLibraryA("msftedit.dll") == nullptr) LoadLibraryA("riched20.dll");
}

int RunInstaller(HINSTANCE instance) {
  tessel::win32::Win32Platform platform;
  tessel::WizardState state;
  tessel::TForm1 form(platform, state);
  tessel::win32::MainWindow window(instance, platform, form);
  if (!window.Create()) {
    MessageBoxA(nullptr, "The installer window could not be created.",
                platform.ApplicationTitle().c_str(), MB_OK | MB_ICONERROR);
    return 1;
  }
  form.Start();
  window.Show();
  platform.RunMessageLoop();
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Shell links need COM on this thread; OLE also serves the rich edit's drag and drop.
  const HRESULT ole = OleInitialize(nullptr);
  LoadCommonControls();
  int result = 1;
  try {
    result = RunInstaller(instance);
  } catch (const std::exception& failure) {
    // Only the window's creation can get here; the model's own failures show in its error box.
    MessageBoxA(nullptr, failure.what(), "Installer", MB_OK | MB_ICONERROR);
    result = 1;
  } catch (...) {
    result = 1;
  }
  if (SUCCEEDED(ole)) OleUninitialize();
  return result;
}
