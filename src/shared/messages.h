// SPDX-License-Identifier: Apache-2.0
// Every text the launcher shows a user (dialogs, console messages, -debug
// notes), grouped by the module that shows it. Both deliverables include it;
// each uses the texts of its own modules.
#pragma once

// --- The executable (korvaneMain) ---
inline constexpr const char* libraryMsg = "The %s executable launcher was unable to locate its \ncompanion shared library.";
inline constexpr const char* entryMsg = "There was a problem loading the shared library and \nfinding the entry point.";
inline constexpr const char* rootMsg = "The %s executable launcher is configured to not start with \nadministrative privileges.";
// The number is in MiB, while MAX_CONFIG_FILE_SIZE counts bytes: 16777216 has to be divided by 1
// << 20 to show 16. %zu needs a size_t argument.
inline constexpr const char* iniTooLargeMsg = "The configuration file %s is larger than %zu MiB and was not read.";
inline constexpr const char* internalErrorMsg = "The %s executable launcher stopped on an internal error.";

// --- Window system: GTK 3 minimum version (both deliverables) ---
inline constexpr const char* minVerMsg1 = "Starting from the Korvane 1.0.0 release, \nGTK+ versions below";
// This and minVerMsg1 are fragments without placeholders. The code that joins them has to supply
// the version numbers and the blanks or line breaks around them, because neither fragment ends
// with one.
inline constexpr const char* minVerMsg2 = "are not supported.\nGTK+ version found is";
inline constexpr const char* minVerTitle = "Unsupported GTK+ version";
inline constexpr const char* gtkInitFail = "Unable to initialize GTK+\n";
inline constexpr const char* upgradeWarning1 = "\nPlease upgrade GTK+ to minimum version";
// Begins with a line break, as upgradeWarning1 does, so a version number put between the two ends
// its own line.
inline constexpr const char* upgradeWarning2 = "\nor use an older version of Korvane.\nClick OK to Exit.";

// --- Window system: message dialogs (both deliverables) ---
// GTK's own message id: shown as GTK's translation of it.
inline constexpr const char* closeButtonMsg = "_Close";

// --- Damaged files and closed output (both deliverables) ---
inline constexpr const char* libraryUnreadableMsg = "%s: not a regular file that can be read\n";
// The library texts match the failures that inspectElf tells apart: this one fits notElf, the next
// three fit wrongClass, wrongMachine and truncated, and the one above fits unreadable.
inline constexpr const char* libraryNotElfMsg = "%s: not an ELF shared library\n";
inline constexpr const char* libraryWrongClassMsg = "%s: a 32-bit library, and this launcher is 64-bit\n";
// The order is the file, the library's machine, then the launcher's. Swapping the last two still
// compiles but reverses the meaning. With elfMachineName(183) and elfMachineName(62) it reads
// "built for AArch64, not for x86-64".
inline constexpr const char* libraryWrongMachineMsg = "%s: built for %s, not for %s\n";
inline constexpr const char* libraryTruncatedMsg = "%s: the file is cut short (an incomplete download or update, or a full disk)\n";

// --- Launch driver (korvane) ---
inline constexpr const char* homeMsg = "The %s executable launcher was unable to locate its \nhome directory.";
// The second string closes the text, so a list of several lines can stand there. It has to bring
// its own line breaks, since the format adds none after it.
inline constexpr const char* noVMMsg = "A Java Runtime Environment (JRE) or Java Development Kit (JDK)\nmust be available in order to run %s. "
    "No Java virtual machine\nwas found after searching the following locations:\n%s";
inline constexpr const char* startupMsg = "The %s executable launcher was unable to locate its \ncompanion launcher jar.";
inline constexpr const char* gtk2Msg = "The %s executable launcher no longer supports running with GTK + 2.x. Continuing using GTK+ 3.x.";
inline constexpr const char* shareMsg = "No exit data available.";
inline constexpr const char* goVMMsg = "Start VM: %s\n";
inline constexpr const char* javaFailureMsg = "Internal Error, unable to determine the results of running the JVM.";
// The int comes first and the string second, here and in exitMsg. The string starts a line of its
// own and ends the text, so it may be long or span several lines.
inline constexpr const char* returnCodeMsg = "Java was started but returned exit code=%d\n%s";
inline constexpr const char* exitMsg = "JVM terminated. Exit code=%d\n%s";
// Takes three strings: the name, then what was tried and the reason it failed. The "%s: %s" ending
// is the same in workingDirMsg and execFailedMsg.
inline constexpr const char* restartFailedMsg = "The %s executable launcher could not restart itself.\n%s: %s";
// %d takes an int. A size given as size_t has to be converted first, because a variadic call does
// not adapt its arguments to the format.
inline constexpr const char* relaunchRefusedMsg = "The application asked for a relaunch, but its new arguments did not fit in the\n"
    "%d bytes of exit data and were refused. The relaunch was cancelled.";
