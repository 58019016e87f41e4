// The colour decision, made once per run before the file is loaded.
#pragma once

#include "cli/options.h"

namespace quillon {

// Whether the report is coloured: Never says no; Always says yes (switching on the
// console's escape processing where there is one); Auto says yes only when
// standard output is a terminal, NO_COLOR is unset or empty, TERM is not
// "dumb", and the terminal can process escape sequences. The environment is
// read only for a terminal.
bool decide_color(ColorMode mode);

// True when standard output is a terminal.
bool stdout_is_terminal();

// True when NO_COLOR is set to a non-empty value. Only its first character is
// looked at; an empty value, or a failed read, counts as unset.
bool no_color_requested();

// True when TERM is exactly "dumb": a terminal that says it knows no escape
// sequences. Unset, empty or any other value, "DUMB" included, is not.
bool dumb_terminal();

// Switches on escape-sequence processing for the console behind standard
// output and says whether it is now on. Terminals elsewhere always process
// them. The console's earlier mode is never restored.
bool enable_virtual_terminal();

}  // namespace quillon
