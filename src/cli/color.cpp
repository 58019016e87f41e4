#include "cli/color.h"

#include <cstdlib>

#include "report/style.h"

namespace quillon {

void decide_color(ColorMode mode) {
    switch (mode) {
        case ColorMode::Never:
            g_color = false;
            return;
        case ColorMode::Always:
            enable_virtual_terminal();  // colour is forced on whatever it says
            g_color = true;
            return;
        case ColorMode::Auto:
            break;
    }
    if (!stdout_is_terminal()) {
        g_color = false;
        return;
    }
    // Only the first character counts: an empty NO_COLOR is the same as none.
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color != nullptr && no_color[0] != '\0') {
        g_color = false;
        return;
    }
    g_color = enable_virtual_terminal();
}

}  // namespace quillon
