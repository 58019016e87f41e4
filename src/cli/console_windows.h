// The Windows console's output code page, switched to UTF-8 for the run.
#pragma once

namespace quillon {

// When standard output or standard error is a console, makes the console read
// what is written to it as UTF-8 (names from the file are UTF-8 bytes), has
// each such stream hand it every write whole and unchanged (binary mode, no
// buffer), and puts the earlier code page back when the process exits through
// exit(), whether by returning from the entry point or by std::exit.
void use_utf8_console();

}  // namespace quillon
