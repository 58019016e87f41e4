/* A Windows program that prints the output code page of the console it runs
   in: the end-to-end tests run it before and after quillon in one console. */
#include <stdio.h>
#include <windows.h>

int main(void) {
    printf("output code page %u\n", GetConsoleOutputCP());
    return 0;
}