inline constexpr const char* workingDirMsg = "The %s executable launcher cannot start the application in the folder\n%s: %s";
// Stands between the kept beginning and the kept end of a command, hence the line break on both
// sides. The count is a size_t of the bytes dropped, not of those shown.
inline constexpr const char* commandCutMsg = "\n... (%zu bytes of the command left out; -debug prints it whole) ...\n";

// --- VM selection (korvaneVM) ---
inline constexpr const char* pathMsg = "%s in your current PATH";

// --- Java runtime checks and search (korvaneRuntime) ---
inline constexpr const char* notFoundReason = "not found";
// The reasons in this group have no capital, full stop or line break, so that they can be set into
// a longer line: placeLine with "/opt/jre" and notFoundReason gives "/opt/jre: not found".
inline constexpr const char* notSetMsg = "%s is not set";
// The version found is a string, since it may have several parts, while the bound is a plain int:
// "Java 11.0.2 is older than the required 17". newerReason takes the same pair.
inline constexpr const char* olderReason = "Java %s is older than the required %d";
inline constexpr const char* newerReason = "Java %s is newer than the maximum %d";
// Has the same order as libraryWrongMachineMsg, the file's machine before the wanted one, but no
// path, because the line around it names the place.
inline constexpr const char* machineReason = "built for %s, not %s";
inline constexpr const char* notProgramReason = "not an executable program";
inline constexpr const char* notLibraryReason = "not a shared library";
// Repeats the wording of libraryTruncatedMsg without its path and line break. The two are separate
// literals, so a change to one does not reach the other.
inline constexpr const char* truncatedReason = "the file is cut short (an incomplete download or update, or a full disk)";
inline constexpr const char* noRuntimeReason = "holds no Java runtime";
inline constexpr const char* eeUnreadableReason = "cannot be read";
inline constexpr const char* eeUnusableReason = "names no usable Java runtime";
inline constexpr const char* placeLine = "%s: %s";
// The extra string stands between the place and the reason, so this format cannot replace
// placeLine without a third argument in the middle.
inline constexpr const char* taggedPlaceLine = "%s (%s): %s";
// Takes four strings. The third has room for a formatted versionMsg or for unknownVersion, the
// fourth for inProcessWords or childProcessWords: "Java runtime: /opt/jre (from PATH), Java 21, in
// process".
inline constexpr const char* chosenMsg = "Java runtime: %s (from %s), %s, %s\n";
inline constexpr const char* searchedMsg = "Java runtime search: %s\n";
// The second value is a string and not a %d, because the text is about a value that is no valid
// number and has to be shown as it was given.
inline constexpr const char* ignoredMsg = "Java runtime: %s %s is not a Java feature release number, ignored\n";
inline constexpr const char* versionMsg = "Java %s";
inline constexpr const char* unknownVersion = "version unknown";
inline constexpr const char* inProcessWords = "in process";
inline constexpr const char* childProcessWords = "child process";
// -debug, before the LD_LIBRARY_PATH re-execution (korvaneNix).
inline constexpr const char* reexecNoteMsg = "Re-executing %s with the VM's folders on LD_LIBRARY_PATH\n";

// --- Per-user VM options (korvaneCommand) ---
inline constexpr const char* userOptionsReadMsg = "User VM options: %s\n";
inline constexpr const char* userOptionsNoneMsg = "User VM options: none found (%s)\n";
// The second string is one of the reasons below. Four of them have a counterpart in FileProblem
// (folder, notRegular, tooLarge, unreadable); binary content has none, so it takes a check of the
// text after readFileBounded returns it.
inline constexpr const char* userOptionsSkippedMsg = "User VM options: %s ignored (%s)\n";
// The option's name is spelled out in the text, so renaming the option means editing this line as
// well.
inline constexpr const char* userOptionsOffMsg = "User VM options: turned off by --launcher.noUserVmoptions\n";
inline constexpr const char* userOptionsFolderReason = "a folder";
inline constexpr const char* userOptionsNotRegularReason = "not a regular file";
// The limit is part of the text, unlike in iniTooLargeMsg, which is given its number. If the limit
// changes, this line has to change with it.
inline constexpr const char* userOptionsTooLargeReason = "larger than 1 MiB";
inline constexpr const char* userOptionsBinaryReason = "binary content";
inline constexpr const char* userOptionsUnreadableReason = "unreadable";
// Covers unset variables as well as relative values: with HOME=work and no XDG_CONFIG_HOME,
// neither is an absolute path.
inline constexpr const char* userOptionsNoPlaceMsg = "User VM options: no configuration folder (neither XDG_CONFIG_HOME nor HOME is an absolute path)\n";
// The order is the installation's option, the user's option, then the thing being chosen: "-Xmx1g
// from the installation replaced by -Xmx2g: the user's file chooses the maximum heap".
inline constexpr const char* optionReplacedMsg = "User VM options: %s from the installation replaced by %s: the user's file chooses %s\n";
inline constexpr const char* initialExceedsMsg = "User VM options: %s from the installation dropped: larger than the maximum heap %s of the user's file\n";
// For a case that the comparison cannot settle, where initialExceedsMsg states a certain result.
// With -Xms4g against -Xmx2g the certain text applies, since 4 GiB is more than 2 GiB.
inline constexpr const char* initialMayExceedMsg = "User VM options: %s from the installation dropped: it could exceed the maximum heap %s of the user's file\n";
// These words carry their own article because they end the sentence of optionReplacedMsg after
// "chooses".
inline constexpr const char* collectorWords = "the garbage collector";
inline constexpr const char* maxHeapWords = "the maximum heap";
inline constexpr const char* initialHeapWords = "the initial heap";

