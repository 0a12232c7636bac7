// The launch driver's entry point.
#pragma once

#define KORVANE_EXPORT extern "C" __attribute__((visibility("default")))

KORVANE_EXPORT int run(int argc, char** argv, char** vmArgs);
