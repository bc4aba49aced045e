/* A small console program whose resources the packing tests rewrite. Run under Wine, it shows what
   the Windows loader finds in its own resources: each package's size and a hash of its bytes, and
   whether its string table and icon still load. Exit code 0 when everything was found. */
#include <stdio.h>
#include <windows.h>

static unsigned long Fnv1a(const unsigned char* bytes, DWORD size) {
  unsigned long hash = 2166136261u;
  for (DWORD i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash & 0xFFFFFFFFu;
}

static int ShowRcData(const char* name) {
  HRSRC found = FindResourceA(NULL, name, MAKEINTRESOURCEA(10));
  if (found == NULL) {
    printf("%s missing\n", name);
    return 0;
  }
  DWORD size = SizeofResource(NULL, found);
  const unsigned char* bytes = (const unsigned char*)LockResource(LoadResource(NULL, found));
  printf("%s %lu %08lx\n", name, (unsigned long)size, Fnv1a(bytes, size));
  return 1;
}

int main(void) {
  char text[64];
  int ok = ShowRcData("EXFILES") & ShowRcData("EXDFILES") & ShowRcData("SAMPLEDATA");
  if (LoadStringA(GetModuleHandleA(NULL), 1, text, sizeof text) > 0) {
    printf("string %s\n", text);
  } else {
    ok = 0;
  }
  if (LoadIconA(GetModuleHandleA(NULL), "APPICON") == NULL) ok = 0;
  return ok ? 0 : 1;
}
