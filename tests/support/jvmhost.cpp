// SPDX-License-Identifier: Apache-2.0
// Test host for the in-process VM: starts the VM with the library's own code,
// prints the JavaResults and the globals the bridge writes, then optionally
// hands the exit code to cleanupVM. One VM per process, so one case per run.
//
// kv_jvmhost [--cleanup=N] [--second-thread] [--twice] [--program=P] [--name=N]
//            [--library=L] VMLIB JAR [VMARG...] -- [PROGARG...]
// --twice starts a second VM after the first and prints its results too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "shared/common.h"
#include "shared/host.h"
#include "lib/start/jni.h"
#include "lib/launch.h"
#include "lib/start/nix.h"
#include "lib/start/shm.h"

namespace {

std::string escaped(const char* text) {
    if (text == nullptr) return "(null)";
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            out += "\\n";
        } else if (*c == '\\') {
            out += "\\\\";
        } else {
            out += *c;
        }
    }
    return out;
}

std::string hex(const char* text) {
    if (text == nullptr) return "(null)";
    std::string out;
    char byte[3];
    for (const char* c = text; *c; ++c) {
        snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(*c));
        out += byte;
    }
    return out;
}

bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

int main(int argc, char** argv) {
    // The natives reach the launch through its pointer, as under the driver.
    Launch launch;
    currentLaunch = &launch;
    bool cleanup = false;
    bool twice = false;
    int exitCode = 0;
    int i = 1;
    for (; i < argc && startsWith(argv[i], "--") && strcmp(argv[i], "--") != 0; ++i) {
        const char* arg = argv[i];
        if (startsWith(arg, "--cleanup=")) {
            cleanup = true;
            exitCode = atoi(arg + strlen("--cleanup="));
        } else if (strcmp(arg, "--twice") == 0) {
            twice = true;
        } else if (strcmp(arg, "--second-thread") == 0) {
            settings.secondThread = 1;
        } else if (startsWith(arg, "--program=")) {
            setProgramPath(strdup(arg + strlen("--program=")));
        } else if (startsWith(arg, "--name=")) {
            setOfficialName(strdup(arg + strlen("--name=")));
        } else if (startsWith(arg, "--library=")) {
            entry.korvaneLibrary = strdup(arg + strlen("--library="));
        } else {
            fprintf(stderr, "jvmhost: unknown option %s\n", arg);
            return 100;
        }
    }
    if (argc - i < 2) {
        fprintf(stderr, "jvmhost: VMLIB and JAR are needed\n");
        return 100;
    }
    const char* vmLib = argv[i++];
    const char* jar = argv[i++];
    std::vector<char*> vmArgs;
    std::vector<char*> progArgs;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) vmArgs.push_back(argv[i]);
    for (++i; i < argc; ++i) progArgs.push_back(argv[i]);
    vmArgs.push_back(nullptr);
    progArgs.push_back(nullptr);

    for (int round = twice ? 2 : 1; round > 0; --round) {
        fflush(stdout);
        JavaResults* results = startJavaVM(vmLib, vmArgs.data(), progArgs.data(), jar);
        if (results == nullptr) {
            printf("results=(null)\n");
            return 101;
        }
        // Java's System.out has its own buffer; ours follows it.
        printf("launchResult=%d\n", results->launchResult);
        printf("runResult=%d\n", results->runResult);
        printf("errorMessage=%s\n", escaped(results->errorMessage).c_str());
        printf("exitData=%s\n", hex(launch.exitData.get()).c_str());
        printf("program=%s\n", escaped(getProgramPath()).c_str());
        printf("officialName=%s\n", escaped(getOfficialName()).c_str());
        printf("korvaneLibrary=%s\n", escaped(entry.korvaneLibrary).c_str());
        fflush(stdout);
        free(results->errorMessage);
        free(results);
    }
    if (cleanup) {
        cleanupVM(exitCode);
        printf("cleanup returned\n");
    }
    return 0;
}
