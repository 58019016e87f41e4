/* A GUI-subsystem program. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
    (void)instance;
    (void)previous;
    (void)command_line;
    (void)show;
    /* MessageBoxA returns 0 when it fails, which makes the exit code 1. */
    return MessageBoxA(NULL, "quillon", "real image", MB_OK) == IDOK ? 0 : 1;
}
