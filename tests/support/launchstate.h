// SPDX-License-Identifier: Apache-2.0
// Puts the companion library's launch settings and identity back to their
// start values, gives the cases a fresh launch, and restores environment
// variables, so in-process cases do not see what an earlier case left behind.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lib/launch.h"
#include "lib/plan/args.h"
#include "lib/plan/command.h"
#include "lib/plan/vm.h"
#include "shared/common.h"
#include "lib/plan/runtime.h"
#include "shared/state.h"
#include "testutil.h"

namespace kt {

// The launch the in-process cases work on, as the driver owns one.
inline Launch& launch() {
    static Launch value;
    return value;
}

// Every module's record, whichever modules there are, and a fresh launch.
inline void resetLaunchState() {
    ::resetLaunchState();
    launch() = Launch{};
}

// Restores one environment variable (set or unset) when it goes out of scope.
class EnvGuard {
public:
    explicit EnvGuard(const char* variable) : name_(variable) {
        if (const char* v = getenv(variable)) old_ = v;
    }
    ~EnvGuard() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Goes back to the previous working folder when it goes out of scope.
class CwdGuard {
public:
    CwdGuard() {
        char* here = getcwd(nullptr, 0);
        if (here) old_ = here;
        free(here);
    }
    ~CwdGuard() {
        if (!old_.empty() && chdir(old_.c_str()) != 0) old_.clear();
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::string old_;
};

// Writable argument strings with a null-terminated pointer array over them.
class ArgVector {
public:
    explicit ArgVector(std::vector<std::string> args) : strings_(std::move(args)) {
        for (auto& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;
    char** argv() { return pointers_.data(); }
    int argc() const { return static_cast<int>(strings_.size()); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

inline std::vector<std::string> toStrings(char** v) {
    std::vector<std::string> out;
    for (int i = 0; v && v[i]; ++i) out.emplace_back(v[i]);
    return out;
}

// The canonical form of a path (temporary folders may sit behind a link).
inline std::string realPath(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string out = r ? r : path;
    free(r);
    return out;
}

}  // namespace kt
