#include "cli/color.h"

#include <cstdlib>
#include <cstring>

namespace quillon {

bool no_color_requested() {
    // getenv tells unset, empty and set apart, which is all the decision needs;
    // _dupenv_s is missing from the C runtime that mingw-w64 links against.
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

bool dumb_terminal() {
    const char* value = std::getenv("TERM");
    return value != nullptr && std::strcmp(value, "dumb") == 0;
}

bool decide_color(ColorMode mode) {
    switch (mode) {
        case ColorMode::Never: return false;
        case ColorMode::Always:
            enable_virtual_terminal();  // colour is forced on whatever it says
            return true;
        case ColorMode::Auto: break;
    }
    if (!stdout_is_terminal()) return false;
    if (no_color_requested()) return false;
    if (dumb_terminal()) return false;
    return enable_virtual_terminal();
}

}  // namespace quillon
