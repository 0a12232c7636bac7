// STUB: exit-data shared memory.
#include "korvaneShm.h"
char* exitData = nullptr;
int createSharedData(char**, int) { return -1; }
int setSharedData(const char*, const char*) { return -1; }
int getSharedData(const char*, char**) { return -1; }
int destroySharedData(const char*) { return -1; }
