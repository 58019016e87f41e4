/* A UEFI application: EFI subsystem, no C runtime. */
typedef unsigned long long efi_status;

efi_status efi_main(void* image, void* system_table) {
    (void)image;
    (void)system_table;
    return 0;
}
