// SPDX-License-Identifier: Apache-2.0
// A library planted in the folder a user starts from, under the name of a
// library the JVM needs (libz.so.1). Loading it leaves a file behind, so a
// test sees whether the loader searched the current directory.
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void plantedLibraryLoaded() {
    int fd = open("planted-library-loaded", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}
