// How every block over a data directory begins: one line when the
// directory is absent or lies in no section, else its heading (text); or its
// "status" and "rva" members (JSON).
#pragma once

#include <string_view>

#include "pe/directory.h"
#include "report/json_sink.h"
#include "report/text_sink.h"

namespace quillon {

// True when the directory lies in a section and its table follows.
bool print_directory_heading(TextSink& out, std::string_view title, const DirectoryLocation& where);
bool write_directory_location(JsonSink& out, const DirectoryLocation& where);

}  // namespace quillon
