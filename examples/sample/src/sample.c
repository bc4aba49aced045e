/* Tessel Sample Viewer: the small program that the sample installer installs. It opens one
   window that shows a greeting, the folder it runs from, and the tiles listed in
   data\tiles.txt beside it. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Shows one window whose content is fixed before it opens: WinMain works out the program's folder,
   LoadTiles reads the colours below it, and Paint draws both from the static variables at each
   WM_PAINT. The folder must therefore be set before LoadTiles runs. A missing tile file only
   leaves the row of tiles empty. */
#define MAX_TILES 16

static COLORREF tiles[MAX_TILES];
static int tileCount;
static char folder[MAX_PATH];

static void LoadTiles(void) {
  char path[MAX_PATH + 32];
  snprintf(path, sizeof path, "%s\\data\\tiles.txt", folder);
  FILE* file = fopen(path, "r");
  if (file == NULL) return;
  unsigned red, green, blue;
  /* Reading ends at 16 tiles, at the end of the file or at the first entry that is not three
     numbers; the tiles read so far stay. */
  while (tileCount < MAX_TILES && fscanf(file, "%u %u %u", &red, &green, &blue) == 3) {
    /* Only the low byte of each number counts, so 300 becomes 44. */
    tiles[tileCount++] = RGB(red & 255, green & 255, blue & 255);
  }
  fclose(file);
}

static void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
  SetBkMode(dc, TRANSPARENT);
  const char* greeting = "Hello from the Tessel Sample Viewer!";
  TextOutA(dc, 20, 20, greeting, (int)strlen(greeting));
  TextOutA(dc, 20, 44, folder, (int)strlen(folder));
  for (int i = 0; i < tileCount; ++i) {
    /* Tiles are 40 pixels wide with gaps of 4: tile 1 spans 64 to 104. */
    RECT tile = {20 + i * 44, 80, 60 + i * 44, 120};
    HBRUSH brush = CreateSolidBrush(tiles[i]);
    FillRect(dc, &tile, brush);
    /* Each repaint creates new brushes, which would pile up as GDI objects if not deleted here. */
    DeleteObject(brush);
  }
  EndPaint(window, &paint);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)previous;
  (void)commandLine;
  DWORD length = GetModuleFileNameA(NULL, folder, MAX_PATH);
  while (length > 0 && folder[length - 1] != '\\') --length;
  /* Cuts at the last backslash: for C:\App\a.exe the loop stops at length 7, and index 6 becomes
     the end, leaving C:\App. Without a path the folder is empty. */
  folder[length > 0 ? length - 1 : 0] = '\0';
  LoadTiles();

  WNDCLASSA windowClass = {0};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
  windowClass.lpszClassName = "TesselSampleViewer";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("TesselSampleViewer", "Tessel Sample Viewer", WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 480, 200, NULL, NULL, instance, NULL);
  ShowWindow(window, show == SW_HIDE ? SW_SHOWNORMAL : show);
  MSG message;
  /* Ends on WM_QUIT (0) and also on an error (-1). */
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
