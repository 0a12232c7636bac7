// SPDX-License-Identifier: Apache-2.0
// The korvane executable, black-box: a copied executable in a temporary
// installation with a recording companion library that writes down what
// setInitialArgs and run received.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "testutil.h"

namespace {

using Args = std::vector<std::string>;

// Namespace-scope constants are initialized in the order they are written, so the version has to
// stand before the library name built from it. The name must match the file the build puts under
// tests/recorder, or recorder() below points at nothing.
const std::string version = KV_VERSION;
const std::string libraryName = "korvane_" + version + ".so";
// Ends at the processor, without a version. NewestLibraryAtBothFolderLevels and MissingLibrary
// append one themselves, such as "_1.10.0".
const std::string fragmentPrefix = "org.korvane.pravint.launcher.gtk.linux." KT_ARCH;

// The variants share one file name and differ only by folder. A copy can therefore lack an entry
// point and still be found by the name the executable searches for.
std::string recorder(const std::string& variant) {
    return kt::buildDir() + "/tests/recorder/" + variant + "/" + libraryName;
}

// realpath allocates its result, so it is copied and freed here. A path that does not resolve
// comes back unchanged, so a comparison fails with the readable path instead of crashing on null.
std::string realPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    free(real);
    return out;
}

// The text carries the official name, so a comparison with it also checks which name the
// executable settled on.
std::string libraryText(const std::string& name) { return kt::text(libraryMsg, name.c_str()); }
std::string rootText(const std::string& name) { return kt::text(rootMsg, name.c_str()); }

// The console form of a suppressed message.
std::string delivered(const std::string& title, const std::string& text) { return kt::consoleMessage(title, text); }

