// Launch driver: runs one launch from the parsed options to the interpreted
// result, and turns that result into an exit code, a restart or a relaunch.
#include "korvane.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvaneCache.h"
#include "korvaneCommon.h"
#include "korvaneJNI.h"
#include "korvaneOS.h"
#include "korvaneShm.h"
#include "korvaneGtk.h"

namespace {

const char* homeMsg = "The %s executable launcher was unable to locate its \nhome directory.";
const char* noVMMsg =
    "A Java Runtime Environment (JRE) or Java Development Kit (JDK)\nmust be available in order to run %s. "
    "No Java virtual machine\nwas found after searching the following locations:\n%s";
const char* startupMsg = "The %s executable launcher was unable to locate its \ncompanion launcher jar.";
const char* gtk2Msg =
    "The %s executable launcher no longer supports running with GTK + 2.x. Continuing using GTK+ 3.x.";
const char* shareMsg = "No exit data available.";
const char* goVMMsg = "Start VM: %s\n";
const char* javaFailureMsg = "Internal Error, unable to determine the results of running the JVM.";
// This text and exitMsg below take the exit code first and the VM command second, the order in
// which reportError passes them.
const char* returnCodeMsg = "Java was started but returned exit code=%d\n%s";
const char* exitMsg = "JVM terminated. Exit code=%d\n%s";

constexpr int EXIT_DATA_SIZE = 16384;
// Stays in force when --launcher.timeout is missing or its text does not start with a number.
constexpr int DEFAULT_OPEN_FILE_TIMEOUT = 60;
const char TITLE_START[] = "<title>";
const char TITLE_END[] = "</title>";

// The class-path argument of child mode is a constant; only in-process mode
// owns the text in cp.
char jarArg[] = "-jar";

// printf-style formatting into a string of whatever length it needs.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is measured first and written second. A va_list can be walked only once, so the
// measuring pass uses a copy. With "%d" and 42, n is 2, the string grows to 3 to hold the
// terminating null, and is then cut back to "42". A formatting error or empty text gives an empty
// string.
std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    return out;
}

// officialName can be null, because getDefaultOfficialName returns null without a program path,
// and a null must not reach a "%s".
const char* nameOrEmpty() { return officialName ? officialName : ""; }

void deliverMessage(const char* title, const char* text) {
    if (suppressErrors) {
        fprintf(stderr, "%s:\n%s\n", title, text);
        fflush(stderr);
    } else {
        displayMessage(title, text);
    }
}

// Early failures end the process: nothing has been launched yet.
[[noreturn]] void fail(const std::string& text) {
    deliverMessage(nameOrEmpty(), text.c_str());
    fflush(stdout);
    exit(1);
}

// Reads a decimal int the way "%d" does; false when the text does not start with one.
bool readInt(const char* text, int* value) { return text && sscanf(text, "%d", value) == 1; }

// Takes the address of the list because merging may put another array in its place. processVMArgs
// comes last so that it sees the merged list.
void handleVMArgs(char*** vmArgs) {
    char** configured = mergeConfigurationFilesVMArgs();
    mergeUserVMArgs(vmArgs, configured);
    processVMArgs(vmArgs);
}

// Copies the pointers only, so the caller frees just the array. Slot 0 is replaced by program. The
// two spare slots cover the empty case: with count 0, program goes to slot 0 and the null to slot
// 1; with count 3, the null goes to slot 3.
char** copyInitialArgs() {
    int count = initialArgv ? initialArgc : 0;
    char** args = static_cast<char**>(calloc(static_cast<size_t>(count) + 2, sizeof(char*)));
    for (int i = 0; i < count; ++i) args[i] = initialArgv[i];
    args[0] = program;
    args[count > 0 ? count : 1] = nullptr;
    return args;
}

// In child mode the exit data comes back through the segment once the child has ended.
void fetchExitData(int launchMode) {
    // In process, exitData is left as it stands and used directly.
    if (launchMode != MODE_CHILD_PROCESS) return;
    free(exitData);
    exitData = nullptr;
    // A failed read resets the pointer, so callers only have to test exitData for null.
    if (sharedID && getSharedData(sharedID, &exitData) != 0) exitData = nullptr;
}

