// SPDX-License-Identifier: Apache-2.0
// The start-up cache's digest.
#include "lib/cache/digest.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#define XXH_INLINE_ALL
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace {

// Turns bytes into a 128-bit hash written as 32 lower-case hexadecimal digits. CacheDigest feeds
// its pieces into one heap state that hex() finishes, while digestDescriptor hashes a whole
// regular file with its state on the stack. Both end in putHex, which writes the high half first
// and then a terminating zero, so out needs 33 bytes.
void putHex(XXH128_hash_t h, char* out) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[i] = digits[(h.high64 >> (60 - 4 * i)) & 15];
        out[16 + i] = digits[(h.low64 >> (60 - 4 * i)) & 15];
    }
    out[32] = '\0';
}

}  // namespace

CacheDigest::CacheDigest() : state_(new XXH3_state_t) {
    // The reset reads fields of the state, which new leaves uninitialised, so this has to come
    // first.
    XXH3_INITSTATE(static_cast<XXH3_state_t*>(state_));
    XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

CacheDigest::~CacheDigest() { delete static_cast<XXH3_state_t*>(state_); }

void CacheDigest::update(const void* data, size_t size) {
    if (size > 0) XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, size);
}

void CacheDigest::field(std::string_view text) {
    number(text.size());
    update(text.data(), text.size());
}

// Lowest byte first whatever the machine's order: 258 goes in as 2, 1 and six zeros.
void CacheDigest::number(uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    update(bytes, sizeof bytes);
}

std::string CacheDigest::hex() const {
    char out[33];
    putHex(XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_)), out);
    return std::string(out, 32);
}

bool digestDescriptor(int fd, char out[33]) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size_t size = static_cast<size_t>(st.st_size);
    // Mapped, the archive is hashed where the page cache holds it, without a copy.
    if (size > 0) {
        // An empty file never gets here, as mmap refuses a length of zero; the loop below digests
        // it, and a file that cannot be mapped.
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
            putHex(XXH3_128bits(map, size), out);
            munmap(map, size);
            return true;
        }
    }
    // Streaming gives the same digest as the one-shot call for the same bytes.
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_128bits_reset(&state);
    unsigned char buffer[16 * 1024];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        XXH3_128bits_update(&state, buffer, static_cast<size_t>(n));
        at += n;
    }
    putHex(XXH3_128bits_digest(&state), out);
    return true;
}
