/* A TLS callback, which runs before the entry point, and resources: a
   version resource, a manifest and a named resource of a named type
   (tlsres.rc). */
#include <windows.h>

static volatile int seen;

static void NTAPI on_thread_attach(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    seen = (int)reason;
}

/* The loader calls every pointer in .CRT$XL? between the toolchain's markers. */
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK tls_callback = on_thread_attach;

int main(void) { return seen; }
