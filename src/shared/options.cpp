// SPDX-License-Identifier: Apache-2.0
// The one option table of both deliverables: its lookup and the settings it fills.
#include "shared/options.h"

#include <strings.h>

#include "shared/state.h"

KORVANE_STATE(LaunchSettings, settings)

const OptionRow* findOption(const char* arg) {
    if (arg == nullptr) return nullptr;
    for (const OptionRow& row : options)
        if (strcasecmp(row.name, arg) == 0) return &row;
    return nullptr;
}

void setOption(const OptionRow& row) {
    if (row.flag) settings.*row.flag = row.setTo;
}

void setOption(const OptionRow& row, char* value) {
    if (row.text) settings.*row.text = value;
}

void setOption(const OptionRow& row, char** list) {
    if (row.list) settings.*row.list = list;
}
