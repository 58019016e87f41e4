// The hardening checks on images built field by field: each case changes one
// fact of a hardened image and names the verdict and evidence it must give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "pe/checks.h"
#include "pe/pe_image.h"
#include "pe/signatures.h"
#include "support/pe_builder.h"

namespace quillon {
namespace {

// Builds small PE images in memory, runs the checks over them and compares verdicts and evidence
// text. Hardened fills .rdata and .data with directories that agree with one another, and a test
// alters its fields before build() lays out the sections and applies the patch. checks_of() then
// parses the bytes in loading order and returns the results, from which find() picks one by name.
// The RVAs here are shared by the fixture and the expected strings, so moving one means rewriting
// the evidence that quotes it: rdata_rva + 0x800 appears there as 0x2800.
constexpr std::uint32_t text_rva = 0x1000, rdata_rva = 0x2000, data_rva = 0x3000;
constexpr std::uint32_t load_config_rva = rdata_rva, relocations_rva = rdata_rva + 0x800;
constexpr std::uint32_t debug_rva = rdata_rva + 0x900, ex_dll_rva = rdata_rva + 0x980;

// Offsets in IMAGE_LOAD_CONFIG_DIRECTORY64 and 32.
struct LoadConfigLayout {
    // Byte offsets from the start of the structure, except size, which is the value written to its
    // Size field. The two layouts differ because pointers and counts take 8 bytes in PE32+ and 4
    // in PE32.
    std::uint32_t size, cookie, seh_table, seh_count, guard_table, guard_count, guard_flags, width;
};
// The size ends right after GuardFlags: 144 + 4 = 148 here, and 88 + 4 = 92 for PE32. Some cases
// below write offsets such as 88, 136 and 144 as plain numbers, so they must change along with
// this table.
constexpr LoadConfigLayout layout64{148, 88, 96, 104, 128, 136, 144, 8};
constexpr LoadConfigLayout layout32{92, 60, 64, 68, 80, 84, 88, 4};

// A hardened image: DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT and GUARD_CF;
// relocations; a load configuration with the default stack cookie in .data,
// a Guard function table and CF_INSTRUMENTED; a debug entry saying
// CET_COMPAT. Tests change one fact before build().
struct Hardened {
    testpe::Image image;
    // Offsets into these bytes are RVAs less rdata_rva. The load configuration starts at 0, the
    // relocations at 0x800, the debug entry at 0x900 and its data at 0x980, so larger contents
    // must not run into the next block.
    testpe::Bytes rdata;  // at rdata_rva
    testpe::Bytes data;   // at data_rva
    std::uint32_t data_characteristics = testpe::data_characteristics;
    std::uint32_t text_characteristics = testpe::text_characteristics;
    // Raising this grows only the section's size in memory; build() still stores 0x200 bytes in
    // the file.
    std::uint32_t data_virtual_size = 0x200;                            // past 0x200: zero-filled, not in the file
    // Runs at the end of build(), for facts that the builder lays down itself or that depend on
    // the finished file's size. The default does nothing, so build() can call it without a test.
    std::function<void(testpe::Bytes&)> patch = [](testpe::Bytes&) {};  // on the built file

