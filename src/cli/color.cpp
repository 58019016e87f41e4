#include "cli/color.h"

#include <cstdlib>

#include "report/style.h"

namespace quillon {

bool no_color_requested() {
    // getenv tells unset, empty and set apart, which is all the decision needs;
    // _dupenv_s is missing from the C runtime that mingw-w64 links against.
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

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
    if (no_color_requested()) {
        g_color = false;
        return;
    }
    g_color = enable_virtual_terminal();
}

}  // namespace quillon
