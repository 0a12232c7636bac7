// SPDX-License-Identifier: Apache-2.0
// Exit-data shared memory: the System V segment a child Java process writes into.
#pragma once

// The segment's text, malloc'd, or null (also when id is null or the segment
// holds none).
char* loadExitData(const char* id);

// Every operation returns 0, or -1 on failure. Ids are the segment id in
// lower-case hexadecimal; createSharedData makes a new malloc'd one, and the
// segment it makes goes away when this process ends, however it ends.
int createSharedData(char** id, int size);
// Refuses (-1) a text that does not fit with its zero byte; the segment then
// says so (isSharedDataRefused) and holds no data.
int setSharedData(const char* id, const char* data);
// A malloc'd copy in *data; *data is left alone when the segment holds no
// data yet, and on failure (including a segment without a zero byte).
int getSharedData(const char* id, char** data);
// 1 when the last text written was refused as too long, else 0.
int isSharedDataRefused(const char* id);
// Removes the segment; one this process created goes with its attachment.
int destroySharedData(const char* id);
