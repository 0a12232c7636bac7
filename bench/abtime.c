// SPDX-License-Identifier: Apache-2.0
/* Paired timing: runs two commands in turn, A B A B ..., and prints the
 * median wall time of each and the median of the pairwise differences. Load
 * that drifts during the measurement then falls on both sides of every pair.
 * Standard output and error of the commands go to /dev/null. Leading
 * NAME=VALUE words of a side are set in that side's environment only, without
 * an extra process in between.
 *
 *   abtime PAIRS WARMUP [NAME=VALUE...] COMMAND-A... -- [NAME=VALUE...] COMMAND-B...
 * prints: median-A-ms median-B-ms median-(A-B)-ms
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int isAssignment(const char* word) {
    const char* eq = strchr(word, '=');
    return eq && eq != word && !memchr(word, '/', (size_t)(eq - word));
}

static double once(char** side) {
    char** command = side;
    while (*command && isAssignment(*command)) ++command;
    double start = now();
    pid_t child = fork();
    if (child == 0) {
        for (char** word = side; word < command; ++word) putenv(*word);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execv(command[0], command);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "abtime: %s failed\n", command[0] ? command[0] : "(no command)");
        exit(1);
    }
    return now() - start;
}

static int compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* v, int n) {
    qsort(v, (size_t)n, sizeof *v, compare);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char** argv) {
    int split = 0;
    for (int i = 3; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) split = i;
    if (argc < 6 || split == 0 || split == 3 || split == argc - 1) {
        fprintf(stderr, "usage: abtime PAIRS WARMUP [NAME=VALUE...] COMMAND-A... -- [NAME=VALUE...] COMMAND-B...\n");
        return 1;
    }
    int pairs = atoi(argv[1]), warmup = atoi(argv[2]);
    argv[split] = NULL;
    char** a = argv + 3;
    char** b = argv + split + 1;
    double* ta = malloc(sizeof(double) * (size_t)pairs);
    double* tb = malloc(sizeof(double) * (size_t)pairs);
    double* d = malloc(sizeof(double) * (size_t)pairs);
    if (pairs < 1 || !ta || !tb || !d) return 1;
    for (int i = 0; i < warmup; ++i) {
        once(a);
        once(b);
    }
    for (int i = 0; i < pairs; ++i) {
        /* Alternate which side goes first, so neither always follows the other. */
        if (i % 2) {
            tb[i] = once(b);
            ta[i] = once(a);
        } else {
            ta[i] = once(a);
            tb[i] = once(b);
        }
        d[i] = ta[i] - tb[i];
    }
    printf("%.3f %.3f %.3f\n", median(ta, pairs), median(tb, pairs), median(d, pairs));
    return 0;
}
