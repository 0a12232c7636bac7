// SPDX-License-Identifier: Apache-2.0
// Launch driver: runs one launch from the parsed options to the interpreted
// result, and turns that result into an exit code, a restart or a relaunch.
//
//   run ─ parseArgs ─ launch, over one Launch value that the steps take by reference:
//     1. applyEnvironment   official name, default action, GTK choice, GTK variables
//     2. handOverFiles      files taken by a running instance: the launch ends with 0
//     3. planLaunch         home folder, VM arguments, VM choice, jar, splash, segment,
//                           window system, the VM and program vectors (with the
//                           start-up cache's options, korvaneCache), the command text
//                           · findVMLibrary may replace the process (LD_LIBRARY_PATH
//                             re-execution, korvaneNix), before any VM exists
//                           · a missing home folder, VM or jar ends the process with 1
//     4. startVM            in process (JNI) or as a child java process; then the
//                           start-up cache puts a finished archive in place
//     5. decide             end, restart (23), relaunch (24) or report the error
//     6. finish             segment removed; a restart or relaunch replaces the process
//                           (restartLauncher); in process, cleanupVM ends it through
//                           System.exit unless osgi.noShutdown is set
//   With --launcher.exitHook, a System.exit of the in-process Java side reaches
//   handleExitRequest on the VM's thread: it runs steps 5 and 6 for that code
//   instead, and the process ends (or is replaced) there.
#include "lib/driver.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lib/plan/args.h"
#include "lib/cache/cache.h"
#include "lib/start/child.h"
#include "lib/plan/command.h"
#include "shared/common.h"
#include "lib/start/jni.h"
#include "lib/start/javaSyntax.h"
#include "shared/messages.h"
#include "lib/launch.h"
#include "lib/start/nix.h"
#include "shared/safety.h"
#include "lib/start/shm.h"
#include "shared/state.h"
#include "lib/plan/util.h"
#include "lib/plan/vm.h"
#include "desktop/gtk/desktopScale.h"
#include "desktop/gtk/gtk.h"
#include "desktop/dbus/handOver.h"

namespace {

constexpr int EXIT_DATA_SIZE = 16384;
// Bytes kept at each end of a command shown in a message; a longer command
// is cut in the middle.
constexpr size_t COMMAND_TEXT_KEEP = 4096;
constexpr int DEFAULT_OPEN_FILE_TIMEOUT = 60;
const char TITLE_START[] = "<title>";
const char TITLE_END[] = "</title>";

const char* nameOrEmpty() { return identity.officialName ? identity.officialName : ""; }

// The splash would cover the dialog, and without a compositor it leaves the
// dialog's body unpainted.
void deliver(const char* title, const char* text) {
    takeDownSplash();
    deliverMessage(title, text, settings.suppressErrors);
}

// Early failures end the process: nothing has been launched yet.
[[noreturn]] void fail(const std::string& text) {
    deliver(nameOrEmpty(), text.c_str());
    flushDiagnostics();
    exit(1);
}

// Reads a decimal int the way "%d" does; false when the text does not start with one.
bool readInt(const char* text, int* value) { return text && sscanf(text, "%d", value) == 1; }

// The two readings of a launch's outcome: the driver acts on the sum of the
// codes, and returns the first that is not zero.
int actionCode(const JavaResults& results) { return results.launchResult + results.runResult; }
int exitCode(const JavaResults& results) {
    return results.launchResult != 0 ? results.launchResult : results.runResult;
}

// --- 1. Environment ---

void applyGtkVersion() {
    int gtkVersion = 0;
    if (!settings.gtkVersionString || !readInt(settings.gtkVersionString, &gtkVersion)) return;
    if (gtkVersion == 2) {
        // A note, not an error: shown on the console whatever suppressErrors says.
        writeDiagnostic(stderr, format("%s:\n%s\n", nameOrEmpty(), format(gtk2Msg, nameOrEmpty()).c_str()));
        setenv("ZYT_GTK4", "0", 1);
    } else if (gtkVersion == 3) {
        setenv("ZYT_GTK4", "0", 1);
    } else if (gtkVersion == 4) {
        setenv("ZYT_GTK4", "1", 1);
    }
}

void applyEnvironment() {
    keepStartupNotice();
    setOfficialName(settings.name ? strdup(settings.name) : getDefaultOfficialName());
    if (settings.defaultAction && entry.initialArgv) processDefaultAction(entry.initialArgc, entry.initialArgv);
    applyGtkVersion();
    setenv("LIBOVERLAY_SCROLLBAR", "0", 0);
    setenv("OXYGEN_DISABLE_INNER_SHADOWS_HACK", "1", 0);
    setenv("GDK_CORE_DEVICE_EVENTS", "1", 0);
}

// --- 2. Files for a running instance ---

// A file name with the bytes that are not UTF-8 written as \xNN.
std::string shownFileName(const char* name) {
    std::string shown;
    for (const char* p = name; *p; ++p) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            shown += *p;
            continue;
        }
        // Keep a valid multi-byte sequence that starts here.
        size_t best = 0;
        for (size_t n = 2; n <= 4 && p[n - 1]; ++n)
            if (isDBusString(std::string(p, n).c_str())) best = n;
        if (best) {
            shown.append(p, best);
            p += best - 1;
        } else {
            shown += format("\\x%02X", static_cast<unsigned char>(*p));
        }
    }
    return shown;
}

