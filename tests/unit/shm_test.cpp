// SPDX-License-Identifier: Apache-2.0
// Exit-data segment: create, write, read, remove, and refusal of foreign or
// oversized data.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "lib/start/shm.h"

namespace {

// Removes the segment at the end of the test, whichever way it ends.
struct SegmentGuard {
    // Stays null until createSharedData stores an id, so a test that stops before that has nothing
    // to remove or free. The guard owns the text afterwards and releases it with free.
    char* id = nullptr;
    ~SegmentGuard() {
        if (id != nullptr) {
            // The id is the segment number written in hexadecimal, so base 16 gives back the
            // number shmctl takes. The result is ignored because a test may have removed the
            // segment already.
            shmctl(static_cast<int>(strtoul(id, nullptr, 16)), IPC_RMID, nullptr);
            free(id);
        }
    }
};

// A segment made directly with the system calls, removed at the end.
struct RawSegment {
    int shmid = -1;
    // shmget returns -1 on failure and a constructor cannot return that, so the tests check shmid
    // first and the destructor skips a negative one.
    RawSegment(key_t key, size_t size, int flags) { shmid = shmget(key, size, flags); }
    ~RawSegment() {
        if (shmid >= 0) shmctl(shmid, IPC_RMID, nullptr);
    }
    // Writes the number in lower-case hexadecimal without leading zeros, the same form
    // createSharedData is tested for, so both can be compared as text.
    std::string idText() const {
        char text[16];
        snprintf(text, sizeof text, "%x", static_cast<unsigned>(shmid));
        return text;
    }
    void fill(const void* bytes, size_t length) const {
        void* address = shmat(shmid, nullptr, 0);
        // shmat reports failure as (void*)-1, not as null. A failed ASSERT leaves fill alone; the
        // calling test runs on.
        ASSERT_NE(address, reinterpret_cast<void*>(-1));
        memcpy(address, bytes, length);
        shmdt(address);
    }
};

// Asks the kernel directly instead of the code under test. IPC_STAT fails once the id names no
// segment, which becomes nullopt.
std::optional<shmid_ds> statSegment(const char* id) {
    shmid_ds info{};
    if (shmctl(static_cast<int>(strtoul(id, nullptr, 16)), IPC_STAT, &info) != 0) return std::nullopt;
    return info;
}

// Reads the segment; nullopt when getSharedData left the pointer as it was.
std::optional<std::string> readBack(const char* id) {
    char untouched = 0;
    // The address of a local serves as a mark that no allocation can equal, so "left alone"
    // differs from both null and an empty text.
    char* data = &untouched;
    // Reading a segment without a text still succeeds, so 0 is expected even where the result is
    // nullopt.
    EXPECT_EQ(getSharedData(id, &data), 0);
    if (data == &untouched) return std::nullopt;
    std::string text(data);
    free(data);
    return text;
}

}  // namespace

