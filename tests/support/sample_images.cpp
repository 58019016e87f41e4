/*
 * Builds a small DLL image description, 64-bit or 32-bit, that tests can turn into bytes. The flag
 * picks the header values and the width of the import tables; the sections and their addresses are
 * the same either way. The sections go in by rising address, and the directory addresses and sizes
 * are filled in from them.
 */
#include "support/sample_images.h"

namespace testpe {

Image sample_image(bool pe32_plus) {
    Image image;
    image.pe32_plus = pe32_plus;
    if (pe32_plus) {
        image.Machine = 0x8664;
        image.ImageBase = 0x180000000;
        image.Characteristics = 0x2022;  // DLL, executable, large-address aware
    } else {
        image.Machine = 0x014c;
        image.ImageBase = 0x10000000;
        image.Characteristics = 0x2102;  // DLL, executable, 32-bit machine
        image.DllCharacteristics = 0x0140;
    }
    image.Subsystem = 2;

    const std::vector<ImportedDll> imports = {
        {"KERNEL32.dll", {by_name("GetStdHandle"), by_name("WriteFile"), by_name("ExitProcess")}},
        {"WS2_32.dll", {by_ordinal(3), by_ordinal(23)}},
        {"USER32.dll", {by_name("MessageBoxA"), by_ordinal(2000)}, /*with_lookup_table=*/false},
    };
    ExportDirectory exports;
    exports.dll_name = "sample.dll";
    exports.Base = 1;
    exports.NumberOfFunctions = 3;
    // With Base 1, indices 0 and 2 are ordinals 1 and 3; index 1, ordinal 2, is left without a
    // name.
    exports.names = {{"alpha_open", 0}, {"alpha_close", 2}};

    image.add_section(".text", sample_text_rva, std::vector<std::uint8_t>(0x40, 0xc3), text_characteristics);
    // The tables hold addresses of their own parts, so the builder must get the same address as
    // the section. The directory size is the section's VirtualSize.
    image.export_size =
        image
            .add_section(".edata", sample_export_rva, export_section(sample_export_rva, exports), rdata_characteristics)
            .VirtualSize;
    image.import_size = image
                            .add_section(".idata", sample_import_rva,
                                         import_section(sample_import_rva, imports, pe32_plus), data_characteristics)
                            .VirtualSize;
    image.add_section(".data", sample_data_rva, std::vector<std::uint8_t>(0x10, 0), data_characteristics);
    image.export_rva = sample_export_rva;
    image.import_rva = sample_import_rva;
    return image;
}

}  // namespace testpe
