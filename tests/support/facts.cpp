/*
 * Reduces two text dumps of a PE image, quillon's report and llvm-readobj's output, to sorted
 * lists of strings in one common form, so that the lists can be compared directly. Each parser
 * goes line by line and remembers the current block and the current DLL, because a line alone does
 * not say what it belongs to. Numeric header and section values pass through one helper that
 * writes them in decimal, which hides differences in base, letter case and padding.
 */
#include "support/facts.h"

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/run_process.h"

namespace testpe {

namespace {

// Turns "0x14C" or "332" into "332". Text that does not start with a number makes std::stoull
// throw, so a changed output format fails loudly instead of yielding a wrong fact.
std::string number(const std::string& text) {
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    return std::to_string(std::stoull(hex ? text.substr(2) : text, nullptr, hex ? 16 : 10));
}

}  // namespace

Facts quillon_facts(const std::string& report) {
    // The label is matched lazily so that the padding before the colon stays out of it.
    static const std::regex field(R"(^  ([a-z_ ]+?) *: (.*)$)");
    static const std::regex last_number(R"(.*\((0x[0-9a-f]+|[0-9]+)\)$)");
    static const std::regex row(R"(^  (\S+) +(0x\w+) (0x\w+) (0x\w+) (0x\w+) (0x\w+)$)");
    static const std::regex export_line(R"(^  \[ *(\d+)\] (.*)$)");
    Facts facts;
    std::istringstream in(report);
    std::string line, block, dll;
    std::smatch m;
    while (std::getline(in, line)) {
        // A line without indentation opens a block named by its first word; the indented lines
        // after it belong to that block.
        if (line.rfind("  ", 0) != 0) {
            block = line.substr(0, line.find(' '));
            continue;
        }
        if (block == "Sections") {
            // A line without a name and five hex numbers, such as a column heading, is passed
            // over.
            if (std::regex_match(line, m, row)) {
                facts.push_back("section " + m[1].str() + " vs=" + number(m[2]) + " va=" + number(m[3]) +
                                " raw=" + number(m[4]) + " ptr=" + number(m[5]) + " ch=" + number(m[6]));
            }
        } else if (block == "Imports") {
            // Six spaces mark a function and fewer a DLL, which is kept for the functions under
            // it. "#12" becomes "12", the form the other parser gives an ordinal.
            if (line.rfind("      ", 0) == 0) {
                const std::string name = line.substr(6);
                facts.push_back("import " + dll + " " + (name[0] == '#' ? number(name.substr(1)) : name));
            } else {
                dll = line.substr(2);
            }
        } else if (block == "Exports") {
            if (std::regex_match(line, m, export_line)) facts.push_back("export " + m[1].str() + " " + m[2].str());
        } else if (std::regex_match(line, m, field)) {
            const std::string label = m[1];
            std::string value = m[2];
            // The other parser yields no such fact, so keeping it would make the lists differ.
            if (label == "e_magic") continue;
            std::smatch n;
            if (label == "machine" || label == "subsystem") {
                // A value such as "name (0x14c)" is cut to the number in the parentheses; one
                // without them goes to number() as it is.
                if (std::regex_match(value, n, last_number)) value = n[1];
            } else if (label == "timestamp") {
                // Keeps what stands before the first space, leaving out any readable date after
                // the number.
                value = value.substr(0, value.find(' '));
            }
            facts.push_back(block + " " + label + "=" + number(value));
        }
    }
    // Sorting makes the order of printing irrelevant, while duplicates still count.
    std::sort(facts.begin(), facts.end());
    return facts;
}

// The same facts, read from llvm-readobj's output under quillon's names.
Facts readobj_facts(const std::string& output) {
    // Keys are letters only, so flag lines such as "IMAGE_FILE_DLL (0x2000)" do not match and
    // cannot be taken for fields.
    static const std::regex key_value(R"(^ *([A-Za-z]+):? (.*)$)");
    static const std::regex in_parens(R"(.*\((0x[0-9A-Fa-f]+)\).*)");
    Facts facts;
    std::istringstream in(output);
    std::string line, block, dll;
    std::smatch m;
    std::vector<std::pair<std::string, std::string>> section;
    std::string export_ordinal;
    // A section's fields arrive on separate lines, so they are gathered and joined into one fact
    // when the next section starts or the input ends. A missing field leaves its value empty.
    auto flush_section = [&] {
        if (section.empty()) return;
        std::map<std::string, std::string> f(section.begin(), section.end());
        facts.push_back("section " + f["Name"] + " vs=" + f["VirtualSize"] + " va=" + f["VirtualAddress"] +
                        " raw=" + f["RawDataSize"] + " ptr=" + f["PointerToRawData"] + " ch=" + f["Characteristics"]);
        section.clear();
    };
    const std::map<std::string, std::string> file_names = {{"Machine", "machine"},
                                                           {"SectionCount", "sections"},
                                                           {"TimeDateStamp", "timestamp"},
                                                           {"PointerToSymbolTable", "symtab offset"},
                                                           {"Characteristics", "characteristics"}};
    // "Characteristics" is in both maps and means a different field in each, so the lookup depends
    // on the block.
    const std::map<std::string, std::string> optional_names = {{"AddressOfEntryPoint", "entry point"},
                                                               {"ImageBase", "image base"},
                                                               {"SectionAlignment", "section align"},
                                                               {"FileAlignment", "file align"},
                                                               {"Subsystem", "subsystem"},
                                                               {"Characteristics", "dll chars"},
                                                               {"SizeOfImage", "size of image"},
                                                               {"SizeOfHeaders", "size of headers"}};
    while (std::getline(in, line)) {
        if (line.find("ImageFileHeader {") == 0)
            block = "File";
        else if (line.find("ImageOptionalHeader {") == 0)
            block = "Optional";
        else if (line.find("DOSHeader {") == 0)
            block = "DOS";
        else if (line.find("  Section {") == 0) {
            flush_section();
            block = "Section";
        } else if (line.find("Import {") == 0)
            block = "Import";
        else if (line.find("Export {") == 0)
            block = "Export";
        // A line that opens a block reaches this point too; its value is a lone bracket and is
        // dropped below.
        if (!std::regex_match(line, m, key_value)) continue;
        std::string key = m[1], value = m[2];
        if (value == "{" || value == "[") continue;  // a block opens
        std::smatch p;
        // The 0x is required, so the decimal hint in "Symbol: Sleep (1402)" is left for the import
        // branch to take apart.
        if (std::regex_match(value, p, in_parens)) value = p[1];  // "NAME (0x14C)", "[ (0x2102)"
        if (block == "DOS" && key == "AddressOfNewExeHeader") {
            facts.push_back("DOS e_lfanew=" + number(value));
        } else if (block == "File" && file_names.count(key)) {
            facts.push_back("File " + file_names.at(key) + "=" + number(value));
        } else if (block == "Optional" && line.rfind("  ", 0) == 0 && line.rfind("   ", 0) != 0 &&
                   optional_names.count(key)) {
            facts.push_back("Optional " + optional_names.at(key) + "=" + number(value));
        } else if (block == "Section") {
            // The name is followed by its raw bytes in parentheses, so it is cut at the first
            // space. Number stays unconverted and is not used in the fact.
            if (key == "Name")
                value = value.substr(0, value.find(' '));
            else if (key != "Number")
                value = number(value);
            section.emplace_back(key, value);
        } else if (block == "Import") {
            if (key == "Name") dll = value;
            if (key == "Symbol") {
                // "Name (hint)" by name, " (ordinal)" by ordinal.
                const std::string name = value.substr(0, value.rfind(" ("));
                // For " (12)" the name is empty and the ordinal is "12"; the 2 taken off the
                // length stands for the two parentheses.
                const std::string ordinal = value.substr(value.rfind('(') + 1, value.size() - value.rfind('(') - 2);
                facts.push_back("import " + dll + " " + (name.empty() ? ordinal : name));
            }
        } else if (block == "Export") {
            // The ordinal is held until the name line that follows it; an export with an empty
            // name adds no fact.
            if (key == "Ordinal") export_ordinal = value;
            if (key == "Name" && !value.empty()) facts.push_back("export " + export_ordinal + " " + value);
        }
    }
    // No further section header follows the last section, so it is written out here.
    flush_section();
    std::sort(facts.begin(), facts.end());
    return facts;
}

Facts readobj_facts_of(const std::string& path) {
    const RunResult peer =
        run_program("llvm-readobj", RunSpec{{"--file-headers", "--sections", "--coff-imports", "--coff-exports", path},
                                            std::nullopt,
                                            {},
                                            std::nullopt});
    // Throws with the tool's error text, so a failed run is not mistaken for an image without
    // facts.
    if (peer.status != 0) throw std::runtime_error("llvm-readobj (Debian package llvm) failed: " + peer.err);
    return readobj_facts(peer.out);
}

}  // namespace testpe
