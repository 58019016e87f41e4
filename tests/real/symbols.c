/* A DLL linked without the C runtime and not stripped, so that its COFF
   symbol table stays small: a static, a weak definition (a weak external
   and its default), and exported functions. */
static int counter;
__attribute__((weak)) int weak_hook(void) { return 0; }
int bump(int by) {
    counter += by;
    return counter + weak_hook();
}
int __stdcall DllMainCRTStartup(void* module, unsigned reason, void* reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