    // The order matters: pe32_plus decides the layout and pointer width, and ImageBase enters the
    // stored addresses, so both are set before the first put_pointer().
    explicit Hardened(bool pe32_plus = true) {
        image.pe32_plus = pe32_plus;
        if (!pe32_plus) {
            image.Machine = 0x014c;
            // A base that fits 32 bits, since put_pointer() keeps only the low half in PE32. The
            // handler table below then lies at 0x400000 + 0x2000 + 0x600 = 0x402600.
            image.ImageBase = 0x400000;
            image.Characteristics = 0x0102;
        }
        // The sum is 0x4160 for PE32+ and 0x4140 for PE32, which has no HIGH_ENTROPY_VA. The
        // evidence strings quote these values with single bits added or removed.
        image.DllCharacteristics = 0x4000 | 0x0100 | 0x0040 | (pe32_plus ? 0x0020 : 0);
        const LoadConfigLayout& l = layout();
        rdata.put_u32(0, l.size);
        // The load configuration holds virtual addresses, not RVAs, so the base is added:
        // 0x140000000 + 0x3000 gives the 0x140003000 seen in the cookie evidence.
        put_pointer(rdata, l.cookie, image.ImageBase + data_rva);
        put_pointer(rdata, l.guard_table, image.ImageBase + rdata_rva + 0x700);
        put_pointer(rdata, l.guard_count, 2);
        // CF_INSTRUMENTED is bit 0x100. The case that writes 0x400 leaves it out and must fail.
        rdata.put_u32(l.guard_flags, 0x10000500);
        if (!pe32_plus) {
            // Only PE32 gets a handler table, because x64 exception handling is table-based and
            // safeseh does not apply there.
            put_pointer(rdata, l.seh_table, image.ImageBase + rdata_rva + 0x600);
            put_pointer(rdata, l.seh_count, 1);
        }
        // One relocation block: page 0x1000, two entries.
        rdata.put_u32(relocations_rva - rdata_rva, 0x1000);
        // The block's size counts its own 8-byte header and two 2-byte entries: 8 + 2 * 2 = 12,
        // the same size that the directory gets below.
        rdata.put_u32(relocations_rva - rdata_rva + 4, 12);
        // The top four bits are the relocation type and the low twelve the offset in the page:
        // type 10 patches a 64-bit address, type 3 a 32-bit one, both at 0x010. The second entry
        // stays zero, which is padding, yet the evidence counts it.
        rdata.put_u16(relocations_rva - rdata_rva + 8, pe32_plus ? 0xa010 : 0x3010);
        // One debug entry: type 20, 4 bytes at ex_dll_rva, CET_COMPAT.
        const std::uint32_t entry = debug_rva - rdata_rva;
        // The offsets within the 28-byte debug entry are 12 for Type, 16 for SizeOfData, 20 for
        // the data's RVA and 24 for its file offset.
        rdata.put_u32(entry + 12, 20);
        rdata.put_u32(entry + 16, 4);
        rdata.put_u32(entry + 20, ex_dll_rva);
        // The file offset of the same data: 0x400 of headers, 0x200 of .text, then 0x980 into
        // .rdata, which makes 0xf80. It must follow if .text in build() changes size.
        rdata.put_u32(entry + 24, 0x400 + 0x200 + (ex_dll_rva - rdata_rva));
        rdata.put_u32(ex_dll_rva - rdata_rva, 0x1);
        if (pe32_plus) {
            // The default cookie has to be the one of the image's own width. The PE32 default in a
            // PE32+ image is a failing case below.
            data.put_u64(0, 0x00002b992ddfa232);
        } else {
            data.put_u32(0, 0xbb40e64e);
        }
        // Slots 5, 6 and 10 are the relocation, debug and load configuration directories. There is
        // no import directory and no certificate table, so the checks on those do not apply until
        // a case adds one.
        image.other_directories = {{5, {relocations_rva, 12}}, {6, {debug_rva, 28}}, {10, {load_config_rva, l.size}}};
    }

    // Chosen anew at each call from image.pe32_plus. The reference stays valid because both
    // layouts are constants at namespace scope.
    const LoadConfigLayout& layout() const { return image.pe32_plus ? layout64 : layout32; }

    // Serves counts as well as addresses, since both have pointer width in the load configuration.
    // For PE32 the upper 32 bits of the value are dropped.
    void put_pointer(testpe::Bytes& bytes, std::uint32_t offset, std::uint64_t value) const {
        if (image.pe32_plus) {
            bytes.put_u64(offset, value);
        } else {
            bytes.put_u32(offset, static_cast<std::uint32_t>(value));
        }
    }