// --- In-process VM (korvaneJNI) ---
inline constexpr const char* failedToLoadLibrary = "Failed to load the JNI shared library \"%s\".\n";
// A failure apart from failedToLoadLibrary: a file can load well and still lack the function, in
// which case loadLibrary gives a handle and findSymbol gives null.
inline constexpr const char* createVMSymbolNotFound = "The JVM shared library \"%s\"\ndoes not contain the JNI_CreateJavaVM symbol.\n";
inline constexpr const char* internalExpectedVMArgs = "Internal Error, the JVM argument list is empty.\n";
inline constexpr const char* failedCreateVM = "Failed to create the Java Virtual Machine.\n";
inline constexpr const char* mainClassNotFound = "Failed to find a Main Class in \"%s\".\n";

// --- Open-file hand-off and child process (gtk/korvaneGtk) ---
inline constexpr const char* proxyConnectMsg = "Launcher error: GDBus proxy init failed to connect %s:%s on %s.\n";
inline constexpr const char* proxyReasonMsg = "Launcher error: GDBus gdbus_proxy init failed for reason: %s\n";
// The file name (bytes that are not UTF-8 shown as \xNN), the official name.
inline constexpr const char* fileNameNotCarriedMsg =
    "The file name\n%s\nis not valid UTF-8, so it cannot be handed to %s over D-Bus.\n"
    "No file was opened. Rename the file, or open it from within the application.";
// -debug, once an instance answered: the bus name, its owner's process id and program.
inline constexpr const char* instanceOwnerMsg = "Running instance: %s is owned by process %u (%s)\n";
inline constexpr const char* proxyUnavailableMsg = "Launcher Error. Could not init gdbus proxy. Bug? Launching korvane without opening files passed in.\n";
// The two literals are joined with nothing between them; the blank at the end of the first keeps
// "dynamic" and "function" apart.
inline constexpr const char* pingUnknownMsg = "ERROR: testConnection failed due to unknown reason. Bug in korvaneGtk? Potential cause could be dynamic "
    "function not initialized properly\n";
// The reason in brackets has to be taken from errno right after the failed call, before another
// library call can overwrite it. The same holds for waitFailedMsg.
inline constexpr const char* forkFailedMsg = "Failed to start the Java virtual machine process: fork failed (%s).\n";
inline constexpr const char* waitFailedMsg = "Lost track of the Java virtual machine process: waitpid failed (%s).\n";
inline constexpr const char* execFailedMsg = "The Java virtual machine could not be started.\n%s: %s";

// --- Start-up cache (korvaneCache; -debug notes and the reasons they give) ---
inline constexpr const char* cacheUseMsg = "Startup cache: using %s\n";
// The second string tells why an archive is made, and missingReason, mismatchReason and
// changedReason read well there: "creating /tmp/a.jsa (no archive yet)".
inline constexpr const char* cacheCreateMsg = "Startup cache: creating %s (%s)\n";
// %llu takes an unsigned long long. On 64-bit Linux size_t and uint64_t are unsigned long, so such
// a value needs a cast to match the format, here and in the other byte counts with %llu.
inline constexpr const char* cacheCreatedMsg = "Startup cache: created %s (%llu bytes)\n";
inline constexpr const char* cacheDetachedMsg = "Startup cache: creating %s after this start, at low priority (process %d)\n";
inline constexpr const char* cacheNotCreatedMsg = "Startup cache: no archive made: %s\n";
inline constexpr const char* cacheRefusedMsg = "Startup cache: not used: %s\n";
// This text and the next say that the archive is removed, so they are true only once it has been
// deleted.
inline constexpr const char* cacheFailedUseMsg = "Startup cache: the VM could not use %s; removed\n";
inline constexpr const char* cacheCrashedMsg = "Startup cache: a start that used %s ended by a signal; removed\n";
// %.3f takes a double in milliseconds, so a time in seconds has to be multiplied by 1000 first:
// 0.00125 s is passed as 1.25 and shown as 1.250.
inline constexpr const char* cacheCheckedMsg = "Startup cache: archive of %llu bytes checked in %.3f ms\n";
inline constexpr const char* cacheKeyMsg =
    "Startup cache: key %s (class path of %llu entries, %llu files, %llu bytes read, in %.3f ms)\n";
