// SPDX-License-Identifier: Apache-2.0
// The launch as one value, owned by the driver: what it planned, what the VM
// gave back and what it decided. The steps take it, or the part they need, by
// reference; the one pointer to it serves the callbacks that get no argument.
#pragma once

#include <string>

#include "lib/plan/command.h"
#include "lib/results.h"

// Text malloc'd by the C side, freed with free.
struct FreeText {
    void operator()(char* text) const { free(text); }
};
using TextHolder = std::unique_ptr<char, FreeText>;

struct Launch {
    int mode = 0;
    CommandState command;     // the jar, the class path, the splash, the segment, the user's VM arguments
    ArgArray vmArgs;          // the VM's arguments (in process) or the part before the jar
    ArgArray progArgs;        // the Java side's program arguments
    ArgArray javaCommand;     // child mode: the whole java command line
    std::string commandText;  // what messages and -debug show of the command
    AppExitCodes exitCodes;   // the application's own restart and relaunch codes
    ResultsHolder results;    // what the VM gave back
    VMSelection vm;           // the java program or VM library chosen
    EESettings ee;            // the execution-environment file in use
    RuntimeSearch runtimeSearch;  // where the runtime was looked for, and what was read of it
    ChildEnd childEnd;        // child mode: how the wait for the child ended
    // The exit data: the segment's text (child mode) or what the Java side
    // set in process; a relaunch command's strings point into it.
    TextHolder exitData;
    ArgArray relaunchArgs;    // a relaunch command's strings point into these
    ArgArray restartCommand;  // the command the launcher replaces itself with, or none
    int resultOwner = RESULT_UNCLAIMED;  // changed only by compare-and-swap
    ExitRequestHandler exitRequest = nullptr;  // --launcher.exitHook: the VM's exit hook hands its code here
};

// The launch under way, for the callbacks that get no argument: the JNI
// natives and the VM's exit hook, on the VM's threads. Set before the VM
// starts, cleared once no VM of this launch can call them; null between.
extern Launch* currentLaunch;
