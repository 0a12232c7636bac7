// SPDX-License-Identifier: Apache-2.0
// The start-up cache's state and its -debug notes.
#include "lib/cache/state.h"

#include <cstdarg>
#include <cstdio>

#include "shared/common.h"
#include "shared/options.h"
#include "shared/safety.h"
#include "shared/state.h"

KORVANE_STATE(CacheState, cache)

void cacheNote(const char* fmt, ...) {
    if (!settings.debug) return;
    va_list ap;
    va_start(ap, fmt);
    writeDiagnostic(stdout, vformat(fmt, ap));
    va_end(ap);
}
