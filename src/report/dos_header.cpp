#include "image/byte_order.h"
#include "image/pe_format.h"
#include "report/stages.h"

namespace quillon {

std::uint32_t print_dos_header(const ImageBuffer& image, TextSink& out) {
    using Dos = pe::IMAGE_DOS_HEADER;
    const std::uint8_t* dos = image.view<Dos>(0);
    const std::uint16_t e_magic = load_u16(dos + Dos::e_magic);
    if (e_magic != pe::IMAGE_DOS_SIGNATURE) fail(Failure::BadDosMagic);
    const std::uint32_t e_lfanew = load_u32(dos + Dos::e_lfanew);

    out.styled(Style::Heading, "DOS header").end_line();
    const char magic_text[] = {'\'', static_cast<char>(dos[0]), static_cast<char>(dos[1]), '\''};
    out.text("  e_magic   : ").begin(Style::Number).hex(e_magic, 4).end().text(" (")
        .styled(Style::Decoded, std::string_view(magic_text, sizeof magic_text)).text(")").end_line();
    out.text("  e_lfanew  : ").begin(Style::Number).hex(e_lfanew, 8).end().end_line();

    const std::uint8_t* signature = image.view<pe::PeSignature>(e_lfanew);
    if (load_u32(signature) != pe::IMAGE_NT_SIGNATURE) fail(Failure::MissingPeSignature);
    return e_lfanew;
}

}  // namespace quillon