// Set across the LD_LIBRARY_PATH re-execution only: the instance has declined
// this launch's files already, and would be asked (its handler run) again.
constexpr const char* HANDOVER_DECLINED_ENV = "KORVANE_HANDOVER_DECLINED";

bool handOverFiles() {
    if (!settings.filePath || !settings.filePath[0]) return false;
    if (getenv(HANDOVER_DECLINED_ENV)) {
        unsetenv(HANDOVER_DECLINED_ENV);
        return false;
    }
    int timeout = DEFAULT_OPEN_FILE_TIMEOUT;
    if (settings.timeoutString) readInt(settings.timeoutString, &timeout);
    int result = reuseWorkbench(settings.filePath, timeout);
    if (result == FILES_NOT_CARRIED) {
        // Reported rather than lost, and no second instance beside the running one.
        for (char** file = settings.filePath; *file; ++file) {
            if (isDBusString(*file)) continue;
            deliver(nameOrEmpty(), format(fileNameNotCarriedMsg, shownFileName(*file).c_str(), nameOrEmpty()).c_str());
            break;
        }
        // Ends here, like a hand-over: no window of ours will end the feedback.
        completeHandOverNotice();
        exit(1);
    }
    if (result <= 0) {
        if (openFile.declined) setenv(HANDOVER_DECLINED_ENV, "1", 1);
        return false;
    }
    // No window of ours will end the desktop's launch feedback.
    completeHandOverNotice();
    return true;
}

// --- 3. The plan ---

void handleVMArgs(CommandState& command, char*** vmArgs) {
    char** configured = mergeConfigurationFilesVMArgs(command.userOptionsNotes);
    mergeUserVMArgs(vmArgs, configured);
}

int chooseVM(Launch& launch) {
    char* searched = nullptr;
    int mode = determineVM(launch.vm, launch.ee, launch.runtimeSearch, &searched);
    if (mode == -1) {
        showUserVMOptionsNotes(launch.command.userOptionsNotes);
        std::string text = format(noVMMsg, nameOrEmpty(), searched ? searched : "");
        free(searched);
        fail(text);
    }
    return mode;
}

// --launcher.workingDir: the folder the application runs in, relative to the
// installation unless absolute (a start script that changes folder first).
// Entered once the runtime, the jar and the splash are found, since their
// relative names mean the folder the user started from; before anything
// (the exit-data segment) would outlive a failure here.
void enterWorkingDir() {
    if (!settings.workingDir || !*settings.workingDir) return;
    std::string dir = settings.workingDir;
    if (dir[0] != '/' && identity.programDir) dir = identity.programDir + dir;
    if (chdir(dir.c_str()) != 0) fail(format(workingDirMsg, nameOrEmpty(), dir.c_str(), strerror(errno)));
}

