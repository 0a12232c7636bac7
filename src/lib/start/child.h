// SPDX-License-Identifier: Apache-2.0
// The child-process launch of the VM.
#pragma once

#include <string>
#include <vector>

#include "lib/results.h"

// Runs args[0] with args and waits for it to end: a new JavaResults, and how
// the wait ended in `end`
// (launchResult the child's status, or -1 with a message when it could not be
// started or waited for). While it runs, whileWaiting (when given) is called
// about every half second until it returns false. The child's environment is
// ours with each of `given` ("NAME=value") set over it. A launcher told to end
// while it waits reports 128 + that signal, unless the child had already
// ended by itself.
JavaResults* launchJavaVM(char** args, ChildEnd& end, bool (*whileWaiting)(),
                          const std::vector<std::string>& given = {});