// Exit data from the Java side wins over text made here. Only without it is a message built, from
// the first that applies: a nonzero runResult, errorMessage, or launchResult.
void reportError(int launchMode, JavaResults* results, const char* commandText) {
    char* title = strdup(nameOrEmpty());
    char* message = nullptr;
    fetchExitData(launchMode);
    if (exitData) {
        message = exitData;
        // Ownership moves to message; clearing the global keeps the cleanup in launch from freeing
        // the same block again.
        exitData = nullptr;
        const char* end = strstr(message, TITLE_END);
        // Exit data may carry its own title: "<title>Disk</title>No space left" gives the title
        // "Disk" and the text "No space left". Both parts are copied before message is freed,
        // because start and end point into it.
        if (*message && strncmp(message, TITLE_START, strlen(TITLE_START)) == 0 && end) {
            const char* start = message + strlen(TITLE_START);
            char* newTitle = strndup(start, static_cast<size_t>(end > start ? end - start : 0));
            char* newMessage = strdup(end + strlen(TITLE_END));
            free(title);
            free(message);
            title = newTitle;
            message = newMessage;
        }
    } else if (debug) {
        deliverMessage(title, shareMsg);
    }
    if (!message) {
        std::string text;
        if (results->runResult != 0) text = format(returnCodeMsg, results->runResult, commandText);
        else if (results->errorMessage) text = results->errorMessage;
        else text = format(exitMsg, results->launchResult, commandText);
        message = strdup(text.c_str());
    }
    // Exit data that is present but empty, or holds nothing after its title, means that no message
    // is shown. It also skips the generated text above, which is built only for a null message.
    if (*message) deliverMessage(title, message);
    free(message);
    free(title);
}

