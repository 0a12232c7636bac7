// SPDX-License-Identifier: Apache-2.0
/* The floor for the launcher's own work in child-process mode: start a
 * program as a child, wait for it, and end with its exit code.
 *
 *   forkexec PROGRAM [ARGS...]
 */
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: forkexec PROGRAM [ARGS...]\n");
        return 1;
    }
    pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
