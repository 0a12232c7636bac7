// The start-up cache's digest: a fast 128-bit digest of the key's fields and
// the launcher jar, not cryptographic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CacheDigest {
public:
    CacheDigest();
    void update(const void* data, size_t size);
    // Length-prefixed, so that neighbouring fields cannot run together.
    void field(std::string_view text);
    void number(uint64_t value);
    std::string hex() const;  // 32 hexadecimal digits

private:
    void blocks(const unsigned char* p, size_t count);
    uint64_t lane_[8];
    unsigned char pending_[64];
    size_t pendingSize_ = 0;
    uint64_t total_ = 0;
};
