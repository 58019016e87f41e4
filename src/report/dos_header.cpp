#include "report/stages.h"

namespace quillon {

void print_dos_header(const DosHeader& dos, TextSink& out) {
    out.styled(Style::Heading, "DOS header").end_line();
    // The magic's two bytes as characters: always 'MZ' once the header is accepted.
    const char magic_text[] = {'\'', static_cast<char>(dos.e_magic & 0xff), static_cast<char>(dos.e_magic >> 8), '\''};
    out.text("  e_magic   : ").begin(Style::Number).hex(dos.e_magic, 4).end().text(" (")
        .styled(Style::Decoded, std::string_view(magic_text, sizeof magic_text)).text(")").end_line();
    out.text("  e_lfanew  : ").begin(Style::Number).hex(dos.e_lfanew, 8).end().end_line();
}

}  // namespace quillon
