// SPDX-License-Identifier: Apache-2.0
// The start-up cache's worker: what runs after the start, once the child
// has ended or, in process, in the exit handler; and the detached create
// step of 25+.
#pragma once

// Puts a new archive in place, starts the create step, or reviews a start
// that used the archive (endedBySignal: its VM died by a signal).
void completeCache(bool endedBySignal);
// In process the VM ends the process; by then it has written what it dumps.
void cacheAtExit();
