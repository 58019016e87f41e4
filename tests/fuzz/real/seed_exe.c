/* A small console program for the fuzzer's seed corpus: imports from two
   DLLs, one function by ordinal. */
#include <windows.h>

void mainCRTStartup(void) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    WriteFile(out, "hi\n", 3, &written, NULL);
    MessageBeep(MB_OK);
    ExitProcess(0);
}
