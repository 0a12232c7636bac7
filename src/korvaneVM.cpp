// STUB: virtual-machine selection and execution-environment files.
#include "korvane.h"
// Holds the VM selection globals at their null or zero start values; the three functions return -1
// and leave them unchanged.
char* javaVM = nullptr;
char* jniLib = nullptr;
char *eeExecutable = nullptr, *eeConsole = nullptr, *eeLibrary = nullptr, *eeLibPath = nullptr;
char** eeVMarg = nullptr;
int nEEargs = 0;
int determineVM(char**) { return -1; }
int vmEEProps(const char*, char**) { return -1; }
int processEEProps(const char*) { return -1; }