int launch(int argc, char** argv, char** vmArgs) {
    officialName = name ? strdup(name) : getDefaultOfficialName();

    // Has to come before the filePath test below, since it can fill filePath from plain file
    // arguments.
    if (defaultAction && initialArgv) processDefaultAction(initialArgc, initialArgv);

    int gtkVersion = 0;
    // Text that is not a number, or a version other than 2, 3 and 4, leaves ZYT_GTK4 as the
    // environment has it. Version 2 is handled like 3, with a note.
    if (gtkVersionString && readInt(gtkVersionString, &gtkVersion)) {
        if (gtkVersion == 2) {
            // A note, not an error: shown on the console whatever suppressErrors says.
            fprintf(stderr, "%s:\n%s\n", nameOrEmpty(), format(gtk2Msg, nameOrEmpty()).c_str());
            fflush(stderr);
            setenv("ZYT_GTK4", "0", 1);
        } else if (gtkVersion == 3) {
            setenv("ZYT_GTK4", "0", 1);
        } else if (gtkVersion == 4) {
            setenv("ZYT_GTK4", "1", 1);
        }
    }

    // The last argument 0 keeps a value the user has already set, unlike the ZYT_GTK4 calls above,
    // which overwrite it.
    setenv("LIBOVERLAY_SCROLLBAR", "0", 0);
    setenv("OXYGEN_DISABLE_INNER_SHADOWS_HACK", "1", 0);
    setenv("GDK_CORE_DEVICE_EVENTS", "1", 0);

    // The list can exist and be empty when the option came without files, hence the second test. A
    // positive result from reuseWorkbench ends this launch with code 0 before any VM is looked
    // for; any other result goes on to a normal start.
    if (filePath && filePath[0]) {
        int timeout = DEFAULT_OPEN_FILE_TIMEOUT;
        if (timeoutString) readInt(timeoutString, &timeout);
        if (reuseWorkbench(filePath, timeout) > 0) return 0;
    }

    programDir = getProgramDir();
    if (!programDir) fail(format(homeMsg, nameOrEmpty()));

    handleVMArgs(&vmArgs);

    char* searched = nullptr;
    int launchMode = determineVM(&searched);
    if (launchMode == -1) {
        // The text takes its own copy of searched, which can then be freed before fail ends the
        // process.
        std::string text = format(noVMMsg, nameOrEmpty(), searched ? searched : "");
        free(searched);
        fail(text);
    }

    jarFile = findStartupJar();
    if (!jarFile) fail(format(startupMsg, nameOrEmpty()));

    if (!noSplash && showSplashArg) {
        splashBitmap = findSplash(showSplashArg);
        if (splashBitmap && launchMode == MODE_IN_PROCESS) showSplash(splashBitmap);
    }

    // Failing to get the segment does not stop the launch. With sharedID null, fetchExitData
    // yields nothing, so errors get the generated text and a relaunch request has no command to
    // follow.
    if (launchMode == MODE_CHILD_PROCESS && createSharedData(&sharedID, EXIT_DATA_SIZE) != 0) {
        sharedID = nullptr;
        if (debug) deliverMessage(nameOrEmpty(), shareMsg);
    }

    if (!suppressErrors && !noSplash && getenv("DISPLAY")) initWindowSystem(&argc, argv);

    // "-jar" is an option of the java executable, not of a VM started through JNI, so in process
    // the jar is passed as a property. For /opt/a.jar that is the single argument
    // "-Djava.class.path=/opt/a.jar"; a child gets "-jar" and "/opt/a.jar".
    if (launchMode == MODE_IN_PROCESS) {
        cp = strdup(("-Djava.class.path=" + std::string(jarFile)).c_str());
    } else {
        cp = jarArg;
        cpValue = strdup(jarFile);
    }

    userVMarg = vmArgs;
    char** vmCommandArgs = nullptr;
    char** progCommandArgs = nullptr;
    getVMCommand(launchMode, argc, argv, &vmCommandArgs, &progCommandArgs);
    // Belongs between getVMCommand and buildLaunchCommand: the cache key covers the finished VM
    // arguments, and the options it adds must still reach the child's command. The call may free
    // the array and store a new one in vmCommandArgs.
    if (startupCache)
        applyStartupCache(launchMode, launchMode == MODE_IN_PROCESS ? jniLib : javaVM, jarFile, &vmCommandArgs);

    char** vmCommand = nullptr;
    if (launchMode == MODE_CHILD_PROCESS) vmCommand = buildLaunchCommand(javaVM, vmCommandArgs, progCommandArgs);

    char* msg = formatVmCommandMsg(vmCommand, vmCommandArgs, progCommandArgs);
    if (!msg) msg = strdup("");
    if (debug) printf(goVMMsg, msg);
    // The child inherits our buffers' contents otherwise, and a re-execution would lose them.
    fflush(stdout);
    fflush(stderr);

    JavaResults* results = launchMode == MODE_IN_PROCESS
                               ? startJavaVM(jniLib, vmCommandArgs, progCommandArgs, jarFile)
                               : launchJavaVM(vmCommand);
    // Must precede the restart below, which may replace this process. It acts in child mode only;
    // in process an exit handler does this work.
    finishStartupCache();
    // A missing result becomes a failure record. Its sum of -11 leads to reportError, and with
    // runResult 0 the message is errorMessage, unless exit data exists. The text is duplicated
    // because it is freed at the end like any other.
    if (!results) {
        results = static_cast<JavaResults*>(calloc(1, sizeof(JavaResults)));
        results->launchResult = -11;
        results->runResult = 0;
        results->errorMessage = strdup(javaFailureMsg);
    }

    char** relaunchCommand = nullptr;
    switch (results->launchResult + results->runResult) {
        case 0:
            break;
        case EXIT_RESTART:
            // With noRestart set, the restart and relaunch codes are reported like any other
            // nonzero result.
            if (!noRestart) {
                relaunchCommand = copyInitialArgs();
                break;
            }
            reportError(launchMode, results, msg);
            break;
        case EXIT_RELAUNCH:
            if (!noRestart) {
                fetchExitData(launchMode);
                // Without exit data there is no command to relaunch, so the launcher ends and
                // returns the code it was given.
                if (exitData) {
                    free(vmCommand);
                    // The new arguments point into exitData, which stays alive until the restart.
                    vmCommand = parseArgList(exitData);
                    relaunchCommand = getRelaunchCommand(vmCommand);
                } else if (debug) {
                    deliverMessage(nameOrEmpty(), shareMsg);
                }
                break;
            }
            reportError(launchMode, results, msg);
            break;
        default:
            reportError(launchMode, results, msg);
            break;
    }

    free(msg);
    // The segment is released after the last fetchExitData and before the restart, since nothing
    // below restartLauncher runs if that call takes over the process.
    if (sharedID) {
        destroySharedData(sharedID);
        free(sharedID);
        sharedID = nullptr;
    }

    if (relaunchCommand) {
        fflush(stdout);
        fflush(stderr);
        restartLauncher(nullptr, relaunchCommand);
        free(relaunchCommand);
    }

    if (launchMode == MODE_IN_PROCESS)
        cleanupVM(results->launchResult != 0 ? results->launchResult : results->runResult);

    free(vmCommandArgs);
    free(progCommandArgs);
    free(jarFile);
    jarFile = nullptr;
    free(programDir);
    programDir = nullptr;
    free(vmCommand);
    // In child mode cp points to the static jarArg, which must not be freed.
    if (launchMode == MODE_IN_PROCESS) free(cp);
    cp = nullptr;
    free(cpValue);
    cpValue = nullptr;
    free(exitData);
    exitData = nullptr;
    free(splashBitmap);
    splashBitmap = nullptr;

    // launchResult takes precedence when both are nonzero. The code is read before results is
    // freed.
    int code = results->launchResult != 0 ? results->launchResult : results->runResult;
    free(results->errorMessage);
    free(results);
    return code;
}

}  // namespace

// Stores the program path first, because the default official name and the program folder derive
// from it. parseArgs then removes launcher options from argv in place and lowers count, so launch
// gets only what remains. A null argv is replaced by an empty, null-terminated list.
KORVANE_EXPORT int run(int argc, char** argv, char** vmArgs) {
    try {
        program = strdup(argc > 0 && argv && argv[0] ? argv[0] : "");
        int count = argc > 0 && argv ? argc : 0;
        if (argv) parseArgs(&count, argv);
        static char* emptyArgv[] = {nullptr};
        int code = launch(count, argv ? argv : emptyArgv, vmArgs);
        fflush(stdout);
        fflush(stderr);
        return code;
    } catch (...) {
        // Nothing thrown may cross into the executable: report as a launcher failure.
        return 1;
    }
}
