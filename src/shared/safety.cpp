// SPDX-License-Identifier: Apache-2.0
// Defences against a hostile start or a broken installation: closed standard
// descriptors, diagnostics into a pipe nobody reads, library files cut short.
#include "shared/safety.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>


#include "shared/common.h"
#include "shared/elf.h"
#include "shared/messages.h"

namespace {


// SIGPIPE ignored for as long as the guard lives; the earlier disposition
// (the default, or the JVM's handler in process) comes back afterwards.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        saved_ = sigaction(SIGPIPE, &ignore, &previous_) == 0;
    }
    ~IgnoreSigpipe() {
        if (saved_) sigaction(SIGPIPE, &previous_, nullptr);
    }
    IgnoreSigpipe(const IgnoreSigpipe&) = delete;
    IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

private:
    struct sigaction previous_ {};
    bool saved_ = false;
};

// A failed flush leaves the text in the buffer, where every later flush would
// meet the closed pipe again: drop it.
void flushOrDrop(FILE* stream) {
    if (fflush(stream) != 0) __fpurge(stream);
    clearerr(stream);
}

}  // namespace

void openMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is fd itself, since the ones below are open by now.
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void writeDiagnostic(FILE* stream, const std::string& text) {
    IgnoreSigpipe guard;
    fwrite(text.data(), 1, text.size(), stream);
    flushOrDrop(stream);
}

void flushDiagnostics() {
    IgnoreSigpipe guard;
    flushOrDrop(stdout);
    flushOrDrop(stderr);
}

bool checkLoadableLibrary(const char* path) {
    ElfInfo info = inspectElf(path);
    std::string reason;
    switch (info.status) {
        case ElfStatus::ok: return true;
        case ElfStatus::unreadable: reason = format(libraryUnreadableMsg, path); break;
        case ElfStatus::notElf: reason = format(libraryNotElfMsg, path); break;
        case ElfStatus::wrongClass: reason = format(libraryWrongClassMsg, path); break;
        case ElfStatus::wrongMachine:
            reason = format(libraryWrongMachineMsg, path, elfMachineName(info.machine).c_str(),
                            elfMachineName(elfHostMachine()).c_str());
            break;
        case ElfStatus::truncated: reason = format(libraryTruncatedMsg, path); break;
    }
    writeDiagnostic(stderr, reason);
    return false;
}