inline constexpr const char* cacheShippedUseMsg = "Startup cache: using the installation's archive %s\n";
inline constexpr const char* cacheShippedSkipMsg = "Startup cache: not using the installation's archive %s: %s\n";
// Unlike cacheFailedUseMsg, this does not say that the archive was removed: it belongs to the
// installation, and the text promises only that later starts make their own.
inline constexpr const char* cacheShippedFailedMsg =
    "Startup cache: the VM could not use the installation's archive %s; later starts make their own\n";
// "Its" and "it" in the shipped reasons refer to the archive that cacheShippedSkipMsg names before
// the colon, so they read wrongly without that line in front.
inline constexpr const char* shippedMismatchReason = "its key does not match what this start loads";
inline constexpr const char* shippedUntrustedReason = "it or its folder is not the installation owner's, or others may write to it";
inline constexpr const char* shippedRefusedReason = "the VM could not use it before";
inline constexpr const char* sharingOptionReason = "the VM arguments control class sharing themselves (%s)";
// A reason with a placeholder has to be formatted by itself first and the result passed on as the
// %s of a line such as cacheRefusedMsg; printf does not expand placeholders inside an argument.
inline constexpr const char* unresolvedReason = "cannot resolve %s";
inline constexpr const char* noReleaseReason = "the runtime's version is unknown (no readable release file above %s)";
// Only the runtime's number is an argument. The bound of 17 is written into the text and does not
// follow a change of the condition in code.
inline constexpr const char* oldRuntimeReason = "Java %d has no application class archive that can be managed (17 or later)";
inline constexpr const char* noBaseArchiveReason = "the runtime has no default class archive %s";
inline constexpr const char* noJavaReason = "no java executable %s for the cache's second step";
inline constexpr const char* noFolderReason = "neither XDG_CACHE_HOME nor HOME names an absolute folder";
inline constexpr const char* unsafeFolderReason = "the cache folder %s holds characters that VM options cannot carry";
inline constexpr const char* lineBreakReason = "the path %s holds a line break";
inline constexpr const char* unwritableReason = "cannot write in %s: %s";
inline constexpr const char* jarReason = "cannot read the launcher jar %s: %s";
inline constexpr const char* lockedReason = "locked: another start is making the archive";
// The string is itself a reason, so two reasons nest: with mismatchReason it reads "key mismatch,
// and other starts are still using the old one".
inline constexpr const char* busyReason = "%s, and other starts are still using the old one";
// The number comes before the folder, while unwritableReason and jarReason begin with a path.
// Giving the string first would make printf read a number as a pointer.
inline constexpr const char* diskReason = "only %llu MB free in %s";
inline constexpr const char* missingReason = "no archive yet";
inline constexpr const char* mismatchReason = "key mismatch";
inline constexpr const char* changedReason = "the archive changed or is incomplete";
inline constexpr const char* untrustedReason = "the archive or its key is not this user's own, or others may write to it";
inline constexpr const char* untrustedFolderReason = "the cache folder is not safe: %s";
inline constexpr const char* memoryFileReason = "cannot make a file in memory for the VM: %s";
inline constexpr const char* noOutputReason = "the VM wrote none (the application did not end normally?)";
// "Within a day" is fixed text and has to agree with the waiting time that the code applies; the
// string names the place to look for details.
inline constexpr const char* createFailedReason = "the last making of it failed within a day (see %s); tried again later";
inline constexpr const char* forkReason = "cannot start the second step: %s";
inline constexpr const char* noProcReason = "/proc/self/fd is not there to hand the VM its files";


// korvaneJavaSyntax: -debug notes on the VM options of an in-process start.
inline constexpr const char* vmOptionUnknownMsg = "VM option not taken by the VM (it is created ignoring it): %s\n";
inline constexpr const char* vmOptionJoinedMsg = "VM option joined as the java launcher does: %s\n";
inline constexpr const char* manifestOptionsMsg = "VM options from the manifest of %s: %s\n";

