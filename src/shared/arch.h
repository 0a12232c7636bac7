// SPDX-License-Identifier: Apache-2.0
// The processor the build targets. CMakeLists.txt sets KORVANE_ARCH to its
// processor word (x86_64 or aarch64); every architecture name the launcher
// prints or looks for is derived from it here.
#pragma once

#include <string_view>

#ifndef KORVANE_ARCH
#error "KORVANE_ARCH (x86_64 or aarch64) is set by CMakeLists.txt"
#endif

#define KORVANE_ARCH_TEXT_(word) #word
#define KORVANE_ARCH_TEXT(word) KORVANE_ARCH_TEXT_(word)
#define KORVANE_ARCH_JOIN_(a, b) a##b
#define KORVANE_ARCH_JOIN(a, b) KORVANE_ARCH_JOIN_(a, b)

// The folder name Java runtimes give each processor below lib/: the x86-64
// one is called amd64, the others keep their word (as getVMArch does).
#define KORVANE_VM_FOLDER_x86_64 "amd64"
#define KORVANE_VM_FOLDER_aarch64 "aarch64"

// The processor word: default of -arch, and part of the plugins folder name.
#define KORVANE_ARCH_WORD KORVANE_ARCH_TEXT(KORVANE_ARCH)
// The architecture folder in the VM library locations.
#define KORVANE_VM_ARCH KORVANE_ARCH_JOIN(KORVANE_VM_FOLDER_, KORVANE_ARCH)

// A word that does not match the compiler's target would name the wrong
// plugins folder and VM libraries.
#if defined(__aarch64__)
static_assert(std::string_view(KORVANE_ARCH_WORD) == "aarch64", "KORVANE_ARCH does not match the compiler");
#elif defined(__x86_64__)
static_assert(std::string_view(KORVANE_ARCH_WORD) == "x86_64", "KORVANE_ARCH does not match the compiler");
#endif
