// Layouts of the PE/COFF records that the report reads: each record's size in
// the file, and its fields as typed fields (image/field.h), each with its type
// and offset, read with load<Record::Field>(record).
//
// Naming: a record, field or constant that the format's documentation names
// keeps that name exactly (IMAGE_FILE_HEADER, NumberOfSections,
// IMAGE_DIRECTORY_ENTRY_TLS); a record or field the documentation does not
// name (a piece read alone, such as the optional header's Magic) is in
// CamelCase; sizes and offsets of this tool's own, not fields, are in
// snake_case, and so is the list of a record's fields, all_fields.
//
// A record whose fields are all listed in all_fields is checked to be tiled
// by them (fields_tile); every field is checked to lie inside its record.
#pragma once

#include <cstdint>

#include "image/field.h"

namespace quillon::pe {

struct IMAGE_DOS_HEADER : Record<64> {
    using e_magic = Field<std::uint16_t, 0>;
    using e_cblp = Field<std::uint16_t, 2>;
    using e_cp = Field<std::uint16_t, 4>;
    using e_crlc = Field<std::uint16_t, 6>;
    using e_cparhdr = Field<std::uint16_t, 8>;
    using e_minalloc = Field<std::uint16_t, 10>;
    using e_maxalloc = Field<std::uint16_t, 12>;
    using e_ss = Field<std::uint16_t, 14>;
    using e_sp = Field<std::uint16_t, 16>;
    using e_csum = Field<std::uint16_t, 18>;
    using e_ip = Field<std::uint16_t, 20>;
    using e_cs = Field<std::uint16_t, 22>;
    using e_lfarlc = Field<std::uint16_t, 24>;
    using e_ovno = Field<std::uint16_t, 26>;
    using e_res = Field<std::uint16_t[4], 28>;
    using e_oemid = Field<std::uint16_t, 36>;
    using e_oeminfo = Field<std::uint16_t, 38>;
    using e_res2 = Field<std::uint16_t[10], 40>;
    using e_lfanew = Field<std::uint32_t, 60>;  // signed in the format; read unsigned
    using all_fields = FieldList<e_magic, e_cblp, e_cp, e_crlc, e_cparhdr, e_minalloc, e_maxalloc, e_ss, e_sp, e_csum,
                                 e_ip, e_cs, e_lfarlc, e_ovno, e_res, e_oemid, e_oeminfo, e_res2, e_lfanew>;
};
static_assert(fields_tile<IMAGE_DOS_HEADER>());
inline constexpr std::uint16_t IMAGE_DOS_SIGNATURE = 0x5A4D;  // "MZ"

// The 4-byte signature at e_lfanew.
struct PeSignature : Record<4> {
    using Signature = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Signature>;
};
static_assert(fields_tile<PeSignature>());
inline constexpr std::uint32_t IMAGE_NT_SIGNATURE = 0x00004550;  // "PE\0\0"

struct IMAGE_FILE_HEADER : Record<20> {
    using Machine = Field<std::uint16_t, 0>;
    using NumberOfSections = Field<std::uint16_t, 2>;
    using TimeDateStamp = Field<std::uint32_t, 4>;
    using PointerToSymbolTable = Field<std::uint32_t, 8>;
    using NumberOfSymbols = Field<std::uint32_t, 12>;
    using SizeOfOptionalHeader = Field<std::uint16_t, 16>;
    using Characteristics = Field<std::uint16_t, 18>;
    using all_fields = FieldList<Machine, NumberOfSections, TimeDateStamp, PointerToSymbolTable, NumberOfSymbols,
                                 SizeOfOptionalHeader, Characteristics>;
};
static_assert(fields_tile<IMAGE_FILE_HEADER>());

// Offsets from the PE signature: the file header follows it, the optional
// header follows the file header.
inline constexpr std::uint64_t file_header_offset = PeSignature::size;
inline constexpr std::uint64_t optional_header_offset = file_header_offset + IMAGE_FILE_HEADER::size;

// The optional header's first field, read alone to choose the layout.
struct OptionalHeaderMagic : Record<2> {
    using Magic = Field<std::uint16_t, 0>;
    using all_fields = FieldList<Magic>;
};
static_assert(fields_tile<OptionalHeaderMagic>());
inline constexpr std::uint16_t IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20b;

struct IMAGE_DATA_DIRECTORY : Record<8> {
    using VirtualAddress = Field<std::uint32_t, 0>;
    using Size = Field<std::uint32_t, 4>;
    using all_fields = FieldList<VirtualAddress, Size>;
};
static_assert(fields_tile<IMAGE_DATA_DIRECTORY>());

// Both layouts have room for 16 directories.
inline constexpr unsigned data_directory_slots = 16;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_EXPORT = 0;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_SECURITY = 4;  // a file offset, not an RVA
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_TLS = 9;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT = 11;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13;
inline constexpr unsigned IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR = 14;

// The optional header's fields that both layouts keep at the same place, in
// a layout of `Size` bytes.
template <std::uint64_t Size>
struct OptionalHeaderCommon : Record<Size> {
    template <typename T, std::uint64_t Offset>
    using Field = quillon::Field<T, Offset, Size>;
    using Magic = Field<std::uint16_t, 0>;
    using MajorLinkerVersion = Field<std::uint8_t, 2>;
    using MinorLinkerVersion = Field<std::uint8_t, 3>;
    using SizeOfCode = Field<std::uint32_t, 4>;
    using SizeOfInitializedData = Field<std::uint32_t, 8>;
    using SizeOfUninitializedData = Field<std::uint32_t, 12>;
    using AddressOfEntryPoint = Field<std::uint32_t, 16>;
    using BaseOfCode = Field<std::uint32_t, 20>;
    using SectionAlignment = Field<std::uint32_t, 32>;
    using FileAlignment = Field<std::uint32_t, 36>;
    using MajorOperatingSystemVersion = Field<std::uint16_t, 40>;
    using MinorOperatingSystemVersion = Field<std::uint16_t, 42>;
    using MajorImageVersion = Field<std::uint16_t, 44>;
    using MinorImageVersion = Field<std::uint16_t, 46>;
    using MajorSubsystemVersion = Field<std::uint16_t, 48>;
    using MinorSubsystemVersion = Field<std::uint16_t, 50>;
    using Win32VersionValue = Field<std::uint32_t, 52>;
    using SizeOfImage = Field<std::uint32_t, 56>;
    using SizeOfHeaders = Field<std::uint32_t, 60>;
    using CheckSum = Field<std::uint32_t, 64>;
    using Subsystem = Field<std::uint16_t, 68>;
    using DllCharacteristics = Field<std::uint16_t, 70>;
};

// ImageBase and the four stack and heap sizes after DllCharacteristics are
// 32-bit in PE32 and 64-bit in PE32+, which moves everything after them;
// PE32 has BaseOfData where PE32+ has the upper half of ImageBase.
struct IMAGE_OPTIONAL_HEADER32 : OptionalHeaderCommon<224> {
    using BaseOfData = Field<std::uint32_t, 24>;
    using ImageBase = Field<std::uint32_t, 28>;
    using SizeOfStackReserve = Field<std::uint32_t, 72>;
    using SizeOfStackCommit = Field<std::uint32_t, 76>;
    using SizeOfHeapReserve = Field<std::uint32_t, 80>;
    using SizeOfHeapCommit = Field<std::uint32_t, 84>;
    using LoaderFlags = Field<std::uint32_t, 88>;
    using NumberOfRvaAndSizes = Field<std::uint32_t, 92>;
    using DataDirectory = Field<IMAGE_DATA_DIRECTORY[data_directory_slots], 96>;
    using all_fields =
        FieldList<Magic, MajorLinkerVersion, MinorLinkerVersion, SizeOfCode, SizeOfInitializedData,
                  SizeOfUninitializedData, AddressOfEntryPoint, BaseOfCode, BaseOfData, ImageBase, SectionAlignment,
                  FileAlignment, MajorOperatingSystemVersion, MinorOperatingSystemVersion, MajorImageVersion,
                  MinorImageVersion, MajorSubsystemVersion, MinorSubsystemVersion, Win32VersionValue, SizeOfImage,
                  SizeOfHeaders, CheckSum, Subsystem, DllCharacteristics, SizeOfStackReserve, SizeOfStackCommit,
                  SizeOfHeapReserve, SizeOfHeapCommit, LoaderFlags, NumberOfRvaAndSizes, DataDirectory>;
};
static_assert(fields_tile<IMAGE_OPTIONAL_HEADER32>());

struct IMAGE_OPTIONAL_HEADER64 : OptionalHeaderCommon<240> {
    using ImageBase = Field<std::uint64_t, 24>;
    using SizeOfStackReserve = Field<std::uint64_t, 72>;
    using SizeOfStackCommit = Field<std::uint64_t, 80>;
    using SizeOfHeapReserve = Field<std::uint64_t, 88>;
    using SizeOfHeapCommit = Field<std::uint64_t, 96>;
    using LoaderFlags = Field<std::uint32_t, 104>;
    using NumberOfRvaAndSizes = Field<std::uint32_t, 108>;
    using DataDirectory = Field<IMAGE_DATA_DIRECTORY[data_directory_slots], 112>;
    using all_fields =
        FieldList<Magic, MajorLinkerVersion, MinorLinkerVersion, SizeOfCode, SizeOfInitializedData,
                  SizeOfUninitializedData, AddressOfEntryPoint, BaseOfCode, ImageBase, SectionAlignment, FileAlignment,
                  MajorOperatingSystemVersion, MinorOperatingSystemVersion, MajorImageVersion, MinorImageVersion,
                  MajorSubsystemVersion, MinorSubsystemVersion, Win32VersionValue, SizeOfImage, SizeOfHeaders, CheckSum,
                  Subsystem, DllCharacteristics, SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve,
                  SizeOfHeapCommit, LoaderFlags, NumberOfRvaAndSizes, DataDirectory>;
};
static_assert(fields_tile<IMAGE_OPTIONAL_HEADER64>());

struct IMAGE_SECTION_HEADER : Record<40> {
    using Name = Field<std::uint8_t[8], 0>;  // NUL-padded; not ended when all 8 are used
    using VirtualSize = Field<std::uint32_t, 8>;
    using VirtualAddress = Field<std::uint32_t, 12>;
    using SizeOfRawData = Field<std::uint32_t, 16>;
    using PointerToRawData = Field<std::uint32_t, 20>;
    using PointerToRelocations = Field<std::uint32_t, 24>;
    using PointerToLinenumbers = Field<std::uint32_t, 28>;
    using NumberOfRelocations = Field<std::uint16_t, 32>;
    using NumberOfLinenumbers = Field<std::uint16_t, 34>;
    using Characteristics = Field<std::uint32_t, 36>;
    using all_fields =
        FieldList<Name, VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData, PointerToRelocations,
                  PointerToLinenumbers, NumberOfRelocations, NumberOfLinenumbers, Characteristics>;
};
static_assert(fields_tile<IMAGE_SECTION_HEADER>());

struct IMAGE_IMPORT_DESCRIPTOR : Record<20> {
    using OriginalFirstThunk = Field<std::uint32_t, 0>;
    using TimeDateStamp = Field<std::uint32_t, 4>;
    using ForwarderChain = Field<std::uint32_t, 8>;
    using Name = Field<std::uint32_t, 12>;
    using FirstThunk = Field<std::uint32_t, 16>;
    using all_fields = FieldList<OriginalFirstThunk, TimeDateStamp, ForwarderChain, Name, FirstThunk>;
};
static_assert(fields_tile<IMAGE_IMPORT_DESCRIPTOR>());

// u1: the union of ForwarderString, Function, Ordinal and AddressOfData.
struct IMAGE_THUNK_DATA32 : Record<4> {
    using u1 = Field<std::uint32_t, 0>;
    using all_fields = FieldList<u1>;
};
static_assert(fields_tile<IMAGE_THUNK_DATA32>());
struct IMAGE_THUNK_DATA64 : Record<8> {
    using u1 = Field<std::uint64_t, 0>;
    using all_fields = FieldList<u1>;
};
static_assert(fields_tile<IMAGE_THUNK_DATA64>());
inline constexpr std::uint32_t IMAGE_ORDINAL_FLAG32 = 0x80000000u;
inline constexpr std::uint64_t IMAGE_ORDINAL_FLAG64 = 0x8000000000000000ull;

// IMAGE_IMPORT_BY_NAME: a 16-bit Hint, then the name.
struct ImportHint : Record<2> {
    using Hint = Field<std::uint16_t, 0>;
    using all_fields = FieldList<Hint>;
};
static_assert(fields_tile<ImportHint>());
inline constexpr std::uint64_t import_by_name_name_offset = ImportHint::size;

struct IMAGE_EXPORT_DIRECTORY : Record<40> {
    using Characteristics = Field<std::uint32_t, 0>;
    using TimeDateStamp = Field<std::uint32_t, 4>;
    using MajorVersion = Field<std::uint16_t, 8>;
    using MinorVersion = Field<std::uint16_t, 10>;
    using Name = Field<std::uint32_t, 12>;
    using Base = Field<std::uint32_t, 16>;
    using NumberOfFunctions = Field<std::uint32_t, 20>;
    using NumberOfNames = Field<std::uint32_t, 24>;
    using AddressOfFunctions = Field<std::uint32_t, 28>;
    using AddressOfNames = Field<std::uint32_t, 32>;
    using AddressOfNameOrdinals = Field<std::uint32_t, 36>;
    using all_fields =
        FieldList<Characteristics, TimeDateStamp, MajorVersion, MinorVersion, Name, Base, NumberOfFunctions,
                  NumberOfNames, AddressOfFunctions, AddressOfNames, AddressOfNameOrdinals>;
};
static_assert(fields_tile<IMAGE_EXPORT_DIRECTORY>());

// Elements of the export address table (the export's RVA, or its
// forwarder's), of the export name pointer table and of the export ordinal
// table (an index into the address table).
struct ExportAddress : Record<4> {
    using Rva = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Rva>;
};
static_assert(fields_tile<ExportAddress>());
struct ExportNameRva : Record<4> {
    using Rva = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Rva>;
};
static_assert(fields_tile<ExportNameRva>());
struct ExportOrdinal : Record<2> {
    using Ordinal = Field<std::uint16_t, 0>;
    using all_fields = FieldList<Ordinal>;
};
static_assert(fields_tile<ExportOrdinal>());

// WIN_CERTIFICATE up to bCertificate, the certificate's bytes.
struct WinCertificateHeader : Record<8> {
    using dwLength = Field<std::uint32_t, 0>;
    using wRevision = Field<std::uint16_t, 4>;
    using wCertificateType = Field<std::uint16_t, 6>;
    using all_fields = FieldList<dwLength, wRevision, wCertificateType>;
};
static_assert(fields_tile<WinCertificateHeader>());

// The COFF symbol table: records of 18 bytes from PointerToSymbolTable, each
// symbol followed by its NumberOfAuxSymbols auxiliary records, then the
// string table, whose first 4 bytes give its size (those 4 included).
struct IMAGE_SYMBOL : Record<18> {
    using ShortName = Field<std::uint8_t[8], 0>;  // NUL-padded; not ended when all 8 are used
    using Value = Field<std::uint32_t, 8>;
    using SectionNumber = Field<std::uint16_t, 12>;  // signed in the format; read unsigned
    using Type = Field<std::uint16_t, 14>;
    using StorageClass = Field<std::uint8_t, 16>;
    using NumberOfAuxSymbols = Field<std::uint8_t, 17>;
    using all_fields = FieldList<ShortName, Value, SectionNumber, Type, StorageClass, NumberOfAuxSymbols>;
};
static_assert(fields_tile<IMAGE_SYMBOL>());

// The name field of a symbol whose name lies in the string table: 4 zero
// bytes, then the name's offset in the table.
struct SymbolLongName : Record<8> {
    using Zeroes = Field<std::uint32_t, 0>;
    using Offset = Field<std::uint32_t, 4>;
    using all_fields = FieldList<Zeroes, Offset>;
};
static_assert(fields_tile<SymbolLongName>());

struct StringTableSize : Record<4> {
    using Size = Field<std::uint32_t, 0>;
    using all_fields = FieldList<Size>;
};
static_assert(fields_tile<StringTableSize>());

// The auxiliary records, one layout per kind of symbol they follow.
struct AuxFunctionDefinition : Record<18> {
    using TagIndex = Field<std::uint32_t, 0>;
    using TotalSize = Field<std::uint32_t, 4>;
    using PointerToLinenumber = Field<std::uint32_t, 8>;
    using PointerToNextFunction = Field<std::uint32_t, 12>;
    using Unused = Field<std::uint8_t[2], 16>;
    using all_fields = FieldList<TagIndex, TotalSize, PointerToLinenumber, PointerToNextFunction, Unused>;
};
static_assert(fields_tile<AuxFunctionDefinition>());

// After a .bf or .ef symbol (storage class FUNCTION).
struct AuxFunctionLines : Record<18> {
    using Unused1 = Field<std::uint8_t[4], 0>;
    using Linenumber = Field<std::uint16_t, 4>;
    using Unused2 = Field<std::uint8_t[6], 6>;
    using PointerToNextFunction = Field<std::uint32_t, 12>;  // .bf only
    using Unused3 = Field<std::uint8_t[2], 16>;
    using all_fields = FieldList<Unused1, Linenumber, Unused2, PointerToNextFunction, Unused3>;
};
static_assert(fields_tile<AuxFunctionLines>());

struct AuxWeakExternal : Record<18> {
    using TagIndex = Field<std::uint32_t, 0>;
    using Characteristics = Field<std::uint32_t, 4>;
    using Unused = Field<std::uint8_t[10], 8>;
    using all_fields = FieldList<TagIndex, Characteristics, Unused>;
};
static_assert(fields_tile<AuxWeakExternal>());

// After a .file symbol: the name, NUL-padded, over all its auxiliary records.
struct AuxFile : Record<18> {
    using FileName = Field<std::uint8_t[18], 0>;
    using all_fields = FieldList<FileName>;
};
static_assert(fields_tile<AuxFile>());

struct AuxSectionDefinition : Record<18> {
    using Length = Field<std::uint32_t, 0>;
    using NumberOfRelocations = Field<std::uint16_t, 4>;
    using NumberOfLinenumbers = Field<std::uint16_t, 6>;
    using CheckSum = Field<std::uint32_t, 8>;
    using Number = Field<std::uint16_t, 12>;
    using Selection = Field<std::uint8_t, 14>;
    using Reserved = Field<std::uint8_t, 15>;
    using HighNumber = Field<std::uint16_t, 16>;  // big objects: the top 16 bits of Number
    using all_fields =
        FieldList<Length, NumberOfRelocations, NumberOfLinenumbers, CheckSum, Number, Selection, Reserved, HighNumber>;
};
static_assert(fields_tile<AuxSectionDefinition>());

// A big object's symbol record: 20 bytes, with a 32-bit SectionNumber; its
// auxiliary records are 20 bytes too, laid out as the 18-byte ones and padded.
struct IMAGE_SYMBOL_EX : Record<20> {
    using ShortName = Field<std::uint8_t[8], 0>;
    using Value = Field<std::uint32_t, 8>;
    using SectionNumber = Field<std::uint32_t, 12>;  // signed in the format; read unsigned
    using Type = Field<std::uint16_t, 16>;
    using StorageClass = Field<std::uint8_t, 18>;
    using NumberOfAuxSymbols = Field<std::uint8_t, 19>;
    using all_fields = FieldList<ShortName, Value, SectionNumber, Type, StorageClass, NumberOfAuxSymbols>;
};
static_assert(fields_tile<IMAGE_SYMBOL_EX>());

// The header of an object with more sections than IMAGE_FILE_HEADER counts;
// its section table follows it.
struct ANON_OBJECT_HEADER_BIGOBJ : Record<56> {
    using Sig1 = Field<std::uint16_t, 0>;  // IMAGE_FILE_MACHINE_UNKNOWN
    using Sig2 = Field<std::uint16_t, 2>;  // 0xffff
    using Version = Field<std::uint16_t, 4>;
    using Machine = Field<std::uint16_t, 6>;
    using TimeDateStamp = Field<std::uint32_t, 8>;
    using ClassID = Field<std::uint8_t[16], 12>;
    using SizeOfData = Field<std::uint32_t, 28>;
    using Flags = Field<std::uint32_t, 32>;
    using MetaDataSize = Field<std::uint32_t, 36>;
    using MetaDataOffset = Field<std::uint32_t, 40>;
    using NumberOfSections = Field<std::uint32_t, 44>;
    using PointerToSymbolTable = Field<std::uint32_t, 48>;
    using NumberOfSymbols = Field<std::uint32_t, 52>;
    using all_fields = FieldList<Sig1, Sig2, Version, Machine, TimeDateStamp, ClassID, SizeOfData, Flags, MetaDataSize,
                                 MetaDataOffset, NumberOfSections, PointerToSymbolTable, NumberOfSymbols>;
};
static_assert(fields_tile<ANON_OBJECT_HEADER_BIGOBJ>());

// Any other anonymous object (link-time code generation): its data is the
// compiler's own.
struct ANON_OBJECT_HEADER : Record<32> {
    using Sig1 = Field<std::uint16_t, 0>;
    using Sig2 = Field<std::uint16_t, 2>;
    using Version = Field<std::uint16_t, 4>;
    using Machine = Field<std::uint16_t, 6>;
    using TimeDateStamp = Field<std::uint32_t, 8>;
    using ClassID = Field<std::uint8_t[16], 12>;
    using SizeOfData = Field<std::uint32_t, 28>;
    using all_fields = FieldList<Sig1, Sig2, Version, Machine, TimeDateStamp, ClassID, SizeOfData>;
};
static_assert(fields_tile<ANON_OBJECT_HEADER>());

// One import of a short import library; SizeOfData bytes follow it: the
// symbol's name, the DLL's name, and for NAME_EXPORTAS the exported name,
// each ended by a NUL.
struct IMPORT_OBJECT_HEADER : Record<20> {
    using Sig1 = Field<std::uint16_t, 0>;
    using Sig2 = Field<std::uint16_t, 2>;
    using Version = Field<std::uint16_t, 4>;
    using Machine = Field<std::uint16_t, 6>;
    using TimeDateStamp = Field<std::uint32_t, 8>;
    using SizeOfData = Field<std::uint32_t, 12>;
    using OrdinalOrHint = Field<std::uint16_t, 16>;
    using TypeInfo = Field<std::uint16_t, 18>;  // Type: bits 0-1, NameType: bits 2-4
    using all_fields = FieldList<Sig1, Sig2, Version, Machine, TimeDateStamp, SizeOfData, OrdinalOrHint, TypeInfo>;
};
static_assert(fields_tile<IMPORT_OBJECT_HEADER>());

// A relocation of an object's section.
struct IMAGE_RELOCATION : Record<10> {
    using VirtualAddress = Field<std::uint32_t, 0>;  // the first record of an overflowing run: the count
    using SymbolTableIndex = Field<std::uint32_t, 4>;
    using Type = Field<std::uint16_t, 8>;
    using all_fields = FieldList<VirtualAddress, SymbolTableIndex, Type>;
};
static_assert(fields_tile<IMAGE_RELOCATION>());
inline constexpr std::uint32_t IMAGE_SCN_LNK_NRELOC_OVFL = 0x01000000;

inline constexpr std::uint16_t IMAGE_SYM_UNDEFINED = 0;
inline constexpr std::uint16_t IMAGE_SYM_ABSOLUTE = 0xffff;  // -1
inline constexpr std::uint16_t IMAGE_SYM_DEBUG = 0xfffe;     // -2
inline constexpr std::uint8_t IMAGE_SYM_CLASS_EXTERNAL = 2;
inline constexpr std::uint8_t IMAGE_SYM_CLASS_STATIC = 3;
inline constexpr std::uint8_t IMAGE_SYM_CLASS_FUNCTION = 101;
inline constexpr std::uint8_t IMAGE_SYM_CLASS_FILE = 103;
inline constexpr std::uint8_t IMAGE_SYM_CLASS_WEAK_EXTERNAL = 105;
inline constexpr std::uint16_t IMAGE_SYM_DTYPE_FUNCTION = 2;  // the complex type, bits 4-5 of Type
inline constexpr std::uint8_t IMAGE_COMDAT_SELECT_ASSOCIATIVE = 5;

}  // namespace quillon::pe
