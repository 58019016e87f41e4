/*
 * Turns a machine and a relocation type number into the type's name by searching a constant table
 * for that machine. relocation_type_name asks types_of for the table and scans it, so an unknown
 * machine, which yields an empty table, and an unlisted type both end in null. The number alone
 * means nothing: 0x0004 is REL32 on x64, BRANCH11 on ARM and PAGEBASE_REL21 on ARM64, and has no
 * name on x86.
 */
#include "pe/relocation_types.h"

#include <array>
#include <span>

namespace quillon {
namespace {

// Pairs a number with its name. The numbers have gaps, so each table stores them explicitly rather
// than using the array index; a new row can go anywhere, provided its number is not already in
// that table, since the first match wins.
struct TypeName {
    std::uint16_t type;
    const char* name;
};

constexpr TypeName i386_types[] = {
    {0x0000, "IMAGE_REL_I386_ABSOLUTE"}, {0x0001, "IMAGE_REL_I386_DIR16"},   {0x0002, "IMAGE_REL_I386_REL16"},
    {0x0006, "IMAGE_REL_I386_DIR32"},    {0x0007, "IMAGE_REL_I386_DIR32NB"}, {0x0009, "IMAGE_REL_I386_SEG12"},
    {0x000a, "IMAGE_REL_I386_SECTION"},  {0x000b, "IMAGE_REL_I386_SECREL"},  {0x000c, "IMAGE_REL_I386_TOKEN"},
    {0x000d, "IMAGE_REL_I386_SECREL7"},  {0x0014, "IMAGE_REL_I386_REL32"},
};

constexpr TypeName amd64_types[] = {
    {0x0000, "IMAGE_REL_AMD64_ABSOLUTE"}, {0x0001, "IMAGE_REL_AMD64_ADDR64"},  {0x0002, "IMAGE_REL_AMD64_ADDR32"},
    {0x0003, "IMAGE_REL_AMD64_ADDR32NB"}, {0x0004, "IMAGE_REL_AMD64_REL32"},   {0x0005, "IMAGE_REL_AMD64_REL32_1"},
    {0x0006, "IMAGE_REL_AMD64_REL32_2"},  {0x0007, "IMAGE_REL_AMD64_REL32_3"}, {0x0008, "IMAGE_REL_AMD64_REL32_4"},
    {0x0009, "IMAGE_REL_AMD64_REL32_5"},  {0x000a, "IMAGE_REL_AMD64_SECTION"}, {0x000b, "IMAGE_REL_AMD64_SECREL"},
    {0x000c, "IMAGE_REL_AMD64_SECREL7"},  {0x000d, "IMAGE_REL_AMD64_TOKEN"},   {0x000e, "IMAGE_REL_AMD64_SREL32"},
    {0x000f, "IMAGE_REL_AMD64_PAIR"},     {0x0010, "IMAGE_REL_AMD64_SSPAN32"},
};

// One table serves the three 32-bit ARM machine values; 0x0006, 0x0007 and 0x000b to 0x000d are
// among the numbers it leaves out, and they give null.
constexpr TypeName arm_types[] = {
    {0x0000, "IMAGE_REL_ARM_ABSOLUTE"}, {0x0001, "IMAGE_REL_ARM_ADDR32"},    {0x0002, "IMAGE_REL_ARM_ADDR32NB"},
    {0x0003, "IMAGE_REL_ARM_BRANCH24"}, {0x0004, "IMAGE_REL_ARM_BRANCH11"},  {0x0005, "IMAGE_REL_ARM_TOKEN"},
    {0x0008, "IMAGE_REL_ARM_BLX24"},    {0x0009, "IMAGE_REL_ARM_BLX11"},     {0x000a, "IMAGE_REL_ARM_REL32"},
    {0x000e, "IMAGE_REL_ARM_SECTION"},  {0x000f, "IMAGE_REL_ARM_SECREL"},    {0x0010, "IMAGE_REL_ARM_MOV32A"},
    {0x0011, "IMAGE_REL_ARM_MOV32T"},   {0x0012, "IMAGE_REL_ARM_BRANCH20T"}, {0x0014, "IMAGE_REL_ARM_BRANCH24T"},
    {0x0015, "IMAGE_REL_ARM_BLX23T"},   {0x0016, "IMAGE_REL_ARM_PAIR"},
};

constexpr TypeName arm64_types[] = {
    {0x0000, "IMAGE_REL_ARM64_ABSOLUTE"},       {0x0001, "IMAGE_REL_ARM64_ADDR32"},
    {0x0002, "IMAGE_REL_ARM64_ADDR32NB"},       {0x0003, "IMAGE_REL_ARM64_BRANCH26"},
    {0x0004, "IMAGE_REL_ARM64_PAGEBASE_REL21"}, {0x0005, "IMAGE_REL_ARM64_REL21"},
    {0x0006, "IMAGE_REL_ARM64_PAGEOFFSET_12A"}, {0x0007, "IMAGE_REL_ARM64_PAGEOFFSET_12L"},
    {0x0008, "IMAGE_REL_ARM64_SECREL"},         {0x0009, "IMAGE_REL_ARM64_SECREL_LOW12A"},
    {0x000a, "IMAGE_REL_ARM64_SECREL_HIGH12A"}, {0x000b, "IMAGE_REL_ARM64_SECREL_LOW12L"},
    {0x000c, "IMAGE_REL_ARM64_TOKEN"},          {0x000d, "IMAGE_REL_ARM64_SECTION"},
    {0x000e, "IMAGE_REL_ARM64_ADDR64"},         {0x000f, "IMAGE_REL_ARM64_BRANCH19"},
    {0x0010, "IMAGE_REL_ARM64_BRANCH14"},       {0x0011, "IMAGE_REL_ARM64_REL32"},
};

// The returned span refers to a constexpr array of static lifetime, so it stays valid after the
// call. An empty span stands for a machine without a table, which lets the caller's loop run zero
// times with no separate test.
std::span<const TypeName> types_of(std::uint16_t machine) {
    switch (machine) {
        case 0x014c: return i386_types;
        case 0x8664: return amd64_types;
        case 0x01c0:  // ARM
        case 0x01c2:  // Thumb
        case 0x01c4:  // ARMNT
            return arm_types;
        case 0xaa64:  // ARM64
        case 0xa641:  // ARM64EC
        case 0xa64e:  // ARM64X
            return arm64_types;
        default: return {};
    }
}

}  // namespace

// The result points at a string literal and must not be freed.
const char* relocation_type_name(std::uint16_t machine, std::uint16_t type) {
    for (const TypeName& entry : types_of(machine)) {
        if (entry.type == type) return entry.name;
    }
    return nullptr;
}

}  // namespace quillon
