// SPDX-License-Identifier: Apache-2.0
// The managed start-up cache: the JVM's own class archive (a dynamic archive
// on Java 17 to 24, the AOT cache on 25 and later), kept per user, keyed on
// everything it depends on, and handed to the VM only when it matches.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cache/digest.h"
#include "lib/plan/runtime.h"
#include "lib/cache/state.h"
#include "lib/cache/slot.h"


// Adds the cache's VM options in front of *vmArgs (a malloc'd array of
// borrowed strings, replaced by a new one) and remembers what to finish.
// vmPath is the chosen executable (child mode) or library (in process), chosen
// what the VM search read of its runtime (read again when it is another's). On
// any fault the arguments stay exactly as they were.
void applyStartupCache(int launchMode, const char* vmPath, const RuntimeInfo& chosen, const char* jar,
                       char*** vmArgs);
// Child mode, once the child has ended with childStatus (128 + the signal
// for one ended by a signal): puts a new archive in place, or starts its
// second step. In process the exit handler does this instead, after the
// VM's own exit work, so here it does nothing.
void finishStartupCache(int childStatus = 0);


// --- Parts exposed for tests and fuzzing ---

// The installation's cache folder: the base from XDG_CACHE_HOME (when it is
// an absolute path), else HOME/.cache, then "korvane" and the official name
// in a safe form (one path component of letters, digits, '.', '_', '-').
std::optional<std::string> cacheFolder(const char* xdgCacheHome, const char* home, const char* officialName);