// Undoes the escaping of a recorded value, which keeps an argument with a line break or carriage
// return on one line of the record. A backslash at the very end stays as it is.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            // Taking the next character here keeps an escaped backslash from opening a second
            // escape: two backslashes and an n become one backslash and an n, not a line break.
            char c = s[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// What the recording library wrote; empty when it was never called.
struct Record {
    // The two call flags tell "never called" from "called with no arguments", which the empty
    // vectors alone could not.
    bool initialCalled = false;
    bool runCalled = false;
    Args initial;
    bool initialTerminated = false;
    std::string library;
    // Stays at -1 until the record names a value, so a run that reported nothing cannot pass for
    // the expected 0.
    int console = -1;
    Args args;
    bool argsTerminated = false;
    // Without a value the VM arguments were null; an empty vector means an array with nothing in
    // it. CommandLineWithoutConfiguration checks that the two stay apart.
    std::optional<Args> vm;
    bool vmTerminated = false;
};

// Rebuilds the calls from lines of a key, a space and a value. Repeated keys append, so the order
// of the lines is the order of the arguments. No file gives the default Record, which is how a
// library that was not reached shows up.
Record readRecord(const std::string& path) {
    Record r;
    if (!kt::exists(path)) return r;
    for (const auto& line : kt::readLines(path)) {
        // Only the first space separates, so values may hold spaces. "arg " with nothing behind it
        // still adds an empty argument, and a key without a space gets an empty value.
        size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : unescape(line.substr(space + 1));
        // The count lines serve only as proof of the call; their numbers are not compared. A "vmc"
        // line must come before the first "vm" line, because it creates the vector that the latter
        // appends to.
        if (key == "initialc") r.initialCalled = true;
        else if (key == "initial") r.initial.push_back(value);
        else if (key == "initial.terminated") r.initialTerminated = value == "1";
        else if (key == "library") r.library = value;
        else if (key == "console") r.console = std::stoi(value);
        else if (key == "argc") r.runCalled = true;
        else if (key == "arg") r.args.push_back(value);
        else if (key == "arg.terminated") r.argsTerminated = value == "1";
        else if (key == "vmargs") r.vm.reset();
        else if (key == "vmc") r.vm = Args{};
        else if (key == "vm") r.vm->push_back(value);
        else if (key == "vm.terminated") r.vmTerminated = value == "1";
    }
    return r;
}

// What the process showed from outside, next to what the library saw from inside. A failed start
// is judged by both: its status and message, and the absence of calls.
struct Launch {
    kt::RunResult result;
    Record record;
};

// A program folder with a copy of the built executable and, unless told
// otherwise, the recording library in its default place.
class Installation {
public:
    // An empty variant leaves the library out, for tests that place their own or want the failure.
    // The initializers use tmp_ and then root_, which works because the members are declared in
    // that order.
    explicit Installation(const std::string& program = "korvane", const std::string& variant = "full")
        : root_(tmp_ / "app"), exe_(root_ + "/" + program) {
        kt::makeDirs(root_);
        // A copy, not a link: the executable resolves links to itself and would then look for its
        // configuration and library beside the build's file.
        kt::writeFile(exe_, kt::readFile(kt::exePath()), 0755);
        if (!variant.empty()) placeLibrary(variant, "plugins/" + kt::libraryFragment() + "/" + libraryName);
    }

    const std::string& root() const { return root_; }
    const std::string& exe() const { return exe_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    // Lies beside the program folder, not in it, so what a test leaves here is not part of the
    // installation.
    std::string scratch(const std::string& rel) const { return tmp_ / rel; }
    std::string recordFile() const { return tmp_ / "record"; }

    // The copies have the same content wherever they are put, so only the recorded library path
    // tells which one was loaded.
    void placeLibrary(const std::string& variant, const std::string& rel) const {
        kt::writeFile(path(rel), kt::readFile(recorder(variant)), 0755);
    }
    // The name follows the program: "Zed" reads "Zed.ini". One element is one line and one
    // argument, so "my app" needs no quotes.
    void ini(const Args& lines) const { writeLines(exe_ + ".ini", lines); }
    static void writeLines(const std::string& file, const Args& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        kt::writeFile(file, text);
    }

    // Runs argv as given; argv[0] is what the program sees as its name.
    Launch runAs(const Args& argv, kt::RunOptions options = {}) const {
        // Tests launch the same installation repeatedly. Without this, a start that fails before
        // loading the library would show the previous launch's record and look successful.
        unlink(recordFile().c_str());
        // emplace leaves an existing key alone, so a test's own settings win over these defaults.
        // The record is still read from recordFile() below, so a test that redirects KV_RECORD
        // must read its file itself.
        options.env.emplace("KV_RECORD", recordFile());
        options.env.emplace("DISPLAY", std::nullopt);
        options.env.emplace("WAYLAND_DISPLAY", std::nullopt);
        options.env.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        Launch l;
        l.result = kt::run(argv, options);
        l.record = readRecord(recordFile());
        return l;
    }

    // Starts the executable under another argv[0].
    Launch runNamed(const std::string& argv0, const Args& args, kt::RunOptions options = {}) const {
        // bash takes the word after the script as $0 and the rest as $@, so argv0 becomes the name
        // and exe_ the file to run. With "myapp" and "-x" the program sees exactly {"myapp",
        // "-x"}. exec replaces the shell, so the exit status is the program's own.
        Args argv = {"/bin/bash", "-c", "exec -a \"$0\" \"$@\"", argv0, exe_};
        argv.insert(argv.end(), args.begin(), args.end());
        return runAs(argv, std::move(options));
    }

    // The program is named by its full unresolved path. That is why the tests expect app.exe() in
    // front of the initial copy but realPath(app.exe()) in front of what run receives.
    Launch run(const Args& args, kt::RunOptions options = {}) const {
        Args argv = {exe_};
        argv.insert(argv.end(), args.begin(), args.end());
        return runAs(argv, std::move(options));
    }

private:
    // Must stay the first member: root_ is made from it, and exe_ from root_. It also owns the
    // folder for as long as the installation is used.
    kt::TempDir tmp_;
    std::string root_;
    std::string exe_;
};

// The first list is taken by value, so the append works on a copy and the case tables stay
// unchanged.
Args cat(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Executable, MergesConfigurationInFrontOfTheCommandLine) {
    Installation app;
    // A second copy besides the one in the default place, so the library check below shows that
    // the configured folder was followed.
    app.placeLibrary("full", "plugins/lib/" + libraryName);
    app.ini({"-startup", "plugins/s.jar", "--launcher.library", "plugins/lib", "-vmargs", "-Xms40m"});
    kt::RunOptions options;
    // A status the executable does not give for its own failures, which end with 1 or 2 in these
    // tests. Seeing 37 means run's result was passed through.
    options.env["KV_RECORD_RC"] = "37";
    Launch l = app.run({"-data", "/ws", "-vmargs", "-Xmx1g"}, options);

    EXPECT_EQ(l.result.status, 37) << l.result.err;
    const Record& r = l.record;
    ASSERT_TRUE(r.runCalled) << l.result.err;
    std::string program = realPath(app.exe());
    EXPECT_EQ(r.args, (Args{program, "-startup", "plugins/s.jar", "--launcher.library", "plugins/lib", "-data", "/ws"}));
    EXPECT_TRUE(r.argsTerminated);
    // The command line's tail replaces the configuration's instead of joining it: -Xms40m is gone.
    EXPECT_EQ(r.vm, Args{"-Xmx1g"});
    // The initial copy keeps the command line as typed, "-vmargs" included.
    EXPECT_EQ(r.initial, (Args{app.exe(), "-data", "/ws", "-vmargs", "-Xmx1g"}));
    EXPECT_TRUE(r.initialTerminated);
    EXPECT_EQ(realPath(r.library), realPath(app.path("plugins/lib/" + libraryName)));
    EXPECT_EQ(r.console, 0);
    EXPECT_EQ(l.result.out, "");
    EXPECT_EQ(l.result.err, "");
}

TEST(Executable, CommandLineWithoutConfiguration) {
    // The expected lists leave out the program itself, which the loop puts in front: resolved for
    // run, as typed for the initial copy.
    struct Case {
        const char* what;
        Args args;
        Args expected;
        std::optional<Args> vm;
    };
    const std::vector<Case> cases = {
        {"cut at -vmargs", {"-a", "-vmargs", "-X", "-Y"}, {"-a"}, Args{"-X", "-Y"}},
        {"no -vmargs gives null", {"-a", "b"}, {"-a", "b"}, std::nullopt},
        {"-vmargs last gives an empty tail", {"-a", "-vmargs"}, {"-a"}, Args{}},
        {"-vmargs matched without case", {"-VMArgs", "-X"}, {}, Args{"-X"}},
        {"empty-string arguments pass through", {"", "-a", ""}, {"", "-a", ""}, std::nullopt},
        // Without configuration lines the old-argument block reaches run unchanged.
        {"markers kept without configuration",
         {"--launcher.oldUserArgsStart", "-vmargs", "--launcher.oldUserArgsEnd", "--launcher.skipOldUserArgs", "-b"},
         {"--launcher.oldUserArgsStart", "-vmargs", "--launcher.oldUserArgsEnd", "--launcher.skipOldUserArgs", "-b"},
         std::nullopt},
    };
    Installation app;
    std::string program = realPath(app.exe());
    for (const auto& c : cases) {
        Launch l = app.run(c.args);
        EXPECT_EQ(l.result.status, 0) << c.what << ": " << l.result.err;
        EXPECT_EQ(l.record.args, cat({program}, c.expected)) << c.what;
        EXPECT_EQ(l.record.vm, c.vm) << c.what;
        EXPECT_EQ(l.record.initial, cat({app.exe()}, c.args)) << c.what;
    }
}

TEST(Executable, OldArgumentBlockWithConfiguration) {
    Installation app;
    app.ini({"-cfg"});
    // The block is recognized although its start marker is in another case, and it goes with
    // everything up to its end marker: -old, -vmargs and -X. The -vmargs after it is the real one
    // and cuts off -Y.
    Launch l = app.run({"-a", "--LAUNCHER.oldUserArgsStart", "-old", "-vmargs", "-X", "--launcher.oldUserArgsEnd",
                        "--launcher.skipOldUserArgs", "--Launcher.SkipOldUserArgs", "-b", "-vmargs", "-Y"});
    ASSERT_TRUE(l.record.runCalled) << l.result.err;
    // Only the exact spelling of the skip flag is dropped; the block's -vmargs is not interpreted.
    EXPECT_EQ(l.record.args, (Args{realPath(app.exe()), "-cfg", "-a", "--Launcher.SkipOldUserArgs", "-b"}));
    EXPECT_EQ(l.record.vm, Args{"-Y"});
}

TEST(Executable, CarriageReturnCutsOnlyTheLastArgument) {
    Installation app;
    app.ini({"-cfg"});
    // The last argument ends at its first carriage return, so "-last\rtail\r" becomes "-last",
    // while "-a\rb" in front of it passes whole.
    Launch l = app.run({"-a\rb", "-last\rtail\r"});
    ASSERT_TRUE(l.record.runCalled) << l.result.err;
    EXPECT_EQ(l.record.args, (Args{realPath(app.exe()), "-cfg", "-a\rb", "-last"}));
    // The initial copy is already cut, so the cut comes before setInitialArgs is called.
    EXPECT_EQ(l.record.initial, (Args{app.exe(), "-a\rb", "-last"}));
}

TEST(Executable, ExplicitIniFile) {
    Installation app;
    // Tells a fallback from no configuration at all: -default appears when the option has no
    // value, but not when the named file cannot be read.
    app.ini({"-default"});
    Installation::writeLines(app.scratch("other.ini"), {"-other"});
    // Linux lets a folder be opened for reading and fails only at the read, so this takes another
    // path than a missing file.
    kt::makeDirs(app.scratch("folder.ini"));
    kt::RunOptions inScratch;
    // Not the program folder, so "other.ini" is found only if the path is taken from the current
    // folder.
    inScratch.cwd = app.scratch("");
    std::string program = realPath(app.exe());

    struct Case {
        const char* what;
        Args args;
        Args expected;
    };
    const std::vector<Case> cases = {
        {"relative to the current folder", {"-x", "--launcher.ini", "other.ini"},
         {"-other", "-x", "--launcher.ini", "other.ini"}},
        {"last position is ignored", {"-x", "--launcher.ini"}, {"-default", "-x", "--launcher.ini"}},
        {"missing file gives no configuration", {"--launcher.ini", "missing.ini"}, {"--launcher.ini", "missing.ini"}},
        {"a folder gives no configuration", {"--launcher.ini", "folder.ini"}, {"--launcher.ini", "folder.ini"}},
        {"found after -vmargs, without case", {"-x", "-vmargs", "--LAUNCHER.INI", "other.ini"}, {"-other", "-x"}},
    };
    for (const auto& c : cases) {
        Launch l = app.run(c.args, inScratch);
        EXPECT_EQ(l.result.status, 0) << c.what << ": " << l.result.err;
        EXPECT_EQ(l.record.args, cat({program}, c.expected)) << c.what;
        // A configuration that cannot be read is passed over in silence; a message would show up
        // here.
        EXPECT_EQ(l.result.out + l.result.err, "") << c.what;
    }
}

TEST(Executable, OfficialNameInMessages) {
    struct Case {
        const char* what;
        const char* program;
        Args ini;
        Args args;
        const char* official;
    };
    const std::vector<Case> cases = {
        {"default name is capitalised", "korvane", {}, {}, "Korvane"},
        {"leading digit unchanged", "9lives", {}, {}, "9lives"},
        {"leading capital unchanged", "Zed", {}, {}, "Zed"},
        {"configured name", "korvane", {"-name", "my app"}, {}, "my app"},
        {"command line wins, kept as typed", "korvane", {"-name", "Configured"}, {"-NAME", "typed name"},
         "typed name"},
        {"-name last leaves no name", "korvane", {"-name", "Configured"}, {"-name"}, "Korvane"},
        {"empty name", "korvane", {}, {"-name", ""}, ""},
    };
    for (const auto& c : cases) {
        // Without a library the launch must end in the library message, which makes the chosen
        // name visible from outside.
        Installation app(c.program, "");
        if (!c.ini.empty()) app.ini(c.ini);
        Launch l = app.run(cat({"--launcher.suppressErrors"}, c.args));
        EXPECT_EQ(l.result.status, 1) << c.what;
        EXPECT_EQ(l.result.err, delivered(c.official, libraryText(c.official))) << c.what;
    }
}

TEST(Executable, NewestLibraryAtBothFolderLevels) {
    Installation app("korvane", "");
    // The newest stands in the middle, so taking the first or last folder fails. Comparing as text
    // fails too, since "1.9.0" sorts after "1.10.0". The library versions below are mixed the same
    // way.
    for (const char* fragmentVersion : {"1.9.0", "1.10.0", "1.2.0"}) {
        std::string folder = "plugins/" + fragmentPrefix + "_" + fragmentVersion + "/";
        for (const char* libVersion : {"1.0.0", "1.10.0", "1.9.0"})
            app.placeLibrary("full", folder + "korvane_" + libVersion + ".so");
    }
    // Neither a bare fragment name nor another window system's fragment counts.
    app.placeLibrary("full", "plugins/" + fragmentPrefix + "/korvane_9.0.0.so");
    // The decoys carry 9.0.0, higher than any proper candidate, so they would win if they were
    // considered at all.
    app.placeLibrary("full", "plugins/org.korvane.pravint.launcher.cocoa.linux." KT_ARCH "_9.0.0/korvane_9.0.0.so");
    Launch l = app.run({});
    ASSERT_TRUE(l.record.runCalled) << l.result.err;
    EXPECT_EQ(l.record.library, app.path("plugins/" + fragmentPrefix + "_1.10.0/korvane_1.10.0.so"));
}

TEST(Executable, LibraryOption) {
    Installation app("korvane", "");
    app.placeLibrary("full", "libs/korvane_1.0.0.so");
    app.placeLibrary("full", "libs/korvane_2.0.0.so");
    app.placeLibrary("full", "single.so");
    kt::makeDirs(app.path("nolib"));
    kt::TempDir cwd;
    // A newer version than the one under the program folder. If the current folder were searched
    // first or the two were pooled, 3.0.0 would load instead of 2.0.0.
    kt::writeFile(cwd / "libs/korvane_3.0.0.so", kt::readFile(recorder("full")), 0755);
    kt::writeFile(cwd / "cwdonly/korvane_1.0.0.so", kt::readFile(recorder("full")), 0755);
    kt::RunOptions inCwd;
    inCwd.cwd = cwd.path();

    struct Case {
        const char* what;
        Args args;
        std::optional<std::string> library;  // nullopt: libraryMsg
        // The dynamic loader's own words. They are expected only where a file name reaches it; a
        // folder without a library gives it nothing to open, so the reason stays empty.
        std::string loaderReason;             // printed on stderr before libraryMsg
    };
    const std::vector<Case> cases = {
        {"absolute file", {"--launcher.library", app.path("single.so")}, app.path("single.so"), ""},
        {"folder under the program folder wins", {"--launcher.library", "libs"}, app.path("libs/korvane_2.0.0.so"), ""},
        {"folder under the current folder", {"--launcher.library", "cwdonly"}, cwd / "cwdonly/korvane_1.0.0.so", ""},
        {"option without case", {"--LAUNCHER.Library", app.path("single.so")}, app.path("single.so"), ""},
        {"folder without a library", {"--launcher.library", "nolib"}, std::nullopt, ""},
        {"missing file", {"--launcher.library", "missing.so"}, std::nullopt,
         "missing.so: cannot open shared object file: No such file or directory\n"},
        {"option last has no value", {"--launcher.library"}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Launch l = app.run(cat({"--launcher.suppressErrors"}, c.args), inCwd);
        if (c.library) {
            EXPECT_EQ(l.result.status, 0) << c.what << ": " << l.result.err;
            // Compared resolved, because the same file may be recorded under a different spelling
            // of its path.
            EXPECT_EQ(realPath(l.record.library), realPath(*c.library)) << c.what;
        } else {
            EXPECT_EQ(l.result.status, 1) << c.what;
            EXPECT_EQ(l.result.err, c.loaderReason + delivered("Korvane", libraryText("Korvane"))) << c.what;
            EXPECT_EQ(l.result.out, "") << c.what;
            EXPECT_FALSE(l.record.initialCalled) << c.what;
        }
    }
}

TEST(Executable, MissingLibrary) {
    Installation app("korvane", "");
    // A matching fragment folder that holds no library; the bare installation below has no plugins
    // folder at all. Both must end in the same message.
    kt::makeDirs(app.path("plugins/" + fragmentPrefix + "_1.0.0"));
    Launch empty = app.run({"--launcher.suppressErrors"});
    EXPECT_EQ(empty.result.status, 1);
    EXPECT_EQ(empty.result.err, delivered("Korvane", libraryText("Korvane")));

    Installation bare("korvane", "");
    Launch none = bare.run({"--launcher.suppressErrors"});
    EXPECT_EQ(none.result.status, 1);
    EXPECT_EQ(none.result.err, delivered("Korvane", libraryText("Korvane")));

    // Without the flag and without a display the message goes to the console.
    Launch shown = bare.run({});
    EXPECT_EQ(shown.result.status, 1);
    // Searches instead of comparing the whole output, so other lines around the message do not
    // fail the test.
    EXPECT_NE(shown.result.out.find(delivered("Korvane", libraryText("Korvane"))), std::string::npos)
        << shown.result.out << shown.result.err;
}

TEST(Executable, MissingEntryPoints) {
    for (const char* variant : {"no-initial-args", "no-run"}) {
        Installation app("korvane", variant);
        Launch l = app.run({"--launcher.suppressErrors"});
        EXPECT_EQ(l.result.status, 1) << variant;
        EXPECT_EQ(l.result.err, delivered("Korvane", entryMsg)) << variant;
        // This holds for both variants: without setInitialArgs the executable gives up too,
        // although run is there.
        EXPECT_FALSE(l.record.runCalled) << variant;
    }
    // setInitialArgs is called before run is looked up.
    Installation app("korvane", "no-run");
    EXPECT_TRUE(app.run({"--launcher.suppressErrors"}).record.initialCalled);
}

TEST(Executable, ProtectRoot) {
    // The refusal depends on the effective user, so an ordinary user would see the refused cases
    // start normally.
    if (geteuid() != 0) GTEST_SKIP() << "these cases need the administrator";
    struct Case {
        const char* what;
        Args ini;
        Args args;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"root", {}, {"-protect", "root"}, true},
        {"without case", {}, {"-PROTECT", "ROOT"}, true},
        {"from the configuration", {"-protect", "root"}, {}, true},
        // A later -protect on the command line does not lift the configuration's.
        {"configuration kept over the command line", {"-protect", "root"}, {"-protect", "other"}, true},
        {"other value", {}, {"-protect", "other"}, false},
        {"-protect last", {}, {"-x", "-protect"}, false},
        {"inside the old-argument block", {}, {"--launcher.oldUserArgsStart", "-protect", "root"}, false},
    };
    for (const auto& c : cases) {
        Installation app;
        if (!c.ini.empty()) app.ini(c.ini);
        Launch l = app.run(cat({"--launcher.suppressErrors"}, c.args));
        if (c.refused) {
            // 2 sets the refusal apart from the 1 of a missing library or entry point.
            EXPECT_EQ(l.result.status, 2) << c.what;
            EXPECT_EQ(l.result.err, delivered("Korvane", rootText("Korvane"))) << c.what;
            EXPECT_FALSE(l.record.initialCalled) << c.what << ": the library must not be loaded";
        } else {
            EXPECT_EQ(l.result.status, 0) << c.what << ": " << l.result.err;
            EXPECT_TRUE(l.record.runCalled) << c.what;
        }
    }
}

TEST(Executable, ProtectRootLetsAnOrdinaryUserThrough) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    Installation app;
    // The unprivileged user must reach the program and write its record.
    ASSERT_EQ(chmod(app.scratch("").c_str(), 0755), 0);
    // A folder of its own, open to everybody, since the temporary folder itself is only made
    // readable for others.
    kt::makeDirs(app.scratch("out"));
    ASSERT_EQ(chmod(app.scratch("out").c_str(), 0777), 0);
    kt::RunOptions options;
    // This launch goes through kt::run directly, so the defaults of runAs do not apply, and the
    // record must go where the other user can write.
    options.env["KV_RECORD"] = app.scratch("out/record");
    options.env["KV_RECORD_RC"] = "5";
    options.env["DISPLAY"] = std::nullopt;
    auto r = kt::run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", app.exe(), "-protect", "root",
                      "--launcher.suppressErrors"},
                     options);
    // The recorder's status; a refusal would give 2.
    EXPECT_EQ(r.status, 5) << r.err;
    Record rec = readRecord(app.scratch("out/record"));
    EXPECT_TRUE(rec.runCalled);
    // -protect and its value are checked but not consumed: they reach run like other arguments.
    EXPECT_EQ(rec.args, (Args{realPath(app.exe()), "-protect", "root", "--launcher.suppressErrors"}));
}

