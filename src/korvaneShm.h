// Exit-data shared memory: the System V segment a child Java process writes into.
#pragma once

// The exit-data text of the current launch, malloc'd; null when there is none.
extern char* exitData;

int createSharedData(char** id, int size);
int setSharedData(const char* id, const char* data);
int getSharedData(const char* id, char** data);
int destroySharedData(const char* id);
