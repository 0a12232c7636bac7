// The start-up cache's state and its -debug notes.
#include "korvaneCacheState.h"

#include <cstdarg>
#include <cstdio>

#include "korvaneCommon.h"
#include "korvaneOptions.h"
#include "korvaneSafety.h"
#include "korvaneState.h"

KORVANE_STATE(CacheState, cache)

void cacheNote(const char* fmt, ...) {
    if (!settings.debug) return;
    va_list ap;
    va_start(ap, fmt);
    writeDiagnostic(stdout, vformat(fmt, ap));
    va_end(ap);
}
