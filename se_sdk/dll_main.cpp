// The library's load and unload notification. The module keeps no state per
// process or thread, so every reason (process and thread attach and detach)
// succeeds with nothing done.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
