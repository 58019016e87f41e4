#include "report/escape.h"


namespace quillon {
namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

}  // namespace

void append_escaped(std::string& out, std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t clean = 0;  // start of the run of bytes not yet appended
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (!is_control(byte)) continue;
        out.append(name, clean, i - clean);
        const char escape[] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
        out.append(escape, sizeof escape);
        clean = i + 1;
    }
    out.append(name, clean, name.size() - clean);
}

std::string escape_control_bytes(std::string_view name) {
    std::string escaped;
    escaped.reserve(name.size());
    append_escaped(escaped, name);
    return escaped;
}

}  // namespace quillon
