// SPDX-License-Identifier: Apache-2.0
// The start-up cache's digest: XXH3's 128-bit hash (compiled in from its
// header), of the key's fields and the launcher jar, and of an archive so
// that one changed in place is never handed to a VM. Not cryptographic: the
// folder it guards is the user's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CacheDigest {
public:
    CacheDigest();
    ~CacheDigest();
    CacheDigest(const CacheDigest&) = delete;
    CacheDigest& operator=(const CacheDigest&) = delete;
    void update(const void* data, size_t size);
    // Length-prefixed, so that neighbouring fields cannot run together.
    void field(std::string_view text);
    void number(uint64_t value);
    std::string hex() const;  // 32 hexadecimal digits

private:
    void* state_;  // XXH3's streaming state, kept out of this header
};

// The digest of an open file's whole content as 32 hexadecimal digits and a
// terminating zero into out; false when it cannot be read. Async-signal-safe
// (the detached create step calls it after fork): no allocation.
bool digestDescriptor(int fd, char out[33]);
