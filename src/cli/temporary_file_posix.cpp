#include "cli/temporary_file.h"

namespace quillon {

std::FILE* anonymous_temporary_file() { return std::tmpfile(); }

}  // namespace quillon
