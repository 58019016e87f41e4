/* A DLL as a real toolchain builds it: two exports by name and one by
   ordinal only (see realdll.def), imports from KERNEL32 and the C runtime. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int alpha_open(const char* name) { return (int)strlen(name) + (int)GetCurrentProcessId(); }
int alpha_close(int handle) { return CloseHandle((HANDLE)(INT_PTR)handle); }
int hidden_ordinal(void) { return printf("%lu\n", GetTickCount()); }