// --- korvane-pack (src/pack; a separate program, not used by the deliverables) ---
inline constexpr const char* packUsageMsg = "Usage: korvane-pack --input DIR --main-jar JAR [OPTION...]\n"
    "       korvane-pack --module-path PATH --module MODULE[/CLASS] [OPTION...]\n"
    "       korvane-pack repo --dest DIR --sign-key KEYID PACKAGE... (see korvane-pack repo --help)\n"
    "Turns a Java application into a Korvane installation, a tarball, a Debian package or an RPM.\n\n"
    "Application:\n"
    "  --name NAME              the menu and official name, any one line (default: the main jar's name)\n"
    "  --launcher-name FILE     the launcher's file name, desktop file and window class (default: from the name)\n"
    "  --app-id ID              reverse-DNS AppStream id (default local.<package name>.<name>)\n"
    "  --app-version VERSION    default 1.0\n"
    "  --vendor TEXT            default Unknown\n"
    "  --description TEXT       one line; default: Java desktop application\n"
    "  --copyright TEXT         copyright notice for the package\n"
    "  --license-file FILE      the application's licence, copied into the package\n"
    "  --input DIR              folder of the application's jars, copied into app/\n"
    "  --main-jar JAR           the main jar, relative to --input\n"
    "  --main-class CLASS       when the main jar's manifest names none, or another one\n"
    "  --module-path PATH       modular jars and folders of them, ':'-separated (may be given again)\n"
    "  --module MODULE[/CLASS]  a modular application: its module on the module path (instead of --main-jar)\n"
    "  --java-options OPTIONS   VM options (split at blanks; may be given again)\n"
    "  --arguments ARGS         default program arguments, used when the user gives none (may be given again)\n"
    "  --java-options may name $APPDIR, $BINDIR and $ROOTDIR in -D properties, expanded at start\n"
    "Desktop:\n"
    "  --icon FILE              PNG of any size (placed in a hicolor size) or SVG; at most 4096 pixels a side, 8 MiB\n"
    "  --splash FILE            PNG (FILE@2x.png beside it is taken too) or SVG\n"
    "  --file-associations FILE properties file: mime-type=, extension=, description= (may be given again)\n"
    "  --linux-app-category CAT desktop entry main category (default Utility)\n"
    "Output:\n"
    "  --type TYPE              app-image (default), tar, deb or rpm\n"
    "  --dest DIR               where the output goes (default: the current folder)\n"
    "  --arch ARCH              x86_64 or aarch64 (default: %s)\n"
    "  --runtime KIND           system (default; a Java runtime of the machine) or bundled (jre/ by jlink)\n"
    "  --add-modules M[,M...]   modules for a bundled runtime instead of those jdeps finds\n"
    "  --linux-package-name N   Debian package name (default: the launcher name in lower case)\n"
    "  --linux-deb-maintainer E maintainer e-mail address of the .deb\n"
    "  --linux-rpm-license-type L the .rpm's License (an SPDX expression; default LicenseRef-Unknown)\n"
    "  --update-repo URL        the .deb and .rpm subscribe their users to the repository published at URL\n"
    "  --update-key FILE        its public key (gpg --export --armor KEYID), with --update-repo\n"
    "  --linux-package-deps D   more Debian relations for Depends (e.g. \"openjfx (>= 11)\")\n"
    "  --temp DIR               where the jars are read before anything is written (default: $TMPDIR or /tmp)\n"
    "  --verbose                print every command run\n"
    "  --runtime-image DIR      bundle this prepared runtime as it is (implies --runtime bundled)\n"
    "  --jlink-options OPTS     more jlink options for a bundled runtime (may be given again)\n"
    "  --linux-app-release R    the Debian revision: the package version becomes VERSION-R\n"
    "  --about-url URL          the home page (AppStream and the package's Homepage)\n"
    "  --linux-menu-group CAT   the same as --linux-app-category\n"
    "  --resource-dir DIR       the packager's own <launcher>.desktop, copyright and <launcher>.1\n"
    "  --install-dir DIR        where a package installs the application (default /opt/<launcher>)\n"
    "  --app-image DIR          package this app image korvane-pack made (with --type deb, rpm or tar)\n"
    "Launcher:\n"
    "  --startup-cache          keep the VM's class archive of the application (default)\n"
    "  --no-startup-cache       do not\n"
    "  --no-training            ship a bundled runtime's package without a trained start-up archive\n"
    "  --training-args ARGS     the arguments of the training run (split at blanks)\n"
    "  --training-command CMD   the packager's own training run (sh -c; KORVANE_TRAINING_LAUNCHER names the program)\n"
    "  --training-time SECONDS  the training run's time bound (default 60)\n"
    "  --single-instance        hand files opened from the desktop to the running instance\n"
    "  --open-files CLASS#METHOD the application's handler of those files (implies --single-instance)\n"
    "  --exit-hook              System.exit in process restarts, relaunches or reports as in a child\n"
    "  --add-launcher NAME=FILE a second launcher from a properties file (main-jar, main-class, arguments,\n"
    "                           java-options, icon, description, terminal=true for a command-line tool)\n"
    "  --app-working-dir DIR    the folder the application runs in ($APPDIR, $BINDIR, $ROOTDIR or absolute)\n"
    "  --help, -h               this text\n"
    "  --version                the version\n\n"
    "SOURCE_DATE_EPOCH makes the output the same byte for byte from run to run.\n";
