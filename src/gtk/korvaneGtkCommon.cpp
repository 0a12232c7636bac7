// STUB: window-system start, message dialog, dl wrappers, platform words.
#include <cstdio>
#include <dlfcn.h>
#include "korvaneCommon.h"
#include "korvaneGtk.h"
const char* osArg = "linux";
const char* osArchArg = "x86_64";
const char* wsArg = "gtk";
const char dirSeparator = '/';
const char pathSeparator = ':';
int gtkInitialized = 0;
int initWindowSystem(int*, char**) { return -1; }
void displayMessage(const char* title, const char* message) { printf("%s:\n%s\n", title, message); }
void* loadLibrary(const char* library) { return dlopen(library, RTLD_LAZY); }
void* findSymbol(void* handle, const char* symbol) { return dlsym(handle, symbol); }
void unloadLibrary(void* handle) { dlclose(handle); }
void dialogResponse(GtkWidget*, int, int* flag) { *flag = 1; }
