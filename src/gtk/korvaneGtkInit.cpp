// STUB: GTK symbol tables, version policy and loading.
#include "korvaneGtk.h"
// Defines the shared function record with null slots, plus loading and lookup functions that
// ignore their arguments and answer with fixed failure or zero values.
GTK_PTRS gtk = {1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
int isGTK4 = 0;
int isGtk4() { return isGTK4; }
// This result makes initWindowSystem return before it keeps any arguments or calls a slot, so
// displayMessage prints its text to the console.
int loadGtk() { return -1; }
int loadGtkSymbols(void*, FN_TABLE*) { return -1; }
int isWebKitOnlyForGtk4() { return 0; }
int isLibraryInstalled(const char*, const unsigned char*) { return 0; }
int isLibraryInCache(const char*, const char*, const unsigned char*) { return 0; }
int scanLdCache(const unsigned char*, long, const char*, const unsigned char*) { return 0; }
int isCompatible(const char*, const unsigned char*) { return 0; }
int readElfHeader(const char*, unsigned char*) { return -1; }