inline constexpr const char* packVersionMsg = "korvane-pack %s\n";
inline constexpr const char* packMadeMsg = "korvane-pack: made %s\n";
// The last string directly follows "package", so it is an optional tail: an empty string ends the
// line there, and other text has to bring its own leading blank or punctuation.
inline constexpr const char* packTrainedMsg = "korvane-pack: trained start-up archive of %llu bytes in the package%s\n";
inline constexpr const char* packNoTrainingMsg = "korvane-pack: the package has no trained start-up archive: %s\n";
// The refused value is shown as a string because it need not be a number: "1.5" and "abc" are
// echoed as typed, just as "0" and "3601" are.
inline constexpr const char* packBadTrainingTimeMsg = "korvane-pack: --training-time takes whole seconds from 1 to 3600, not %s";
inline constexpr const char* packNamesMsg = "korvane-pack: names: shown \"%s\", launcher %s, package %s, application id %s\n";
inline constexpr const char* packStepMsg = "korvane-pack: %s\n";
inline constexpr const char* packCommandMsg = "korvane-pack: running %s\n";
// The first string is the command to run, the second the image folder. "/share" is appended to the
// folder, so a trailing slash in the argument would show up doubled.
inline constexpr const char* packRunImageMsg = "  to run it: %s\n"
    "  (its desktop files are in %s/share, not installed: copy them under ~/.local/share to add it to the menu)\n";
inline constexpr const char* packInstallDebMsg = "  to install it: sudo apt install %s\n";
// The command unpacks at the root, so the paths inside the tarball have to be relative to "/",
// such as opt/app/app for a program in /opt/app.
inline constexpr const char* packInstallTarMsg = "  to install it: sudo tar -xzf %s -C /\n";
inline constexpr const char* packWarningMsg = "korvane-pack: warning: %s\n";
// From here on the texts have no final line break, unlike the progress texts above, so whoever
// prints them has to add one.
inline constexpr const char* packUnknownOptionMsg = "korvane-pack: unknown option %s (see --help)";
inline constexpr const char* packMissingValueMsg = "korvane-pack: %s needs a value";
inline constexpr const char* packRequiredMsg = "korvane-pack: %s is required (see --help)";
// The limit counts bytes, not characters: 100 letters of two bytes each in UTF-8 already reach
// 200.
inline constexpr const char* packBadNameMsg = "korvane-pack: --name must be one line of UTF-8 text (at most 200 bytes)";
// One string, with the whole rule in the text, as the same name serves as file name, desktop file
// name and window class. The allowed characters and the 64 are written here by hand and have to
// match the check.
inline constexpr const char* packBadLauncherNameMsg = "korvane-pack: the launcher name \"%s\" cannot be used: it names the launcher's file, its "
    "desktop file and window class, so it must start with a letter and hold only letters, digits, '_' and '-' (at most 64); "
    "give one with --launcher-name";
// The parts are those between the dots: org.example.Editor has three and passes, while
// example.Editor has two and does not.
inline constexpr const char* packBadAppIdMsg = "korvane-pack: the --app-id \"%s\" cannot be used: AppStream wants a reverse-DNS "
    "name of at least three parts (org.example.Editor), each starting with a letter or '_'";
inline constexpr const char* packBadOpenFilesMsg = "korvane-pack: --open-files %s must name CLASS#METHOD, a static method "
    "taking String[] or List<String>";
// A '-' is not among the allowed characters: in VERSION-R it separates the version from the Debian
// revision, which --linux-app-release gives.
inline constexpr const char* packBadVersionMsg = "korvane-pack: the --app-version \"%s\" cannot be used: it must start with a digit and hold "
    "only letters, digits, '.', '+' and '~'";
