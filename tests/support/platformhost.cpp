// SPDX-License-Identifier: Apache-2.0
// Drives the companion library's platform services (splash, open-file
// forwarding, child-process launch) from its command line, one process per
// test case. Commands run in order; each prints one line and flushes it.
//
//   name NAME                  set the official name
//   splash PATH | splash-null  showSplash            -> "splash <rc>"
//   handle                     getSplashHandle       -> "handle <0|1>" (1: nonzero)
//   takedown                   takeDownSplash        -> "takedown"
//   scale                      scaleFactor           -> "scale <factor>"
//   wait FILE                  pump events until FILE exists; prints "waiting" first
//   wait-gone MS               pump until no splash handle -> "gone <0|1>"
//   pump MS                    pump events for MS milliseconds -> "pumped"
//   reuse TIMEOUT N F1..FN     reuseWorkbench        -> "reuse <rc>"
//   state                      -> "state timeout=<openFileTimeout> passed=<filesPassedToZYT>"
//   launch N A1..AN            launchJavaVM          -> "launch <launch> <run> <message or ->"
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "lib/plan/args.h"
#include "lib/start/child.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "desktop/gtk/gtk.h"
#include "desktop/dbus/handOver.h"
#include "desktop/gtk/record.h"
#include "lib/launch.h"
#include "lib/start/nix.h"

namespace {

void say(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

void nap() {
    const struct timespec step = {0, 20000000};
    nanosleep(&step, nullptr);
}

bool fileExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Pumps until done() or the deadline (in 20 ms steps).
template <typename Done>
bool pumpUntil(Done done, long ms) {
    for (long waited = 0; !done(); waited += 20) {
        if (ms >= 0 && waited >= ms) return false;
        dispatchMessages();
        nap();
    }
    return true;
}

[[noreturn]] void usage(const char* what) {
    fprintf(stderr, "platformhost: bad command line at '%s'\n", what ? what : "(end)");
    exit(64);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string cmd = argv[i];
        auto next = [&]() -> char* {
            if (i + 1 >= argc) usage(nullptr);
            return argv[++i];
        };
        // A vector of N arguments following the count, kept for the process.
        auto vector = [&]() -> char** {
            int n = atoi(next());
            if (n < 0 || i + n >= argc) usage("count");
            auto** v = static_cast<char**>(calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
            for (int k = 0; k < n; ++k) v[k] = argv[++i];
            return v;
        };
        if (cmd == "name") {
            setOfficialName(strdup(next()));
        } else if (cmd == "splash") {
            say("splash " + std::to_string(showSplash(next())));
        } else if (cmd == "splash-null") {
            say("splash " + std::to_string(showSplash(nullptr)));
        } else if (cmd == "handle") {
            say(std::string("handle ") + (getSplashHandle() != 0 ? "1" : "0"));
        } else if (cmd == "takedown") {
            takeDownSplash();
            say("takedown");
        } else if (cmd == "scale") {
            say("scale " + std::to_string(scaleFactor()));
        } else if (cmd == "wait") {
            const char* file = next();
            say("waiting");
            pumpUntil([&] { return fileExists(file); }, -1);
        } else if (cmd == "wait-gone") {
            long ms = atol(next());
            say(std::string("gone ") + (pumpUntil([] { return getSplashHandle() == 0; }, ms) ? "1" : "0"));
        } else if (cmd == "pump") {
            pumpUntil([] { return false; }, atol(next()));
            say("pumped");
        } else if (cmd == "reuse") {
            int timeout = atoi(next());
            char** files = vector();
            say("reuse " + std::to_string(reuseWorkbench(files, timeout)));
        } else if (cmd == "state") {
            say("state timeout=" + std::to_string(openFile.openFileTimeout) + " passed=" + std::to_string(openFile.filesPassedToZYT));
        } else if (cmd == "launch") {
            char** args = vector();
            ChildEnd end;
            JavaResults* r = launchJavaVM(args, end, serveFileHandOff);
            std::string message = r->errorMessage ? r->errorMessage : "-";
            while (!message.empty() && message.back() == '\n') message.pop_back();
            say("launch " + std::to_string(r->launchResult) + " " + std::to_string(r->runResult) + " " + message);
            free(r->errorMessage);
            free(r);
        } else {
            usage(argv[i]);
        }
    }
    return 0;
}
