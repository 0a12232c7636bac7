// STUB: argument-list and path-list helpers.
#include "korvaneUtil.h"
// Gives fixed empty, null, zero or not-found answers to the path and list queries; only argCount
// computes, counting up to the terminating null, with 0 for a null array.
std::string checkPathList(char*, const std::string&, bool) { return {}; }
std::string concatPaths(char**, char) { return {}; }
std::string concatStrings(char**) { return {}; }
char** concatArgs(char**, char**) { return nullptr; }
int indexOf(const char*, char**) { return -1; }
int containsPaths(const char*, char**) { return 0; }
int isVMLibrary(const char*) { return 0; }
int checkProvidedVMType(const char*) { return VM_KIND_NONE; }
int argCount(char** a) { int n = 0; while (a && a[n]) ++n; return n; }
