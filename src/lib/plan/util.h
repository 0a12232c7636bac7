// SPDX-License-Identifier: Apache-2.0
// Argument-list and path-list helpers of the companion library.
#pragma once

#include <string>

// Every returned array is malloc'd and shares the caller's strings.
std::string checkPathList(char* pathList, const std::string& programDir, bool reverseOrder);
std::string concatPaths(char** strs, char separator);
std::string concatStrings(char** strs);
char** concatArgs(char** l1, char** l2);
int indexOf(const char* arg, char** args);
int containsPaths(const char* str, char** paths);
int isVMLibrary(const char* vm);

constexpr int VM_KIND_NONE = 0;
constexpr int VM_KIND_PROGRAM = 1;
constexpr int VM_KIND_FOLDER = 2;
constexpr int VM_KIND_LIBRARY = 3;
constexpr int VM_KIND_EE_FILE = 4;
int checkProvidedVMType(const char* vm);

// Count of a null-terminated vector (0 for null).
int argCount(char** args);
