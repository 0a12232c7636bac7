// STUB: launch driver.
#include "korvane.h"
KORVANE_EXPORT int run(int, char**, char**) { return 1; }
