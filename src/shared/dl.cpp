// SPDX-License-Identifier: Apache-2.0
// The dynamic loader's wrappers of both deliverables.
#include "shared/dl.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "shared/safety.h"

void* loadLibrary(const char* library) {
    // The loader maps a file cut short past its end and dies of SIGBUS: check
    // the headers of a named file first. A bare name is the loader's to search.
    if (library != nullptr && strchr(library, '/') != nullptr && !checkLoadableLibrary(library)) return nullptr;
    void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        writeDiagnostic(stderr, std::string(error != nullptr ? error : "") + "\n");
    }
    return handle;
}

void* findSymbol(void* handle, const char* symbol) {
    // dlsym with a null handle would search the global scope instead.
    if (handle == nullptr || symbol == nullptr) return nullptr;
    return dlsym(handle, symbol);
}

void unloadLibrary(void* handle) {
    if (handle != nullptr) dlclose(handle);
}
