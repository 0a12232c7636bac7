// STUB: the korvane executable.
#include "korvaneCommon.h"
const char* getOfficialName() { return nullptr; }
const char* getProgramPath() { return nullptr; }
int main() { return 1; }
