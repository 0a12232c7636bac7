// SPDX-License-Identifier: Apache-2.0
// Exit-data shared memory: the System V segment through which a child Java
// process hands its exit data back to the launcher.
#include "lib/start/shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>


char* loadExitData(const char* id) {
    char* text = nullptr;
    if (id && getSharedData(id, &text) != 0) return nullptr;
    return text;
}

namespace {

const char* const KORVANE_UNINITIALIZED = "KORVANE_UNINITIALIZED";
// Left in place of a text that did not fit, so the reader can tell a refused
// text from none at all.
const char* const KORVANE_REFUSED = "KORVANE_EXIT_DATA_REFUSED";

// A segment this process created. It is marked for removal as soon as it is
// attached, so the system drops it with the last detach, even when the
// launcher is killed; until then Linux still lets others attach it by id,
// and this process reads and writes it through its own attachment.
struct Attachment {
    int shmid;
    void* address;
    size_t size;
};

struct SharedSegments {
    std::vector<Attachment> own;
};
SharedSegments segments;

int getShmID(const char* id) {
    if (id == nullptr || *id == '\0') {
        return -1;
    }
    unsigned int shmid = 0;
    if (sscanf(id, "%x", &shmid) != 1) {
        return -1;
    }
    return static_cast<int32_t>(shmid);
}

Attachment* findOwn(int shmid) {
    for (Attachment& a : segments.own) {
        if (a.shmid == shmid) {
            return &a;
        }
    }
    return nullptr;
}

// The segment is foreign data: its size comes from the system, never from
// what we assume the creator asked for.
void* attach(int shmid, size_t* size) {
    if (Attachment* own = findOwn(shmid)) {
        *size = own->size;
        return own->address;
    }
    shmid_ds info{};
    if (shmctl(shmid, IPC_STAT, &info) != 0) {
        return nullptr;
    }
    void* address = shmat(shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        return nullptr;
    }
    *size = info.shm_segsz;
    return address;
}

// Our own attachment stays until destroySharedData.
int detach(int shmid, void* address) {
    if (findOwn(shmid) != nullptr) {
        return 0;
    }
    return shmdt(address);
}

// The text at the start of a segment equals marker (within its size).
bool holds(const void* address, size_t size, const char* marker) {
    size_t length = strlen(marker);
    return length < size && memcmp(address, marker, length + 1) == 0;
}

}  // namespace

int createSharedData(char** id, int size) {
    if (id == nullptr || size <= 0) {
        return -1;
    }
    // A private segment: a key anyone can guess (such as our process id)
    // could name a segment another user prepared and can write into.
    int shmid = shmget(IPC_PRIVATE, static_cast<size_t>(size), IPC_CREAT | 0600);
    if (shmid < 0) {
        return -1;
    }
    void* address = shmat(shmid, nullptr, 0);
    shmid_ds info{};
    if (address == reinterpret_cast<void*>(-1) || shmctl(shmid, IPC_STAT, &info) != 0 ||
        shmctl(shmid, IPC_RMID, nullptr) != 0) {
        if (address != reinterpret_cast<void*>(-1)) {
            shmdt(address);
        }
        shmctl(shmid, IPC_RMID, nullptr);
        return -1;
    }
    char text[16];
    snprintf(text, sizeof text, "%x", static_cast<unsigned int>(shmid));
    char* copy = strdup(text);
    if (copy == nullptr) {
        shmdt(address);
        return -1;
    }
    segments.own.push_back({shmid, address, info.shm_segsz});
    *id = copy;
    setSharedData(copy, KORVANE_UNINITIALIZED);
    return 0;
}

int setSharedData(const char* id, const char* data) {
    int shmid = getShmID(id);
    if (shmid == -1) {
        return -1;
    }
    size_t size = 0;
    void* address = attach(shmid, &size);
    if (address == nullptr) {
        return -1;
    }
    const char* text = data != nullptr ? data : "";
    size_t length = strlen(text);
    // A text that does not fit with its zero byte is refused whole: a cut
    // relaunch argument list would run a different command.
    bool fits = length < size;
    if (fits) {
        memcpy(address, text, length + 1);
    } else if (strlen(KORVANE_REFUSED) < size) {
        memcpy(address, KORVANE_REFUSED, strlen(KORVANE_REFUSED) + 1);
    }
    if (detach(shmid, address) != 0) {
        return -1;
    }
    return fits ? 0 : -1;
}

int getSharedData(const char* id, char** data) {
    int shmid = getShmID(id);
    if (shmid == -1) {
        return -1;
    }
    size_t size = 0;
    void* address = attach(shmid, &size);
    if (address == nullptr) {
        return -1;
    }
    const char* text = static_cast<const char*>(address);
    const void* end = memchr(text, '\0', size);
    if (end == nullptr) {
        detach(shmid, address);
        return -1;
    }
    size_t length = static_cast<size_t>(static_cast<const char*>(end) - text);
    if (strcmp(text, KORVANE_UNINITIALIZED) == 0 || strcmp(text, KORVANE_REFUSED) == 0) {
        return detach(shmid, address) == 0 ? 0 : -1;
    }
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length + 1);
    }
    if (detach(shmid, address) != 0 || copy == nullptr) {
        free(copy);
        return -1;
    }
    *data = copy;
    return 0;
}

int isSharedDataRefused(const char* id) {
    int shmid = getShmID(id);
    if (shmid == -1) {
        return 0;
    }
    size_t size = 0;
    void* address = attach(shmid, &size);
    if (address == nullptr) {
        return 0;
    }
    bool refused = holds(address, size, KORVANE_REFUSED);
    detach(shmid, address);
    return refused ? 1 : 0;
}

int destroySharedData(const char* id) {
    int shmid = getShmID(id);
    if (shmid == -1) {
        return -1;
    }
    int result = shmctl(shmid, IPC_RMID, nullptr);
    for (auto it = segments.own.begin(); it != segments.own.end(); ++it) {
        if (it->shmid == shmid) {
            // The last detach: the system removes the segment now.
            shmdt(it->address);
            segments.own.erase(it);
            break;
        }
    }
    return result;
}
