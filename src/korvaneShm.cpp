// Exit-data shared memory: the System V segment through which a child Java
// process hands its exit data back to the launcher.
#include "korvaneShm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char* exitData = nullptr;

namespace {

const char* const KORVANE_UNITIALIZED = "KORVANE_UNINITIALIZED";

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

// The segment is foreign data: its size comes from the system, never from
// what we assume the creator asked for.
void* attach(int shmid, size_t* size) {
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
    char text[16];
    snprintf(text, sizeof text, "%x", static_cast<unsigned int>(shmid));
    char* copy = strdup(text);
    if (copy == nullptr) {
        shmctl(shmid, IPC_RMID, nullptr);
        return -1;
    }
    *id = copy;
    setSharedData(copy, KORVANE_UNITIALIZED);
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
    }
    if (shmdt(address) != 0) {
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
        shmdt(address);
        return -1;
    }
    size_t length = static_cast<size_t>(static_cast<const char*>(end) - text);
    if (strcmp(text, KORVANE_UNITIALIZED) == 0) {
        return shmdt(address) == 0 ? 0 : -1;
    }
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length + 1);
    }
    if (shmdt(address) != 0 || copy == nullptr) {
        free(copy);
        return -1;
    }
    *data = copy;
    return 0;
}

int destroySharedData(const char* id) {
    int shmid = getShmID(id);
    if (shmid == -1) {
        return -1;
    }
    return shmctl(shmid, IPC_RMID, nullptr);
}
