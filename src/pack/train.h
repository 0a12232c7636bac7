// SPDX-License-Identifier: Apache-2.0
// korvane-pack's training run: the packaged application started once, as it
// will be installed, so that the package ships the start-up archive of what
// its start loads.
#pragma once

#include <string>

#include "pack/plan.h"

namespace pack {

// For a bundled runtime of this processor with the start-up cache on: runs
// the installation at inst from its final path (installed, e.g. /opt/<name>)
// and puts the archive it made, with its key, into inst/startup-cache/.
// Says on the output what it did, or why the package has no archive.
void trainStartupArchive(const Plan& p, const std::string& inst, const std::string& installedPath);

}  // namespace pack
