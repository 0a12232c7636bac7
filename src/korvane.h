// The launch driver's entry point.
#pragma once

#include "korvaneExport.h"

KORVANE_EXPORT int run(int argc, char** argv, char** vmArgs);
