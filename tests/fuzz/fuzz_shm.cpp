// SPDX-License-Identifier: Apache-2.0
// The exit-data segment as foreign data: whatever bytes another writer left
// in it, getSharedData must return exactly the text up to the first zero byte,
// treat the two markers as no data, and refuse a segment with no zero byte at all,
// without reading past the segment. Segments of several sizes are made once;
// each input is written into one of them raw.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "lib/start/shm.h"

namespace {

const char MARKER[] = "KORVANE_UNINITIALIZED";
const char REFUSED[] = "KORVANE_EXIT_DATA_REFUSED";

struct Segment {
    size_t size;
    int shmid;
    unsigned char* bytes;
    std::string id;
};

// Marked for removal at once: the system drops them when this process ends,
// however it ends. Linux still lets the code under test attach them by id.
std::vector<Segment> makeSegments() {
    std::vector<Segment> out;
    for (size_t size : {size_t{1}, sizeof MARKER - 1, sizeof MARKER, size_t{64}, size_t{4096}}) {
        int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        KF_CHECK(shmid >= 0);
        void* at = shmat(shmid, nullptr, 0);
        KF_CHECK(at != reinterpret_cast<void*>(-1));
        KF_CHECK(shmctl(shmid, IPC_RMID, nullptr) == 0);
        char text[16];
        snprintf(text, sizeof text, "%x", static_cast<unsigned>(shmid));
        out.push_back({size, shmid, static_cast<unsigned char*>(at), text});
    }
    return out;
}

// Spellings of the same id that the "%x" reading accepts.
std::string spelled(const std::string& id, int form) {
    switch (form) {
    case 1: {
        std::string upper = id;
        for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return upper;
    }
    case 2: return "  " + id;
    case 3: return "0x" + id;
    default: return id;
    }
}

// What getSharedData hands back: nullopt when it leaves the pointer alone.
std::optional<std::string> readBack(const std::string& id, int expectedResult) {
    char untouched = 0;
    char* data = &untouched;
    KF_CHECK(getSharedData(id.c_str(), &data) == expectedResult);
    if (data == &untouched) return std::nullopt;
    std::string text = data;
    free(data);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<Segment> segments = makeSegments();
    if (size < 1) return 0;
    Segment& seg = segments[data[0] % segments.size()];
    const std::string id = spelled(seg.id, (data[0] >> 4) & 3);
    const uint8_t filler = (data[0] & 0x80) ? 'x' : 0;
    const uint8_t* payload = data + 1;
    const size_t length = size - 1;

    // Raw contents, as another writer could leave them.
    memset(seg.bytes, filler, seg.size);
    memcpy(seg.bytes, payload, std::min(length, seg.size));
    const void* nul = memchr(seg.bytes, 0, seg.size);
    if (!nul) {
        KF_CHECK(!readBack(id, -1));
    } else {
        std::string text(reinterpret_cast<const char*>(seg.bytes));
        std::optional<std::string> got = readBack(id, 0);
        if (text == MARKER || text == REFUSED) KF_CHECK(!got);
        else KF_CHECK(got && *got == text);
        KF_CHECK(isSharedDataRefused(id.c_str()) == (text == REFUSED));
    }

    // Through the writer: a text that does not fit with its zero byte is refused
    // whole, the segment then saying so where the refusal marker fits.
    std::string text(reinterpret_cast<const char*>(payload), strnlen(reinterpret_cast<const char*>(payload), length));
    memset(seg.bytes, 'y', seg.size);
    int written = setSharedData(id.c_str(), text.c_str());
    if (text.size() < seg.size) {
        KF_CHECK(written == 0);
        std::optional<std::string> got = readBack(id, 0);
        KF_CHECK(text == MARKER || text == REFUSED ? !got : got && *got == text);
    } else if (sizeof REFUSED <= seg.size) {
        KF_CHECK(written == -1);
        KF_CHECK(memcmp(seg.bytes, REFUSED, sizeof REFUSED) == 0);
        for (size_t i = sizeof REFUSED; i < seg.size; ++i) KF_CHECK(seg.bytes[i] == 'y');
        KF_CHECK(!readBack(id, 0));
        KF_CHECK(isSharedDataRefused(id.c_str()) == 1);
    } else {
        KF_CHECK(written == -1);
        for (size_t i = 0; i < seg.size; ++i) KF_CHECK(seg.bytes[i] == 'y');
    }

    for (const char* unusable : {"", "zz", "-"}) {
        KF_CHECK(!readBack(unusable, -1));
        KF_CHECK(setSharedData(unusable, "x") == -1);
    }
    return 0;
}
