// SPDX-License-Identifier: Apache-2.0
// Release files and program headers with arbitrary contents: a version is only
// ever read from a JAVA_VERSION line and is well formed, the file gives what
// the text gives, and a runtime made of these bytes is accepted or refused
// with a reason, never anything else.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "fuzz_input.h"
#include "lib/plan/runtime.h"

namespace {

bool versionCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '-' || c == '+';
}

void checkVersion(const std::string& text, const std::optional<JavaVersion>& v) {
    if (!v) return;
    KF_CHECK(text.rfind("JAVA_VERSION=", 0) == 0 || text.find("\nJAVA_VERSION=") != std::string::npos);
    KF_CHECK(!v->text.empty() && v->text.size() <= 64);
    KF_CHECK(std::all_of(v->text.begin(), v->text.end(), versionCharacter));
    KF_CHECK(text.find(v->text) != std::string::npos);
    KF_CHECK(v->feature > 0 && v->feature <= 10000);
    KF_CHECK(v->feature == javaFeatureOf(v->text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int feature = javaFeatureOf(text);
    KF_CHECK(feature >= 0 && feature <= 10000);

    const std::optional<JavaVersion> parsed = parseReleaseText(text);
    checkVersion(text, parsed);

    // A runtime whose release file and java are both these bytes.
    static const std::string home = kf::scratchDir() + "/jdk";
    static const bool laidOut = mkdir(home.c_str(), 0700) == 0 && mkdir((home + "/bin").c_str(), 0700) == 0;
    KF_CHECK(laidOut);
    kf::writeWhole(home + "/release", data, size);
    kf::writeWhole(home + "/bin/java", data, size);

    const std::optional<JavaVersion> read = readReleaseVersion(home + "/release");
    KF_CHECK(read.has_value() == parsed.has_value());
    if (read) KF_CHECK(read->text == parsed->text && read->feature == parsed->feature);
    static const std::string realHome = [] {
        char* real = realpath(home.c_str(), nullptr);
        std::string out = real ? real : home;
        free(real);
        return out;
    }();
    KF_CHECK(findRuntimeHome(home + "/bin/java") == realHome);

    for (bool library : {false, true}) {
        RuntimeCheck check = checkRuntime(home + "/bin/java", library);
        KF_CHECK(check.accepted == check.reason.empty());
        KF_CHECK(!check.script || (!library && text.rfind("#!", 0) == 0));
        if (check.runtime.release.version) KF_CHECK(check.runtime.release.version->text == parsed->text);
    }
    return 0;
}
