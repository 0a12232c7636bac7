// The one option table of both deliverables: its lookup and the settings it fills.
#include "korvaneOptions.h"

#include <strings.h>

#include "korvaneState.h"

KORVANE_STATE(LaunchSettings, settings)

const OptionRow* findOption(const char* arg) {
    if (arg == nullptr) return nullptr;
    for (const OptionRow& row : options)
        if (strcasecmp(row.name, arg) == 0) return &row;
    return nullptr;
}
