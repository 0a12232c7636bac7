// SPDX-License-Identifier: Apache-2.0
// Command assembly: the VM and program vectors from arbitrary user, launcher
// and execution-environment arguments, the child-process command, and the
// text of the command shown in messages.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/launch.h"
#include "lib/start/nix.h"
#include "lib/plan/vm.h"
#include "shared/common.h"

namespace {

std::vector<std::string> texts(char** v) {
    std::vector<std::string> out;
    for (int i = 0; v && v[i]; ++i) out.emplace_back(v[i]);
    return out;
}

// Every option begins a line, a value stays on its option's line, and the
// text keeps one space after the last argument.
std::string expectedText(const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += !args[i].empty() && args[i][0] == '-' ? '\n' : ' ';
        out += args[i];
    }
    if (!args.empty()) out += ' ';
    return out;
}

std::string message(char** args, char** vm, char** prog) {
    char* text = formatVmCommandMsg(args, vm, prog);
    KF_CHECK(text != nullptr);
    std::string s = text;
    free(text);
    return s;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const int eeSlack = data[1] % 5 - 2;  // nEEargs may claim more or fewer entries than the vector has
    auto parts = kf::sections(data + 2, size - 2, 3);
    const bool inProcess = flags & 1;

    kf::Argv user(parts[0]);
    parts[1].insert(parts[1].begin(), "/opt/app/korvane");
    kf::Argv argv(parts[1]);
    kf::Argv eeLines(parts[2]);

    static char classPath[] = "-Djava.class.path=/opt/app/plugins/l.jar";
    static char jarOption[] = "-jar";
    static char jar[] = "/opt/app/plugins/l.jar";
    static char java[] = "/usr/bin/java";
    static char lib[] = "/opt/jdk/lib/server/libjvm.so";
    static char splash[] = "/opt/app/splash.png";
    static char shared[] = "1f";
    static char library[] = "/opt/app/plugins/k/korvane_1.0.0.so";
    static char protect[] = "root";
    static char prog[] = "/opt/app/korvane";
    static char official[] = "Korvane";

    CommandState command;
    VMSelection vm;
    EESettings ee;
    command.cp = inProcess ? classPath : jarOption;
    command.cpValue = inProcess ? nullptr : jar;
    vm.jniLib = inProcess ? lib : nullptr;
    vm.javaVM = java;
    command.userVMarg = (flags & 2) ? user.get() : nullptr;
    ee.eeVMarg = (flags & 4) ? eeLines.get() : nullptr;
    ee.nEEargs = ee.eeVMarg ? eeLines.count() + eeSlack : 0;
    settings.noSplash = (flags & 8) != 0;
    command.splashBitmap = (flags & 16) ? splash : nullptr;
    command.sharedID = (flags & 32) ? shared : nullptr;
    entry.korvaneLibrary = (flags & 64) ? library : nullptr;
    settings.protectMode = (flags & 128) ? protect : nullptr;
    const char* const defaultArch = osArchArg;
    if (eeSlack == 2) osArchArg = "";
    identity.program = prog;
    identity.officialName = official;
    command.jarFile = jar;

    char** vmArgs = nullptr;
    char** progArgs = nullptr;
    getVMCommand(command, vm, ee, inProcess ? MODE_IN_PROCESS : MODE_CHILD_PROCESS, argv.count(), argv.get(), &vmArgs,
                 &progArgs);
    KF_CHECK(vmArgs != nullptr && progArgs != nullptr);
    std::vector<std::string> vmTexts = texts(vmArgs), progTexts = texts(progArgs);

    // The class-path arguments close the VM vector whatever came before.
    KF_CHECK(!vmTexts.empty());
    if (inProcess) KF_CHECK(vmTexts.back() == classPath);
    else KF_CHECK(vmTexts.size() >= 2 && vmTexts.back() == jar && vmTexts[vmTexts.size() - 2] == "-jar");
    KF_CHECK(progTexts.size() >= 4 && progTexts[0] == "-os" && progTexts[2] == "-ws");
    // The user's VM arguments reach the Java side unfiltered, after the VM's path.
    size_t vmAt = 0;
    while (vmAt + 2 < progTexts.size() && !(progTexts[vmAt] == "-vm" && progTexts[vmAt + 2] == "-vmargs")) ++vmAt;
    KF_CHECK(vmAt + 2 < progTexts.size());
    KF_CHECK(progTexts[vmAt + 1] == (inProcess ? lib : java));
    std::vector<std::string> tail(progTexts.begin() + static_cast<long>(vmAt) + 3, progTexts.end());
    // Without user VM arguments the platform's default list is used: empty here.
    std::vector<std::string> source = command.userVMarg ? texts(user.get()) : std::vector<std::string>();
    KF_CHECK(tail.size() >= source.size());
    KF_CHECK(std::equal(source.begin(), source.end(), tail.begin()));

    char** line = buildLaunchCommand(java, vmArgs, progArgs);
    std::vector<std::string> commandTexts = texts(line);
    KF_CHECK(commandTexts == concat(concat({java}, vmTexts), progTexts));

    std::string split = message(nullptr, vmArgs, progArgs);
    KF_CHECK(split == expectedText(concat(vmTexts, progTexts)));
    KF_CHECK(message(line, vmArgs, progArgs) == expectedText(commandTexts));
    KF_CHECK(message(nullptr, nullptr, nullptr).empty());
    KF_CHECK(message(user.get(), nullptr, nullptr) == expectedText(texts(user.get())));

    free(line);
    free(vmArgs);
    free(progArgs);
    command = {};
    vm = {};
    ee = {};
    entry = {};
    identity = {};
    settings = {};
    osArchArg = defaultArch;
    return 0;
}