TEST(Executable, ProgramPathAndItsFolder) {
    Installation app;
    app.ini({"-fromIni"});

    // A link to the executable is resolved: the installation is the link's target's.
    kt::TempDir elsewhere;
    // The link's folder has neither configuration nor library, so -fromIni can only come from the
    // target's folder.
    ASSERT_EQ(symlink(app.exe().c_str(), (elsewhere / "linked").c_str()), 0);
    Launch linked = app.runAs({elsewhere / "linked"});
    EXPECT_EQ(linked.record.args, (Args{realPath(app.exe()), "-fromIni"})) << linked.result.err;
    EXPECT_EQ(linked.record.initial, Args{elsewhere / "linked"});

    // A name that finds nothing says nothing about where the program is: the
    // running file is the program, not a namesake in the current folder.
    // Only without /proc the name stays, and the current folder is its home.
    Installation other;
    std::string dangling = other.path("gone");
    ASSERT_EQ(symlink((other.root() + "/nowhere").c_str(), dangling.c_str()), 0);
    // Each possible home leaves its own mark: -fromIni, -fromGone or -fromBare tells which name
    // the configuration was looked up under, and the library path tells which folder was used.
    Installation::writeLines(dangling + ".ini", {"-fromGone"});
    Installation::writeLines(other.path("myapp.ini"), {"-fromBare"});
    const std::string appLibrary = realPath(app.path("plugins/" + kt::libraryFragment() + "/" + libraryName));
    const std::string otherLibrary = realPath(other.path("plugins/" + kt::libraryFragment() + "/" + libraryName));
    struct Case {
        const char* label;
        std::string argv0;
        bool withoutProc;
        Args args;
        std::string library;
    };
    const Case cases[] = {
        {"a dangling link", dangling, false, {realPath(app.exe()), "-fromIni", "-x"}, appLibrary},
        {"a bare name missing from PATH", "myapp", false, {realPath(app.exe()), "-fromIni", "-x"}, appLibrary},
        {"a relative path to nothing", "sub/myapp", false, {realPath(app.exe()), "-fromIni", "-x"}, appLibrary},
        {"a dangling link, no /proc", dangling, true, {dangling, "-fromGone", "-x"}, otherLibrary},
        {"a bare name missing from PATH, no /proc", "myapp", true, {"myapp", "-fromBare", "-x"}, otherLibrary},
    };
    bool skippedWithoutProc = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::RunOptions options;
        // The current folder holds myapp.ini and a library of its own, so a program that took it
        // for its home would be noticed.
        options.cwd = other.root();
        // Holds no myapp, but still the folders where bash, unshare and mount are usually found,
        // which the case without /proc starts by name.
        options.env["PATH"] = "/nonexistent:/usr/bin:/bin";
        options.timeoutSeconds = 30;
        Launch l;
        if (c.withoutProc) {
            // A private mount namespace with an empty /proc (root only).
            if (geteuid() != 0) {
                // Only noted here: GTEST_SKIP returns from the test, which would drop the
                // remaining cases of the loop.
                skippedWithoutProc = true;
                continue;
            }
            // Private propagation keeps the empty /proc inside this namespace, so the rest of the
            // system does not see the mount. The inner command renames the program as runNamed
            // does, after the mount is in place.
            l = app.runAs({"unshare", "--mount", "--propagation", "private", "/bin/bash", "-c",
                           "mount -t tmpfs none /proc && exec -a \"$0\" \"$@\"", c.argv0, app.exe(), "-x"},
                          options);
        } else {
            l = app.runNamed(c.argv0, {"-x"}, options);
        }
        EXPECT_EQ(l.result.status, 0) << l.result.err;
        EXPECT_EQ(l.record.args, c.args);
        // The initial copy keeps the name as given in all these cases, even where run receives the
        // resolved path.
        EXPECT_EQ(l.record.initial, (Args{c.argv0, "-x"}));
        EXPECT_EQ(realPath(l.record.library), c.library);
    }
    if (skippedWithoutProc) GTEST_SKIP() << "the cases without /proc need root (a private mount namespace)";
}

}  // namespace
