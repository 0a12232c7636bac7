// The start-up cache's digest.
#include "korvaneCacheDigest.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t avalanche(uint64_t x) {
    x ^= x >> 31;
    x *= 0xc5a27dbeaa1bffb3ull;
    x ^= x >> 27;
    x *= 0xe5b0fd710a917cadull;
    x ^= x >> 33;
    return x;
}

constexpr int LANES = 8;
constexpr uint64_t LANE_FACTOR[LANES] = {0xe800ac788652d855ull, 0xf008dc414b3243cdull, 0xe64d878925516973ull,
                                         0xf6f08406bbb5a489ull, 0xdeb8e480322d014full, 0x93bfee80338e3d01ull,
                                         0x83f2e43d0c9b8a8dull, 0xcb80e085d4c1596dull};

uint64_t laneStep(uint64_t lane, uint64_t word, int j) {
    uint64_t x = (lane ^ word) * LANE_FACTOR[j];
    return x ^ (x >> 29);
}

}  // namespace

// --- Digest: eight lanes of 64 bits over 64-byte blocks (independent, so
// they run side by side); every step is a bijection of the lane for a given
// input word, so inputs of the same length that differ anywhere leave
// different lanes. ---

CacheDigest::CacheDigest()
    : lane_{0xd3ed886cfe6fda4dull, 0xc43b43b6fd5c0545ull, 0xf89a3ff9ecee9cd1ull, 0xcf740abab888ee89ull,
            0x6a2f1b9d3c4e5a70ull, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull, 0x9b05688c2b3e6c1full} {}

void CacheDigest::blocks(const unsigned char* p, size_t count) {
    // Local lanes: the input may alias anything, the members would be
    // reloaded after every byte read.
    uint64_t lanes[LANES];
    memcpy(lanes, lane_, sizeof lanes);
    for (; count > 0; --count, p += sizeof pending_) {
        for (int j = 0; j < LANES; ++j) {
            uint64_t word;
            memcpy(&word, p + 8 * j, sizeof word);
            lanes[j] = laneStep(lanes[j], word, j);
        }
    }
    memcpy(lane_, lanes, sizeof lanes);
}

void CacheDigest::update(const void* data, size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    total_ += size;
    if (pendingSize_ > 0) {
        size_t take = std::min(size, sizeof pending_ - pendingSize_);
        memcpy(pending_ + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        size -= take;
        if (pendingSize_ < sizeof pending_) return;
        blocks(pending_, 1);
        pendingSize_ = 0;
    }
    size_t whole = size / sizeof pending_;
    blocks(p, whole);
    p += whole * sizeof pending_;
    size -= whole * sizeof pending_;
    memcpy(pending_, p, size);
    pendingSize_ = size;
}

void CacheDigest::field(std::string_view text) {
    number(text.size());
    update(text.data(), text.size());
}

void CacheDigest::number(uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    update(bytes, sizeof bytes);
}

std::string CacheDigest::hex() const {
    uint64_t lanes[LANES];
    memcpy(lanes, lane_, sizeof lanes);
    if (pendingSize_ > 0) {
        // The tail, zero-filled; the length below tells it from real zeros.
        unsigned char last[sizeof pending_] = {};
        memcpy(last, pending_, pendingSize_);
        for (int j = 0; j < LANES; ++j) {
            uint64_t word;
            memcpy(&word, last + 8 * j, sizeof word);
            lanes[j] = laneStep(lanes[j], word, j);
        }
    }
    uint64_t a = avalanche(total_ ^ 0xebbe21cd5ca94bebull);
    uint64_t b = avalanche(total_ + 0xc31f27e490f789f9ull);
    for (int j = 0; j < LANES; ++j) {
        a = avalanche(a ^ lanes[j]);
        b = avalanche(b + rotl(lanes[j], 5 + 7 * j));
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[static_cast<size_t>(i)] = digits[(a >> (60 - 4 * i)) & 15];
        out[static_cast<size_t>(16 + i)] = digits[(b >> (60 - 4 * i)) & 15];
    }
    return out;
}
