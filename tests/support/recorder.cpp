// SPDX-License-Identifier: Apache-2.0
// A stand-in companion library: it writes what the executable handed to
// setInitialArgs and run into the file named by KV_RECORD and returns the
// exit code named by KV_RECORD_RC. Compile definitions leave out an entry.
#include <cstdio>
#include <cstdlib>
#include <string>

#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One value per line, so line breaks and backslashes are escaped.
std::string escaped(const char* s) {
    if (!s) return "(null)";
    std::string out;
    for (; *s; ++s) {
        switch (*s) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += *s;
        }
    }
    return out;
}

void writeVector(FILE* f, const char* key, int count, char** argv) {
    fprintf(f, "%sc %d\n", key, count);
    for (int i = 0; i < count; ++i) fprintf(f, "%s %s\n", key, escaped(argv[i]).c_str());
    fprintf(f, "%s.terminated %d\n", key, argv[count] == nullptr ? 1 : 0);
}

FILE* openRecord(const char* mode) {
    const char* path = getenv("KV_RECORD");
    return path ? fopen(path, mode) : nullptr;
}

}  // namespace

#ifndef RECORDER_NO_SET_INITIAL_ARGS
RECORDER_EXPORT void setInitialArgs(int argc, char** argv, char* lib, int consoleLauncher) {
    FILE* f = openRecord("w");
    if (!f) return;
    writeVector(f, "initial", argc, argv);
    fprintf(f, "library %s\n", escaped(lib).c_str());
    fprintf(f, "console %d\n", consoleLauncher);
    fclose(f);
}
#endif

#ifndef RECORDER_NO_RUN
RECORDER_EXPORT int run(int argc, char** argv, char** vmArgs) {
    if (FILE* f = openRecord("a")) {
        writeVector(f, "arg", argc, argv);
        if (!vmArgs) {
            fprintf(f, "vmargs (null)\n");
        } else {
            int count = 0;
            while (vmArgs[count]) ++count;
            writeVector(f, "vm", count, vmArgs);
        }
        fclose(f);
    }
    const char* rc = getenv("KV_RECORD_RC");
    return rc ? atoi(rc) : 0;
}
#endif
