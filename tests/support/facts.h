// Facts about an image, as quillon's report and as llvm-readobj state them,
// in one form so the two can be compared: header fields, section rows,
// imported names and exported names with their ordinals.
#pragma once

#include <string>
#include <vector>

namespace testpe {

using Facts = std::vector<std::string>;

Facts quillon_facts(const std::string& report);
Facts readobj_facts(const std::string& llvm_readobj_output);

// llvm-readobj --file-headers --sections --coff-imports --coff-exports PATH
Facts readobj_facts_of(const std::string& path);

}  // namespace testpe
