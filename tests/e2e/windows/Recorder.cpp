// recorder.exe: a stand-in for an installed product. When it runs it writes the marker file
// "recorder-ran.txt" next to itself, holding its command line and its current folder, so that
// the end-to-end tests can see that (and how) the installer started it.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string marker(path, length < sizeof path ? length : 0);
  marker = marker.substr(0, marker.rfind('\\') + 1) + "recorder-ran.txt";
  char currentFolder[MAX_PATH * 4];
  GetCurrentDirectoryA(sizeof currentFolder, currentFolder);

  FILE* out = std::fopen(marker.c_str(), "wb");
  if (!out) return 1;
  std::fprintf(out, "command-line=%s\r\ncurrent-folder=%s\r\n", GetCommandLineA(), currentFolder);
  std::fclose(out);
  return 0;
}
