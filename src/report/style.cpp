#include "report/style.h"

namespace quillon {

bool g_color = false;

}  // namespace quillon