TEST(SharedData, CreatesPrivateSegmentHoldingTheMarker) {
    SegmentGuard segment;
    ASSERT_EQ(createSharedData(&segment.id, 16384), 0);
    ASSERT_NE(segment.id, nullptr);
    std::string id(segment.id);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // Zero itself is a possible segment number, so a leading '0' is accepted when it is the whole
    // id.
    EXPECT_TRUE(id == "0" || id[0] != '0') << id;

    auto info = statSegment(segment.id);
    ASSERT_TRUE(info.has_value());
    // The mask keeps the permission bits, since shm_perm.mode can carry status flags too. 0600
    // shuts out other users.
    EXPECT_EQ(info->shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(info->shm_segsz, 16384u);
    EXPECT_EQ(readBack(segment.id), std::nullopt);
}

TEST(SharedData, WritesAndReadsBackTexts) {
    SegmentGuard segment;
    ASSERT_EQ(createSharedData(&segment.id, 16384), 0);
    struct Case {
        const char* data;
        std::optional<std::string> expected;
    };
    // The cases share one segment and run in order: "short" follows a longer text, so leftovers of
    // that text would show up if the end were not written. The exact marker text reads back as
    // nothing, while one more character makes it ordinary data.
    const Case cases[] = {
        {nullptr, std::string()},
        {"<title>Oops</title>The application\nstopped.\t\xc3\xa9", std::string("<title>Oops</title>The application\nstopped.\t\xc3\xa9")},
        {"KORVANE_UNINITIALIZED", std::nullopt},
        {"a much longer first text to be overwritten", std::string("a much longer first text to be overwritten")},
        {"short", std::string("short")},
        {"KORVANE_UNINITIALIZED!", std::string("KORVANE_UNINITIALIZED!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data ? c.data : "(null)");
        EXPECT_EQ(setSharedData(segment.id, c.data), 0);
        EXPECT_EQ(readBack(segment.id), c.expected);
    }
}

TEST(SharedData, UnusableIdsFailEverywhere) {
    // An id that once named a segment but no longer does.
    SegmentGuard gone;
    // destroySharedData removes the segment but leaves the id text allocated, so the text can be
    // reused below and is freed by the guard.
    ASSERT_EQ(createSharedData(&gone.id, 64), 0);
    ASSERT_EQ(destroySharedData(gone.id), 0);
    EXPECT_FALSE(statSegment(gone.id).has_value());

    // "zz" has no hexadecimal digit, so strtoul alone would turn it into 0, which may be the
    // number of a real segment.
    const char* ids[] = {"", "zz", nullptr, gone.id};
    for (const char* id : ids) {
        SCOPED_TRACE(id ? id : "(null)");
        EXPECT_EQ(setSharedData(id, "x"), -1);
        char untouched = 0;
        char* data = &untouched;
        EXPECT_EQ(getSharedData(id, &data), -1);
        EXPECT_EQ(data, &untouched);
        EXPECT_EQ(destroySharedData(id), -1);
    }
}

TEST(SharedData, FailedCreationLeavesIdAlone) {
    char untouched = 0;
    char* id = &untouched;
    // The kernel makes no segment of size 0, which gives a dependable failure.
    EXPECT_EQ(createSharedData(&id, 0), -1);
    EXPECT_EQ(id, &untouched);
}

TEST(SharedData, DoesNotTakeOverASegmentPreparedUnderItsProcessId) {
    // Another local user could prepare an open segment under our process id
    // and then write relaunch arguments into it.
    RawSegment planted(static_cast<key_t>(getpid()), 16384, IPC_CREAT | IPC_EXCL | 0666);
    // IPC_EXCL makes shmget fail if the key is taken, so a valid number here means the segment was
    // created by this test.
    ASSERT_GE(planted.shmid, 0) << strerror(errno);
    const char plantedText[] = "planted";
    planted.fill(plantedText, sizeof plantedText);

    SegmentGuard segment;
    ASSERT_EQ(createSharedData(&segment.id, 16384), 0);
    EXPECT_NE(std::string(segment.id), planted.idText());
    auto info = statSegment(segment.id);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(readBack(segment.id), std::nullopt);
    // The prepared segment still holds its own text, so creation neither used nor overwrote it.
    EXPECT_EQ(readBack(planted.idText().c_str()), std::string("planted"));
}

TEST(SharedData, RefusesTextsThatDoNotFit) {
    SegmentGuard segment;
    ASSERT_EQ(createSharedData(&segment.id, 32), 0);
    ASSERT_EQ(setSharedData(segment.id, "old"), 0);
    EXPECT_EQ(isSharedDataRefused(segment.id), 0);

    // Refused whole, and the older text does not stand in for it.
    EXPECT_EQ(setSharedData(segment.id, std::string(32, 'x').c_str()), -1);
    // "old" fitted and was stored, yet it is gone after the refusal: the reader gets no text, and
    // isSharedDataRefused tells this state from a segment not yet written.
    EXPECT_EQ(readBack(segment.id), std::nullopt);
    EXPECT_EQ(isSharedDataRefused(segment.id), 1);

    // 31 characters and the ending zero fill the 32 bytes exactly. Success also clears the
    // refusal.
    EXPECT_EQ(setSharedData(segment.id, std::string(31, 'y').c_str()), 0);
    EXPECT_EQ(readBack(segment.id), std::string(31, 'y'));
    EXPECT_EQ(isSharedDataRefused(segment.id), 0);
}

TEST(SharedData, RefusesSegmentWithoutZeroByte) {
    RawSegment foreign(IPC_PRIVATE, 32, IPC_CREAT | 0600);
    ASSERT_GE(foreign.shmid, 0);
    std::string id = foreign.idText();

    // With 32 non-zero bytes in a 32-byte segment, reading it as a C string would run past its
    // end.
    std::string full(32, 'z');
    foreign.fill(full.data(), full.size());
    char untouched = 0;
    char* data = &untouched;
    EXPECT_EQ(getSharedData(id.c_str(), &data), -1);
    EXPECT_EQ(data, &untouched);

    // One zero in the last byte is enough to make the content a text of 31 characters.
    full.back() = '\0';
    foreign.fill(full.data(), full.size());
    EXPECT_EQ(readBack(id.c_str()), std::string(31, 'z'));
}
