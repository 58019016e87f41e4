#include <cstdio>

#include "image/byte_order.h"
#include "image/pe_format.h"
#include "report/print_line.h"
#include "report/stages.h"
#include "report/style.h"

namespace quillon {

std::optional<std::uint32_t> print_dos_header(const ImageBuffer& image) {
    using Dos = pe::IMAGE_DOS_HEADER;
    const std::uint8_t* dos = image.view<Dos>(0);
    const std::uint16_t e_magic = load_u16(dos + Dos::e_magic);
    if (e_magic != pe::IMAGE_DOS_SIGNATURE) {
        end_run_if_truncated();
        std::fputs("error: not a PE file (bad DOS magic)\n", stderr);
        return std::nullopt;
    }
    const std::uint32_t e_lfanew = load_u32(dos + Dos::e_lfanew);

    print_line("%s%s%s\n", style(BOLD), "DOS header", style(RESET));
    print_line("  e_magic   : %s0x%04x%s (%s'%c%c'%s)\n", style(CYAN), unsigned{e_magic},
                style(RESET), style(GREEN), dos[0], dos[1], style(RESET));
    print_line("  e_lfanew  : %s0x%08lx%s\n", style(CYAN), as_ulong(e_lfanew), style(RESET));

    const std::uint8_t* signature = image.view<pe::PeSignature>(e_lfanew);
    if (load_u32(signature) != pe::IMAGE_NT_SIGNATURE) {
        end_run_if_truncated();
        std::fputs("error: missing PE signature\n", stderr);
        return std::nullopt;
    }
    return e_lfanew;
}

}  // namespace quillon