void planLaunch(Launch& launch, int* argc, char** argv, char** vmArgs) {
    setProgramDir(getProgramDir());
    if (!identity.programDir) fail(format(homeMsg, nameOrEmpty()));

    CommandState& command = launch.command;
    const VMSelection& vm = launch.vm;
    handleVMArgs(command, &vmArgs);
    launch.mode = chooseVM(launch);
    // Past the LD_LIBRARY_PATH re-execution, which would show them twice.
    showUserVMOptionsNotes(command.userOptionsNotes);

    command.jarFile = findStartupJar();
    if (!command.jarFile) fail(format(startupMsg, nameOrEmpty()));

    if (!settings.noSplash && settings.showSplashArg) {
        command.splashBitmap = findSplash(settings.showSplashArg);
        if (command.splashBitmap && launch.mode == MODE_IN_PROCESS) showSplash(command.splashBitmap);
    }

    enterWorkingDir();

    if (launch.mode == MODE_CHILD_PROCESS) {
        char* id = nullptr;
        if (createSharedData(&id, EXIT_DATA_SIZE) == 0) {
            command.sharedID = id;
        } else if (settings.debug) {
            deliver(nameOrEmpty(), shareMsg);
        }
    }

    // A Wayland-only session starts GTK here as an X11 one does, so ZYT_GTK4 reaches the Java side in both.
    if (!settings.suppressErrors && !settings.noSplash && (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY")))
        initWindowSystem(argc, argv);
    // The desktop's scale for Swing, unless the user, the installation or GDK_SCALE set one.
    if (char* scale = desktopScaleOption(vmArgs, launch.ee.eeVMarg)) {
        static char* scaleArgs[2];
        scaleArgs[0] = scale;
        vmArgs = concatArgs(vmArgs, scaleArgs);
    }

    setClassPath(command, launch.mode);
    command.userVMarg = vmArgs;
    char** vmCommandArgs = nullptr;
    char** progCommandArgs = nullptr;
    getVMCommand(command, vm, launch.ee, launch.mode, *argc, argv, &vmCommandArgs, &progCommandArgs);
    launch.exitCodes = readAppExitCodes(vmArgs);
    const auto& version = launch.runtimeSearch.chosen.release.version;
    if (char** adapted = adaptVMArgs(launch.mode, vmCommandArgs, progCommandArgs, command.jarFile,
                                     version ? version->feature : 0)) {
        free(vmCommandArgs);
        vmCommandArgs = adapted;
    }
    if (settings.startupCache)
        applyStartupCache(launch.mode, launch.mode == MODE_IN_PROCESS ? vm.jniLib : vm.javaVM,
                          launch.runtimeSearch.chosen, command.jarFile, &vmCommandArgs);
    launch.vmArgs.reset(vmCommandArgs);
    launch.progArgs.reset(progCommandArgs);
    if (launch.mode == MODE_CHILD_PROCESS)
        launch.javaCommand.reset(buildLaunchCommand(vm.javaVM, launch.vmArgs.get(), launch.progArgs.get()));

    char* text = formatVmCommandMsg(launch.javaCommand.get(), launch.vmArgs.get(), launch.progArgs.get());
    if (text) launch.commandText = text;
    free(text);
}

// --- 4. Start ---

void handleExitRequest(int code);

void startVM(Launch& launch) {
    if (settings.debug) writeDiagnostic(stdout, format(goVMMsg, launch.commandText.c_str()));
    // The child inherits our buffers' contents otherwise, and a re-execution would lose them.
    flushDiagnostics();
    currentLaunch = &launch;
    // In process the application shares our window system, which has the
    // startup ID only through the splash; child mode hands it to the child.
    if (launch.mode == MODE_IN_PROCESS) {
        if (getSplashHandle() != 0) dropStartupNotice();
        else completeStartupNotice();
    }
    launch.exitRequest = settings.exitHook ? handleExitRequest : nullptr;
    JavaResults* results =
        launch.mode == MODE_IN_PROCESS
            ? startJavaVM(launch.vm.jniLib, launch.vmArgs.get(), launch.progArgs.get(), launch.command.jarFile)
            : launchJavaVM(launch.javaCommand.get(), launch.childEnd, serveFileHandOff, handOnStartupNotice());
    finishStartupCache(results ? results->launchResult : 0);
    if (!results) {
        results = static_cast<JavaResults*>(calloc(1, sizeof(JavaResults)));
        if (!results) return;
        results->launchResult = -11;
        results->errorMessage = strdup(javaFailureMsg);
    }
    launch.results.reset(results);
}

// --- 5. What the result means ---

// A command of megabytes makes a message nobody can read, or that cannot be
// shown at all: keep its two ends (whole UTF-8 characters) and say what went.
std::string capCommandText(const std::string& text) {
    if (text.size() <= 3 * COMMAND_TEXT_KEEP) return text;
    auto continuation = [&text](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    size_t head = COMMAND_TEXT_KEEP;
    while (head > 0 && continuation(head)) --head;
    size_t tail = text.size() - COMMAND_TEXT_KEEP;
    while (tail < text.size() && continuation(tail)) ++tail;
    return text.substr(0, head) + format(commandCutMsg, tail - head) + text.substr(tail);
}

// A relaunch without exit data is worth a word only under -debug, unless the
// segment refused the new arguments as too long.
void reportMissingRelaunchData(const CommandState& command) {
    if (command.sharedID && isSharedDataRefused(command.sharedID)) {
        deliver(nameOrEmpty(), format(relaunchRefusedMsg, EXIT_DATA_SIZE - 1).c_str());
    } else if (settings.debug) {
        deliver(nameOrEmpty(), shareMsg);
    }
}

// In child mode the exit data comes back through the segment once the child has ended.
void fetchExitData(Launch& launch) {
    if (launch.mode == MODE_CHILD_PROCESS) launch.exitData.reset(loadExitData(launch.command.sharedID));
}

void reportError(Launch& launch, const JavaResults& results) {
    std::string title = nameOrEmpty();
    std::string message;
    bool haveMessage = false;
    fetchExitData(launch);
    if (launch.exitData) {
        message = launch.exitData.get();
        launch.exitData.reset();
        haveMessage = true;
        size_t end = message.find(TITLE_END);
        if (!message.empty() && message.compare(0, strlen(TITLE_START), TITLE_START) == 0 &&
            end != std::string::npos) {
            size_t start = strlen(TITLE_START);
            title = message.substr(start, end > start ? end - start : 0);
            message = message.substr(end + strlen(TITLE_END));
        }
    } else if (settings.debug) {
        deliver(title.c_str(), shareMsg);
    }
    if (!haveMessage) {
        const std::string shown = capCommandText(launch.commandText);
        if (results.runResult != 0) message = format(returnCodeMsg, results.runResult, shown.c_str());
        else if (results.errorMessage) message = results.errorMessage;
        else message = format(exitMsg, results.launchResult, shown.c_str());
    }
    if (!message.empty()) deliver(title.c_str(), message.c_str());
}

char** copyInitialArgs() {
    int count = entry.initialArgv ? entry.initialArgc : 0;
    char** args = static_cast<char**>(calloc(static_cast<size_t>(count) + 2, sizeof(char*)));
    if (!args) return nullptr;
    for (int i = 0; i < count; ++i) args[i] = entry.initialArgv[i];
    args[0] = identity.program;
    args[count > 0 ? count : 1] = nullptr;
    return args;
}

bool isSignalExit(int code);

// The command the launcher restarts itself with, or null for none. A relaunch
// command's strings point into exitData (or the list it was cut from), which
// stays alive until the restart.
ArgArray decide(Launch& launch, const JavaResults& results, ArgArray& relaunchArgs) {
    // A launch that failed (a java that could not be started) asked for nothing,
    // even when its error number reads 23 or 24 (ENFILE, EMFILE).
    if (results.errorMessage && actionCode(results) != 0) {
        reportError(launch, results);
        return nullptr;
    }
    // A launcher told to end while its child ran ends as told: whatever the
    // child ended with then, it is no error to show and nothing to restart.
    if (launch.mode == MODE_CHILD_PROCESS && launch.childEnd.endSignal != 0) return nullptr;
    const int code = mapAppExitCode(launch.exitCodes, actionCode(results));
    // Stopped by the user or the session: no message, as in process.
    if (isSignalExit(code)) return nullptr;
    switch (code) {
        case 0:
            return nullptr;
        case EXIT_RESTART:
            if (settings.noRestart) break;
            return ArgArray(copyInitialArgs());
        case EXIT_RELAUNCH:
            if (settings.noRestart) break;
            fetchExitData(launch);
            if (launch.exitData) {
                relaunchArgs.reset(parseArgList(launch.exitData.get()));
                return ArgArray(getRelaunchCommand(relaunchArgs.get()));
            }
            reportMissingRelaunchData(launch.command);
            return nullptr;
        default:
            break;
    }
    reportError(launch, results);
    return nullptr;
}

// --- 6. Finish ---

// exec returned, so the process was not replaced (the launcher moved or
// deleted by an updater, a command too long for the system): say so, and end
// as a launcher failure.
void reportRestartFailure(JavaResults& results, char** restart, int error) {
    const char* target = restart && restart[0] ? restart[0] : "";
    deliver(nameOrEmpty(), format(restartFailedMsg, nameOrEmpty(), target, strerror(error)).c_str());
    results.launchResult = 1;
    results.runResult = 0;
}

void removeSegment(CommandState& command) {
    if (!command.sharedID) return;
    destroySharedData(command.sharedID);
    free(command.sharedID);
    command.sharedID = nullptr;
}

// The texts this launch owned; cp is ours only in process (child mode points
// it at a constant).
void releaseLaunchState(Launch& launch) {
    releaseCommandState(launch.command, launch.mode);
    setProgramDir(nullptr);
    launch.exitData.reset();
}

bool claimResult(Launch& launch, int who) {
    int expected = RESULT_UNCLAIMED;
    return std::atomic_ref<int>(launch.resultOwner).compare_exchange_strong(expected, who);
}

// The launch acts on the result it got back unless the exit hook is already
// acting on a System.exit: the hook then ends the process, and this thread
// only waits for that.
void claimLaunchResult(Launch& launch) {
    if (claimResult(launch, RESULT_LAUNCH)) return;
    for (;;) pause();
}

// The codes the VM ends with when SIGHUP, SIGINT or SIGTERM reach the process:
// the launcher is being stopped, which calls for no message.
bool isSignalExit(int code) { return code == 128 + SIGHUP || code == 128 + SIGINT || code == 128 + SIGTERM; }

// Runs on the VM's own thread at its final safepoint: every Java thread is
// stopped and shutdown hooks have run, so nothing here may call into Java. The
// launch's thread is parked in Java (inside run), not in the window system, so
// a message dialog and the process replacement of a restart are safe here, as
// they are after run has returned. cleanupVM's own System.exit comes after the
// launch has claimed the result, so the result is never handled twice.
void handleExitRequest(int code) {
    try {
        if (!currentLaunch || !claimResult(*currentLaunch, RESULT_EXIT_HOOK) || isSignalExit(code)) return;
        // As a child's exit status: System.exit ends the VM as a child's would.
        JavaResults results{code, 0, nullptr};
        ArgArray relaunchArgs;
        ArgArray restartCommand = decide(*currentLaunch, results, relaunchArgs);
        flushDiagnostics();
        if (!restartCommand) return;
        restartLauncher(nullptr, restartCommand.get());
        reportRestartFailure(results, restartCommand.get(), errno);
        flushDiagnostics();
        _exit(1);
    } catch (...) {
        // Nothing may be thrown into the VM; the process ends with code.
    }
}

// The end of a launch: the segment goes, a restart or relaunch replaces the
// process, the in-process VM ends it; else the launch's own texts are freed.
int finish(Launch& launch) {
    JavaResults& results = *launch.results;
    removeSegment(launch.command);
    if (launch.restartCommand) {
        flushDiagnostics();
        restartLauncher(nullptr, launch.restartCommand.get());
        reportRestartFailure(results, launch.restartCommand.get(), errno);
    }
    if (launch.mode == MODE_IN_PROCESS) cleanupVM(exitCode(results));

    releaseLaunchState(launch);
    return exitCode(results);
}

int launch(int argc, char** argv, char** vmArgs) {
    applyEnvironment();
    if (handOverFiles()) return 0;

    Launch launch;
    planLaunch(launch, &argc, argv, vmArgs);
    // No re-execution came: nothing the application starts may inherit it.
    unsetenv(HANDOVER_DECLINED_ENV);
    startVM(launch);
    if (!launch.results) {
        currentLaunch = nullptr;
        return -11;
    }

    claimLaunchResult(launch);
    launch.restartCommand = decide(launch, *launch.results, launch.relaunchArgs);
    const int code = finish(launch);
    // The VM has ended (or was never in this process): no hook reaches it now.
    currentLaunch = nullptr;
    return code;
}

}  // namespace

KORVANE_EXPORT int run(int argc, char** argv, char** vmArgs) {
    try {
        setProgramPath(strdup(argc > 0 && argv && argv[0] ? argv[0] : ""));
        int count = argc > 0 && argv ? argc : 0;
        if (argv) parseArgs(&count, argv);
        static char* emptyArgv[] = {nullptr};
        int code = launch(count, argv ? argv : emptyArgv, vmArgs);
        flushDiagnostics();
        return code;
    } catch (...) {
        // Nothing thrown may cross into the executable: report as a launcher failure.
        return 1;
    }
}
