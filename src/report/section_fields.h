// A section header's fields after its name, in JSON: the same members for
// an image's section and an object's.
#pragma once

#include "pe/sections.h"
#include "report/format_names.h"
#include "report/json_sink.h"

namespace quillon {

inline void section_fields(const Section& s, JsonSink& out) {
    out.key("VirtualSize").uint(s.VirtualSize);
    out.key("VirtualAddress").uint(s.VirtualAddress);
    out.key("SizeOfRawData").uint(s.SizeOfRawData);
    out.key("PointerToRawData").uint(s.PointerToRawData);
    out.key("PointerToRelocations").uint(s.PointerToRelocations);
    out.key("PointerToLinenumbers").uint(s.PointerToLinenumbers);
    out.key("NumberOfRelocations").uint(s.NumberOfRelocations);
    out.key("NumberOfLinenumbers").uint(s.NumberOfLinenumbers);
    out.key("Characteristics").uint(s.Characteristics);
    out.key("Characteristics_names").texts(section_characteristics_names(s.Characteristics));
}

}  // namespace quillon
