// SPDX-License-Identifier: Apache-2.0
// Argument-list and path-list helpers, and the kind of a "-vm" value.
#include "lib/plan/util.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "shared/common.h"

namespace {

// The text from the last '.' of the value, or null when it has none.
const char* lastExtension(const char* path) { return path ? strrchr(path, '.') : nullptr; }

}  // namespace

// Each entry goes through checkPath on its own and the results are rejoined in order. A null or
// empty list gives the empty text; an empty entry between two separators is still passed on, but a
// separator at the very end adds no further entry.
std::string checkPathList(char* pathList, const std::string& programDir, bool reverseOrder) {
    std::string result;
    if (!pathList) return result;
    const char* entry = pathList;
    bool first = true;
    while (*entry) {
        const char* end = strchr(entry, pathSeparator);
        std::string text = end ? std::string(entry, static_cast<size_t>(end - entry)) : std::string(entry);
        // Tested by flag and not by result.empty(), so the separator stays even when the first
        // entry resolved to nothing.
        if (!first) result += pathSeparator;
        result += checkPath(text, programDir, reverseOrder);
        first = false;
        if (!end) break;
        entry = end + 1;
    }
    return result;
}

// The separator follows every string, the last one included: {"a", "b"} with ':' gives "a:b:". A
// separator of 0 adds none.
std::string concatPaths(char** strs, char separator) {
    std::string result;
    for (int i = 0; strs && strs[i]; ++i) {
        result += strs[i];
        if (separator) result += separator;
    }
    return result;
}

std::string concatStrings(char** strs) { return concatPaths(strs, 0); }

char** concatArgs(char** l1, char** l2) {
    int n1 = argCount(l1), n2 = argCount(l2);
    // The extra zeroed slot is the terminating null.
    char** result = static_cast<char**>(calloc(static_cast<size_t>(n1) + static_cast<size_t>(n2) + 1, sizeof(char*)));
    if (!result) return nullptr;
    for (int i = 0; i < n1; ++i) result[i] = l1[i];
    for (int i = 0; i < n2; ++i) result[n1 + i] = l2[i];
    return result;
}

// Ignores case and gives the first match, or -1.
int indexOf(const char* arg, char** args) {
    if (!arg || !args) return -1;
    for (int i = 0; args[i]; ++i)
        if (strcasecmp(arg, args[i]) == 0) return i;
    return -1;
}

// Returns 1 only when all paths are found, so also for an empty or null list. The end of a match
// is not checked: "/a:" does not match in "/ab:", but "/a" would.
int containsPaths(const char* str, char** paths) {
    // The extra separator lets the last entry of str match as a whole entry.
    std::string haystack = std::string(str ? str : "") + pathSeparator;
    for (int i = 0; paths && paths[i]; ++i) {
        // Only the first occurrence is looked at.
        size_t at = haystack.find(paths[i]);
        if (at == std::string::npos) return 0;
        // A match must start an entry: "/lib:" inside "/usr/lib:" is found at 4, after 'r', and is
        // refused.
        if (at != 0 && haystack[at - 1] != pathSeparator) return 0;
    }
    return 1;
}

// Only the last extension counts, so "libjvm.so.1" is no library.
int isVMLibrary(const char* vm) {
    const char* ext = lastExtension(vm);
    if (!ext) return 0;
    return strcasecmp(ext, ".so") == 0 || strcasecmp(ext, ".jnilib") == 0 || strcasecmp(ext, ".dylib") == 0;
}

int checkProvidedVMType(const char* vm) {
    if (!vm) return VM_KIND_NONE;
    struct stat st;
    // Asked before the name is looked at, so a folder called "x.so" is still a folder.
    if (stat(vm, &st) == 0 && S_ISDIR(st.st_mode)) return VM_KIND_FOLDER;
    if (isVMLibrary(vm)) return VM_KIND_LIBRARY;
    const char* ext = lastExtension(vm);
    if (ext && strcasecmp(ext, ".ee") == 0) return VM_KIND_EE_FILE;
    // Also the answer for a path that does not exist and has none of these extensions.
    return VM_KIND_PROGRAM;
}

int argCount(char** args) {
    int n = 0;
    while (args && args[n]) ++n;
    return n;
}
