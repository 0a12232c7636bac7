// SPDX-License-Identifier: Apache-2.0
// The shared code's calls into its deliverable, through the one `host` it defines.
#include "shared/host.h"

const char* getOfficialName() { return host.officialName ? host.officialName() : nullptr; }

const char* getProgramPath() { return host.programPath ? host.programPath() : nullptr; }
