/* A small DLL for the fuzzer's seed corpus: exports by name and one by
   ordinal only, imports from kernel32 by name. */
#include <windows.h>

__declspec(dllexport) int alpha_open(const char *name) { return lstrlenA(name); }
__declspec(dllexport) int alpha_close(int handle) { return CloseHandle((HANDLE)(INT_PTR)handle); }
int hidden_ordinal(void) { return (int)GetTickCount(); }

BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance; (void)reason; (void)reserved;
    return TRUE;
}