// Serves several options with a fixed set of values: the option, the value given and the list of
// valid ones. For example "unknown --type zip: use app-image, tar, deb or rpm".
inline constexpr const char* packBadChoiceMsg = "korvane-pack: unknown %s %s: use %s";
inline constexpr const char* packBadTextMsg = "korvane-pack: %s must be one line of UTF-8 text without control characters";
inline constexpr const char* packNoInputMsg = "korvane-pack: the --input folder %s does not exist";
inline constexpr const char* packNoJarMsg = "korvane-pack: the main jar %s does not exist";
inline constexpr const char* packJarOutsideMsg = "korvane-pack: the main jar %s is not inside the --input folder";
// The second string is the tool's own output, which may have several lines; that is why it starts
// a new line and comes last. packToolFailedMsg has the same form.
inline constexpr const char* packNotJarMsg = "korvane-pack: %s is not a jar the JDK's jar tool can read:\n%s";
inline constexpr const char* packNoMainClassMsg = "korvane-pack: %s names no Main-Class in its manifest: give --main-class";
inline constexpr const char* packMainClassMissingMsg = "korvane-pack: the main class %s is in none of the jars of %s";
// The first string is the kind of image and follows "the", so it has to be a noun such as icon or
// splash; the path comes second. The three image texts further down begin with the same pair.
inline constexpr const char* packBadImageMsg = "korvane-pack: the %s %s is not a PNG or SVG image";
inline constexpr const char* packBadAssociationMsg = "korvane-pack: the file association %s: %s";
inline constexpr const char* packUnreadableMsg = "korvane-pack: cannot read %s: %s";
inline constexpr const char* packExistsMsg = "korvane-pack: %s already exists: remove it or choose another --dest";
// "%%" is how a format writes a single percent sign, so this text has to go through a printf-style
// call to read correctly. The character is excluded because desktop entries use it to start field
// codes in a command.
inline constexpr const char* packBadDestMsg = "korvane-pack: an app image in %s cannot be named in its desktop entry: the path "
    "must be UTF-8 text on one line, without '%%'";
inline constexpr const char* packWriteMsg = "korvane-pack: cannot write %s: %s";
inline constexpr const char* packNoJdkMsg = "korvane-pack: no JDK found (its jar, jdeps and jlink are needed): set JAVA_HOME or put a JDK's bin "
    "folder on PATH";
inline constexpr const char* packNoLaunchersMsg = "korvane-pack: no Korvane launcher for %s in %s: build Korvane for that processor and "
    "install its korvane-pack-launchers component there (README: Packaging with korvane-pack)";
// The last string completes a Debian package name and so needs Debian's own word for the
// processor, arm64 where the first string may say aarch64. The int is the Java release:
// openjdk-21-jdk-headless:arm64.
inline constexpr const char* packNoJmodsMsg = "korvane-pack: no Java modules for %s at %s (Debian's openjdk-%d-jdk-headless:%s has them)";
inline constexpr const char* packToolFailedMsg = "korvane-pack: %s failed:\n%s";
inline constexpr const char* packBadElfMsg = "korvane-pack: %s is not an ELF file this tool can read";
inline constexpr const char* packBadLinkMsg = "korvane-pack: the link %s in --input leads nowhere: %s";
// The second string is where the link leads. By this text a link to a jar outside the folder is
// accepted, and one to any other outside file is not.
inline constexpr const char* packLinkOutsideMsg = "korvane-pack: the link %s in --input leads out of it to %s, which is not a jar: "
    "copy it into --input, or link only jars from outside";
inline constexpr const char* packNotFileMsg = "korvane-pack: %s in --input is neither a file nor a folder";
inline constexpr const char* packAbsoluteJarMsg = "korvane-pack: the main jar %s is an absolute path: --main-jar is relative to the --input folder %s";
inline constexpr const char* packJarNameMsg = "korvane-pack: the jar %s has a name that is not UTF-8 text: a class path names its jars as URLs in UTF-8";
// Concerns the first bytes of the file alone, so it needs no JDK tool; packNotJarMsg is for a file
// that the jar tool has tried and rejected.
inline constexpr const char* packNotZipMsg = "korvane-pack: %s is not a jar: it does not start as a zip archive does";
inline constexpr const char* packImageBytesMsg = "korvane-pack: the %s %s is larger than %llu MiB";
// The "x" between the two %u is plain text: 5000 and 300 with a limit of 4096 read "is 5000x300
// pixels: at most 4096 pixels a side". The three numbers are unsigned ints.
inline constexpr const char* packImagePixelsMsg = "korvane-pack: the %s %s is %ux%u pixels: at most %u pixels a side";
inline constexpr const char* packImageCutMsg = "korvane-pack: the %s %s is cut short: the PNG ends before its last chunk";
// The dollar words are plain text here, and printf leaves them alone; only the %s, the options as
// given, is replaced.
inline constexpr const char* packFolderWordMsg = "korvane-pack: --java-options %s: $APPDIR, $BINDIR and $ROOTDIR are expanded in -D properties only";
inline constexpr const char* packBadDepsMsg = "korvane-pack: --linux-package-deps \"%s\" is not a list of Debian package relations";
inline constexpr const char* packUnknownModuleMsg = "korvane-pack: --add-modules names %s, which is not among the Java modules in %s";
// Modular applications (--module-path, --module).
inline constexpr const char* packModuleWithMainJarMsg = "korvane-pack: --module and --main-jar cannot be given together: "
    "a modular application's main class is in its module (--module MODULE[/CLASS])";