    // Overwrites the slot's entry if there is one, so that a slot is not listed twice, and appends
    // it otherwise. An RVA and size of 0 make the directory absent to the checks, as in
    // set_directory(10, 0, 0).
    void set_directory(unsigned slot, std::uint32_t rva, std::uint32_t size) {
        for (auto& [s, entry] : image.other_directories) {
            if (s == slot) {
                entry = {rva, size};
                return;
            }
        }
        image.other_directories.push_back({slot, {rva, size}});
    }

    std::vector<std::uint8_t> build() {
        // Fixed sizes keep the layout the same whatever a test wrote. At 0x1000 bytes .rdata ends
        // exactly where .data begins, at RVA 0x3000.
        rdata.resize(0x1000);
        data.resize(0x200);
        // The sections go into a copy, so a second build() would not add them to the image twice.
        testpe::Image copy = image;
        // The order of the sections fixes their numbers in the evidence: [1] .text, [2] .rdata,
        // [3] .data.
        copy.add_section(".text", text_rva, std::vector<std::uint8_t>(0x200, 0xc3), text_characteristics);
        copy.add_section(".rdata", rdata_rva, rdata.data(), testpe::rdata_characteristics);
        copy.add_section(".data", data_rva, data.data(), data_characteristics).VirtualSize = data_virtual_size;
        testpe::Bytes file = copy.build();
        // Must come after the layout, since a patch writes at final file offsets and may use the
        // file's size.
        patch(file);
        return file.data();
    }
};

// Loads headers and sections in file order before anything uses them; the digests take the offsets
// and optional header that those steps fill in. The buffer and image end with this call, so a
// result must not refer to their bytes.
std::vector<CheckResult> checks_of(const std::vector<std::uint8_t>& bytes) {
    const ImageBuffer file = ImageBuffer::copy_of(bytes.data(), bytes.size());
    PeImage image(file);
    image.load_dos_header();
    image.load_file_header();
    image.load_optional_header();
    image.load_section_table();
    image.map_sections();
    ImageDigests digests(file, image.offsets(), image.optional_header());
    return run_checks(image, digests);
}

// The reference points into results, which must outlive it. An unknown name marks the test as
// failed but lets it go on.
const CheckResult& find(const std::vector<CheckResult>& results, const std::string& name) {
    for (const CheckResult& r : results) {
        if (r.name == name) return r;
    }
    ADD_FAILURE() << "no check " << name;
    // Static, so the reference returned after a failed lookup stays valid once the function ends.
    static const CheckResult none{"", CheckVerdict::not_applicable, ""};
    return none;
}

TEST(Checks, TheHardenedFixturePassesEveryApplicableCheck) {
    for (const bool pe32_plus : {true, false}) {
        Hardened hardened(pe32_plus);
        const std::vector<CheckResult> results = checks_of(hardened.build());
        // An assertion that stops the test, because the loop indexes both lists with the same i.
        // Results must come in the order of the definitions.
        ASSERT_EQ(results.size(), check_definitions().size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_STREQ(results[i].name, check_definitions()[i].name);
            const std::string name = results[i].name;
            CheckVerdict expected = CheckVerdict::pass;
            // The fixture leaves FORCE_INTEGRITY clear, so this is the one check that applies and
            // fails.
            if (name == "force_integrity") expected = CheckVerdict::fail;
            // What does not apply to the fixture: it is no DLL, has no imports and no signature.
            // Safeseh is left out for PE32+ and high_entropy_va for PE32. A new check is expected
            // to pass unless it is named here.
            if (name == "image_base_above_4gib" || name == "no_executable_import_section" ||
                name.starts_with("signature_") || (pe32_plus && name == "safeseh") ||
                (!pe32_plus && name == "high_entropy_va")) {
                expected = CheckVerdict::not_applicable;
            }
            EXPECT_EQ(results[i].verdict, expected)
                << (pe32_plus ? "PE32+ " : "PE32 ") << name << ": " << results[i].evidence;
        }
    }
}

struct Case {
    const char* what;
    bool pe32_plus;
    // Called on a fresh fixture after its constructor and before build(), so it can change fields,
    // stored bytes or the patch.
    std::function<void(Hardened&)> change;
    const char* check;
    CheckVerdict verdict;
    // Compared as a whole string, so a change of wording in a check shows up here.
    const char* evidence;
};

using enum CheckVerdict;

// The flag values follow from the fixture's: 0x4160 without 0x0040 is 0x4120, and without 0x4000
// it is 0x160. A row may set more than one field when the fact needs it, as where the image must
// first be a DLL for its base to matter.
const Case cases[] = {
    {"the hardened image's own evidence", true, [](Hardened&) {}, "aslr", pass,
     "DllCharacteristics 0x4160 has DYNAMIC_BASE, base relocations at RVA 0x2800 (first block: page 0x1000, 2 "
     "entries)"},
    {"DYNAMIC_BASE clear", true, [](Hardened& h) { h.image.DllCharacteristics &= ~0x0040; }, "aslr", fail,
     "DllCharacteristics 0x4120 lacks DYNAMIC_BASE"},
    {"relocations stripped", true, [](Hardened& h) { h.image.Characteristics |= 0x0001; }, "aslr", fail,
     "DllCharacteristics 0x4160 has DYNAMIC_BASE, but Characteristics 0x23 has RELOCS_STRIPPED: the image cannot "
     "move"},
    {"no relocation directory", true, [](Hardened& h) { h.set_directory(5, 0, 0); }, "aslr", fail,
     "DllCharacteristics 0x4160 has DYNAMIC_BASE, but no base relocations (directory RVA 0x0, size 0x0)"},
    {"a relocation directory whose first block is too short", true,
     [](Hardened& h) { h.rdata.put_u32(relocations_rva - rdata_rva + 4, 4); }, "aslr", fail,
     "DllCharacteristics 0x4160 has DYNAMIC_BASE, but the base relocation directory at RVA 0x2800 holds no block"},
    {"HIGH_ENTROPY_VA clear", true, [](Hardened& h) { h.image.DllCharacteristics &= ~0x0020; }, "high_entropy_va", fail,
     "DllCharacteristics 0x4140 lacks HIGH_ENTROPY_VA"},
    {"PE32 has no high-entropy address space", false, [](Hardened&) {}, "high_entropy_va", not_applicable,
     "PE32: a 32-bit address space"},
    {"a PE32+ DLL below 4 GiB", true,
     [](Hardened& h) {
         // The DLL bit makes the check apply; without it the verdict would be not_applicable.
         h.image.Characteristics |= 0x2000;
         // The limit is 0x100000000. Addresses already stored in .rdata keep the old base, so this
         // row looks only at a check whose evidence is ImageBase itself.
         h.image.ImageBase = 0x10000000;
     },
     "image_base_above_4gib", fail, "ImageBase 0x10000000 is below 4 GiB"},
    {"a PE32+ DLL above 4 GiB", true,
     [](Hardened& h) {
         h.image.Characteristics |= 0x2000;
         h.image.ImageBase = 0x180000000;
     },
     "image_base_above_4gib", pass, "ImageBase 0x180000000 is above 4 GiB"},
    {"an executable's base is its own affair", true, [](Hardened&) {}, "image_base_above_4gib", not_applicable,
     "Characteristics 0x22 lacks DLL: not a DLL"},
    {"NX_COMPAT clear", true, [](Hardened& h) { h.image.DllCharacteristics &= ~0x0100; }, "nx", fail,
     "DllCharacteristics 0x4060 lacks NX_COMPAT"},
    {"the Guard fields", true, [](Hardened&) {}, "cfg", pass,
     "DllCharacteristics 0x4160 has GUARD_CF, GuardFlags 0x10000500 has CF_INSTRUMENTED, GuardCFFunctionTable "
     "0x140002700, GuardCFFunctionCount 2"},
    {"GUARD_CF clear", true, [](Hardened& h) { h.image.DllCharacteristics &= ~0x4000; }, "cfg", fail,
     "DllCharacteristics 0x160 lacks GUARD_CF"},
    {"GUARD_CF without a load configuration", true, [](Hardened& h) { h.set_directory(10, 0, 0); }, "cfg", fail,
     "DllCharacteristics 0x4160 has GUARD_CF, but no load configuration"},
    {"GUARD_CF with an empty function table", true, [](Hardened& h) { h.put_pointer(h.rdata, 136, 0); }, "cfg", fail,
     "DllCharacteristics 0x4160 has GUARD_CF, GuardFlags 0x10000500 has CF_INSTRUMENTED, GuardCFFunctionTable "
     "0x140002700, GuardCFFunctionCount 0"},
    {"GUARD_CF without CF_INSTRUMENTED", true, [](Hardened& h) { h.rdata.put_u32(144, 0x400); }, "cfg", fail,
     "DllCharacteristics 0x4160 has GUARD_CF, GuardFlags 0x400 lacks CF_INSTRUMENTED, GuardCFFunctionTable "
     "0x140002700, GuardCFFunctionCount 2"},
    {"a load configuration too short for the Guard fields", true, [](Hardened& h) { h.rdata.put_u32(0, 0x70); }, "cfg",
     fail,
     "DllCharacteristics 0x4160 has GUARD_CF, but the load configuration (Size 0x70) ends before its Guard fields"},
    {"a load configuration in no section", true, [](Hardened& h) { h.set_directory(10, 0x9000, 148); }, "cfg", fail,
     "DllCharacteristics 0x4160 has GUARD_CF, but load configuration at RVA 0x9000 is in no section"},
    {"CET_COMPAT", true, [](Hardened&) {}, "cet_shadow_stack", pass, "extended DLL characteristics 0x1 has CET_COMPAT"},
    {"CET_COMPAT clear", true, [](Hardened& h) { h.rdata.put_u32(ex_dll_rva - rdata_rva, 0x40); }, "cet_shadow_stack",
     fail, "extended DLL characteristics 0x40 lacks CET_COMPAT"},
    {"no extended DLL characteristics entry", true, [](Hardened& h) { h.rdata.put_u32(debug_rva - rdata_rva + 12, 2); },
     "cet_shadow_stack", fail, "the debug directory at RVA 0x2900 has no extended DLL characteristics entry"},
    {"no debug directory", true, [](Hardened& h) { h.set_directory(6, 0, 0); }, "cet_shadow_stack", fail,
     "no debug directory, so no extended DLL characteristics"},
    {"ARM64 has no shadow stack of this kind", true, [](Hardened& h) { h.image.Machine = 0xaa64; }, "cet_shadow_stack",
     not_applicable, "Machine 0xaa64: not x86 or x64"},
    {"x64 exception handling is table-based", true, [](Hardened&) {}, "safeseh", not_applicable,
     "Machine 0x8664: table-based exception handling"},
    {"x86 with a handler table", false, [](Hardened&) {}, "safeseh", pass,
     "DllCharacteristics 0x4140 lacks NO_SEH, SEHandlerTable 0x402600, SEHandlerCount 1"},
    {"x86 with NO_SEH", false,
     [](Hardened& h) {
         h.image.DllCharacteristics |= 0x0400;
         // Offset 64 is SEHandlerTable in the PE32 layout. With the table gone, the pass can come
         // only from NO_SEH; the next row has the same zero without the flag and fails.
         h.put_pointer(h.rdata, 64, 0);
     },
     "safeseh", pass, "DllCharacteristics 0x4540 has NO_SEH: no exception handler at all"},
    {"x86 without a handler table", false, [](Hardened& h) { h.put_pointer(h.rdata, 64, 0); }, "safeseh", fail,
     "DllCharacteristics 0x4140 lacks NO_SEH, SEHandlerTable 0x0, SEHandlerCount 1"},
    {"x86 with a load configuration too short for SEHandlerTable", false, [](Hardened& h) { h.rdata.put_u32(0, 64); },
     "safeseh", fail,
     "DllCharacteristics 0x4140 lacks NO_SEH, and the load configuration (Size 0x40) ends before SEHandlerTable"},
    {"x86 without a load configuration", false, [](Hardened& h) { h.set_directory(10, 0, 0); }, "safeseh", fail,
     "DllCharacteristics 0x4140 lacks NO_SEH, and no load configuration"},
    {"the default cookie, PE32+", true, [](Hardened&) {}, "stack_cookie", pass,
     "SecurityCookie 0x140003000 in [3] .data holds 0x2b992ddfa232, the default that the loader replaces"},
    {"the default cookie, PE32", false, [](Hardened&) {}, "stack_cookie", pass,
     "SecurityCookie 0x403000 in [3] .data holds 0xbb40e64e, the default that the loader replaces"},
    {"a cookie the loader keeps", true, [](Hardened& h) { h.data.put_u64(0, 0x1234); }, "stack_cookie", fail,
     "SecurityCookie 0x140003000 in [3] .data holds 0x1234, not the default 0x2b992ddfa232 that the loader replaces"},
    {"the 32-bit default in a PE32+ image", true, [](Hardened& h) { h.data.put_u64(0, 0xbb40e64e); }, "stack_cookie",
     fail,
     "SecurityCookie 0x140003000 in [3] .data holds 0xbb40e64e, not the default 0x2b992ddfa232 that the loader "
     "replaces"},
    {"no cookie", true, [](Hardened& h) { h.put_pointer(h.rdata, 88, 0); }, "stack_cookie", fail,
     "SecurityCookie 0: no stack cookie"},
    {"a cookie below the image base", true, [](Hardened& h) { h.put_pointer(h.rdata, 88, 0x3000); }, "stack_cookie",
     fail, "SecurityCookie 0x3000 is in no section"},
    {"a cookie in the zero-filled part of its section", true,
     [](Hardened& h) {
         // Stretches .data in memory to RVA 0x3fff while the file keeps 0x200 bytes of it.
         h.data_virtual_size = 0x1000;
         // This address is 0x800 into .data: inside its 0x1000 bytes of memory but past the 0x200
         // in the file, so there is no stored value to compare.
         h.put_pointer(h.rdata, 88, 0x140003800);
     },
     "stack_cookie", fail, "SecurityCookie 0x140003800 in [3] .data is past its data in the file"},
    {"a load configuration too short for SecurityCookie", true, [](Hardened& h) { h.rdata.put_u32(0, 88); },
     "stack_cookie", fail, "the load configuration (Size 0x58) ends before SecurityCookie"},
    {"no load configuration", true, [](Hardened& h) { h.set_directory(10, 0, 0); }, "stack_cookie", fail,
     "no load configuration"},
    {"FORCE_INTEGRITY", true, [](Hardened& h) { h.image.DllCharacteristics |= 0x0080; }, "force_integrity", pass,
     "DllCharacteristics 0x41e0 has FORCE_INTEGRITY"},
    {"no section writable and executable", true, [](Hardened&) {}, "no_writable_executable_section", pass,
     "none of the 3 sections is writable and executable"},
    {"one section writable and executable", true, [](Hardened& h) { h.data_characteristics |= 0x20000000; },
     "no_writable_executable_section", fail, "[3] .data is writable and executable (Characteristics 0xe0000040)"},
    {"two sections writable and executable", true,
     [](Hardened& h) {
         h.data_characteristics |= 0x20000000;
         // Makes .text 0xe0000020. The evidence describes the first such section in table order
         // and adds the total, so .text is named although .data was changed too.
         h.text_characteristics |= 0x80000000;
     },
     "no_writable_executable_section", fail,
     "[1] .text is writable and executable (Characteristics 0xe0000020) (2 sections in all)"},
    {"a writable shared section", true, [](Hardened& h) { h.data_characteristics |= 0x10000000; },
     "no_writable_shared_section", fail, "[3] .data is writable and shared (Characteristics 0xd0000040)"},
    {"a shared section that is read-only", true, [](Hardened& h) { h.data_characteristics = 0x50000040; },
     "no_writable_shared_section", pass, "none of the 3 sections is writable and shared"},
    {"imports in a read-only section", true, [](Hardened& h) { h.image.import_rva = rdata_rva + 0xa00; },
     "no_executable_import_section", pass,
     "the import directory at RVA 0x2a00 is in [2] .rdata, Characteristics 0x40000040 (not executable)"},
    {"imports in the code section", true, [](Hardened& h) { h.image.import_rva = text_rva + 0x100; },
     "no_executable_import_section", fail,
     "the import directory at RVA 0x1100 is in [1] .text, Characteristics 0x60000020 (executable)"},
    {"imports in no section", true, [](Hardened& h) { h.image.import_rva = 0x9000; }, "no_executable_import_section",
     not_applicable, "the import directory at RVA 0x9000 is in no section"},
    {"a section name that could drive a terminal, kept raw for the sinks to escape", true,
     [](Hardened& h) {
         h.data_characteristics |= 0x20000000;
         // Skips two section headers to reach that of .data, whose first field is the name.
         const std::size_t third = h.image.section_table_offset() + 2 * testpe::section_field::size;
         // The offset is captured by value because the patch runs in build(), after this function
         // has returned. The explicit length of 5 covers ESC, three characters and the newline,
         // exactly replacing the five of ".data"; the rest of the 8-byte name field stays as it
         // was.
         h.patch = [third](testpe::Bytes& file) { file.put_bytes(third, std::string("\x1b[2J\n", 5)); };
     },
     "no_writable_executable_section", fail, "[3] \x1b[2J\n is writable and executable (Characteristics 0xe0000040)"},
    {"unsigned", true, [](Hardened&) {}, "signature_digests_match", not_applicable, "no certificate table: not signed"},
    {"a certificate table whose entry is no signature", true,
     [](Hardened& h) {
         // One whole entry of 16 bytes: length 16, revision 0x0200, type 1, then 8 bytes of
         // content. The table is present and well formed in length, so the check applies but finds
         // no signature.
         h.image.overlay = {16, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // WIN_CERT_TYPE_X509
         // Each data directory takes 8 bytes, and slot 4 is the certificate table. The 64-bit
         // offset fits because this row builds a PE32+ image.
         const std::size_t slot = h.image.optional_header_offset() + testpe::optional_field::DataDirectory64 + 4 * 8;
         h.patch = [slot](testpe::Bytes& file) {
             // This directory holds a file offset rather than an RVA. The overlay is the last 16
             // bytes of the file, so its place is known only once the file is built.
             file.put_u32(slot, static_cast<std::uint32_t>(file.size() - 16));
             file.put_u32(slot + 4, 16);
         };
     },
     "signature_digests_match", fail, "0 signatures: entry [0] is not a signature"},
};

// Each row gets its own fixture, so changes do not add up. The expectations do not stop the loop,
// and a failing row names itself through what.
TEST(Checks, EachFactGivesItsVerdictAndEvidence) {
    for (const Case& c : cases) {
        Hardened hardened(c.pe32_plus);
        c.change(hardened);
        const std::vector<CheckResult> results = checks_of(hardened.build());
        const CheckResult& result = find(results, c.check);
        EXPECT_EQ(result.verdict, c.verdict) << c.what << ": " << result.evidence;
        EXPECT_EQ(result.evidence, c.evidence) << c.what;
    }
}

// The checks read what their blocks read, each once: a debug directory that
// fills its section with entries none of which is the one sought is walked
// once to its end, the relocations only to their first block, however many.
TEST(Checks, ReadEachEntryOnceWithinTheFile) {
    Hardened hardened;
    // 4096 / 28 gives 146 whole entries, 4088 bytes, with 8 bytes left over.
    constexpr std::uint32_t entries = 0x1000 / 28;
    hardened.set_directory(6, rdata_rva, entries * 28);
    // Both directories cover the same bytes, so one pattern has to serve as debug entries and as a
    // first relocation block.
    hardened.set_directory(5, rdata_rva, 0x1000);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // For the relocations only the value at offset 4 matters: a size of 8 is a bare header,
        // the smallest block that still counts as one.
        hardened.rdata.put_u32(i * 28 + 4, 8);   // a relocation block of 8 bytes; a debug time stamp
        // Written to each entry, so no Type left by the constructor can end the walk early.
        hardened.rdata.put_u32(i * 28 + 12, 2);  // Type: CodeView, not the one sought
    }
    // The loop has overwritten parts of the load configuration, such as the cookie field at 3 * 28
    // + 4 = 88. Removing the directory keeps those values, and the reads they would cause, out of
    // the test.
    hardened.set_directory(10, 0, 0);
    const std::vector<std::uint8_t> bytes = hardened.build();
    // The loading steps of checks_of() are repeated here because the test needs the buffer's
    // meter, which that function does not hand out.
    const ImageBuffer file = ImageBuffer::copy_of(bytes.data(), bytes.size());
    PeImage image(file);
    image.load_dos_header();
    image.load_file_header();
    image.load_optional_header();
    image.load_section_table();
    image.map_sections();
    ImageDigests digests(file, image.offsets(), image.optional_header());
    // Taken after loading and after the digests are set up, so that the difference counts only
    // what run_checks() reads.
    const std::uint64_t before = file.meter().read();
    const std::vector<CheckResult> results = run_checks(image, digests);
    const std::uint64_t read = file.meter().read() - before;
    EXPECT_EQ(find(results, "cet_shadow_stack").evidence,
              "the debug directory at RVA 0x2000 has no extended DLL characteristics entry");
    EXPECT_EQ(find(results, "aslr").verdict, CheckVerdict::pass) << find(results, "aslr").evidence;
    // Every debug entry once, one relocation block header, the section
    // table for the section checks; nothing twice.
    EXPECT_GE(read, entries * 28u);
    // The limit is 4088 + 8 + 120 + 64 = 4280 bytes, the last 64 being slack. A second walk of the
    // debug entries would add 4088 and exceed it.
    EXPECT_LT(read, entries * 28u + 8 + 3 * 40 + 64);
}

TEST(Checks, ListsNameChecksAndSets) {
    const std::span<const CheckDefinition> definitions = check_definitions();
    // A check's bit is its position in the definitions: the first is 1, the third 4. The expected
    // sets are built this way so that they follow the list when checks are added or moved.
    const auto bit = [&](std::string_view name) {
        for (std::size_t i = 0; i < definitions.size(); ++i) {
            if (name == definitions[i].name) return CheckSet{1} << i;
        }
        ADD_FAILURE() << name;
        return CheckSet{0};
    };
    EXPECT_EQ(parse_check_list("nx"), bit("nx"));
    // Order and repetition do not matter, since a set holds each bit once.
    EXPECT_EQ(parse_check_list("nx,aslr,nx"), bit("nx") | bit("aslr"));
    CheckSet every = 0, defaults = 0;
    for (const CheckDefinition& d : definitions) {
        every |= bit(d.name);
        if (d.in_default) defaults |= bit(d.name);
    }
    EXPECT_EQ(parse_check_list("all"), every);
    EXPECT_EQ(parse_check_list("default"), defaults);
    // "default" is also allowed as one item among others, and the sets are joined.
    EXPECT_EQ(parse_check_list("default,cet_shadow_stack"), defaults | bit("cet_shadow_stack"));
    // The opt-in checks stay out of the default set.
    EXPECT_EQ(defaults & (bit("cet_shadow_stack") | bit("force_integrity")), 0u);
    // Empty items, wrong case, stray spaces and unknown names each reject the whole list. In
    // "default,bogus" the good item does not save it, so a typing error cannot quietly drop a
    // check.
    for (const char* bad : {"", ",", "nx,", ",nx", "NX", "nx ,aslr", "bogus", "default,bogus"}) {
        EXPECT_EQ(parse_check_list(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace quillon
