// SPDX-License-Identifier: Apache-2.0
// The dynamic loader's wrappers of both deliverables: a library file is
// checked before it is mapped, and a null handle is never searched.
#pragma once

// A handle, or null with the loader's reason on standard error.
void* loadLibrary(const char* library);
// The symbol's address, or null (also for a null handle or name).
void* findSymbol(void* handle, const char* symbol);
void unloadLibrary(void* handle);