// The module's name is set into the advice, so that the user can copy it: for org.demo it ends
// "--module org.demo/CLASS".
inline constexpr const char* packModuleWithMainClassMsg = "korvane-pack: --main-class is for --main-jar: a modular application "
    "names its main class as --module %s/CLASS";
inline constexpr const char* packBadModuleMsg = "korvane-pack: --module %s is not MODULE or MODULE/CLASS (Java names separated by dots)";
inline constexpr const char* packNoModulePathMsg = "korvane-pack: the --module-path entry %s does not exist";
inline constexpr const char* packModulePathUnusedMsg = "korvane-pack: --module-path needs --module, or --add-modules naming the "
    "modules it should add";
inline constexpr const char* packModuleNotFoundMsg = "korvane-pack: the module %s is on neither the module path %s nor the JDK's";
inline constexpr const char* packModulesUnresolvedMsg = "korvane-pack: the modules of the module path %s do not resolve:\n%s";
// The module's name is needed twice, as first and third argument, with its location between them.
// Passing it once would leave the last %s without an argument.
inline constexpr const char* packModuleNoMainClassMsg = "korvane-pack: the module %s (%s) names no main class: give it as --module %s/CLASS";
inline constexpr const char* packModuleClassMissingMsg = "korvane-pack: the main class %s is not in the module %s (%s)";
inline constexpr const char* packExplodedModuleMsg = "korvane-pack: the module %s on the module path is a folder (%s): "
    "only modular jars (and, for a bundled runtime, .jmod files) are packed";
inline constexpr const char* packJmodSystemMsg = "korvane-pack: the module %s on the module path is a .jmod file (%s), which only "
    "jlink can read: use --runtime bundled, or the module's jar";
// The ':' separates the entries of a module path, so a folder such as /opt/a:b would be read as
// the two entries /opt/a and b.
inline constexpr const char* packModulePathColonMsg = "korvane-pack: the modules' folder %s cannot be on a module path: it holds a ':'";
// Has no "korvane-pack:" prefix, unlike its neighbours, so it fits into packWarningMsg, which adds
// the prefix, the word "warning" and the line break.
inline constexpr const char* packNoStripMsg = "no strip for %s on PATH: the bundled runtime is not stripped (Debian's binutils for that processor has one)";
inline constexpr const char* packBadRuntimeImageMsg = "korvane-pack: --runtime-image %s is not a Java runtime: it needs a release file and lib/server/libjvm.so";
inline constexpr const char* packBadUrlMsg = "korvane-pack: --about-url %s is not an http or https address";
inline constexpr const char* packBadInstallDirMsg = "korvane-pack: --install-dir %s cannot be used: it must be an absolute folder without "
    "blanks, quotes or '..', and not a system folder itself";
inline constexpr const char* packInterruptedMsg = "korvane-pack: interrupted; nothing was left in %s";
// Second launchers, the working folder and app images.
inline constexpr const char* packAddLauncherFormMsg = "korvane-pack: --add-launcher %s must be NAME=FILE, FILE a launcher's properties file";
// The keys in brackets are a copy of those in the --add-launcher entry of packUsageMsg. A new key
// has to be added in both places for the two texts to agree.
inline constexpr const char* packAddLauncherKeyMsg = "korvane-pack: the launcher properties %s name %s, which is not taken "
    "(main-jar, main-class, arguments, java-options, icon, description, terminal)";
inline constexpr const char* packAddLauncherValueMsg = "korvane-pack: the launcher properties %s: %s";
inline constexpr const char* packAddLauncherNameMsg = "korvane-pack: the added launcher name \"%s\" cannot be used: %s";
inline constexpr const char* packAddLauncherModularMsg = "korvane-pack: --add-launcher takes a class-path application's jars: "
    "a modular application (--module) has no second launcher yet";
inline constexpr const char* packAddLauncherJarMsg = "korvane-pack: the added launcher %s names the main jar %s, which is not one of "
    "the top-level jars of --input (the class path every launcher shares)";
inline constexpr const char* packBadWorkingDirMsg = "korvane-pack: --app-working-dir %s cannot be used: it must be one line naming an "
    "absolute folder, or start with $APPDIR, $BINDIR or $ROOTDIR";
inline constexpr const char* packWorkingDirMissingMsg = "korvane-pack: --app-working-dir %s is not a folder of the --input folder %s";
// The second string is a version and directly follows the program's name; the image comes before
// it and the reason after it.
inline constexpr const char* packNotAppImageMsg = "korvane-pack: --app-image %s is not an app image of korvane-pack %s: %s";
inline constexpr const char* packAppImageDecidesMsg = "korvane-pack: %s cannot be used with --app-image: the image holds it (edit the image instead)";
// --type defaults to app-image, which is not one of the choices here, so --app-image needs an
// explicit --type.
inline constexpr const char* packAppImageTypeMsg = "korvane-pack: --app-image packages an image: give --type deb, rpm or tar";
