#include <cstdlib>

#include "image/fatal.h"

namespace quillon {

// std::exit flushes standard output, so the lines printed so far stay.
void end_run(int status) { std::exit(status); }

}  // namespace quillon
