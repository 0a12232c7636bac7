// SPDX-License-Identifier: Apache-2.0
// The LD_LIBRARY_PATH re-execution for real: a program built on the library's
// objects re-executes itself when the VM library's folders are missing, and
// only then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using Strings = std::vector<std::string>;

std::string probe() { return kt::buildDir() + "/tests/support/kv_reexec"; }

// Given a null buffer, realpath allocates its result, which is freed here. When it fails, the path
// comes back unchanged and free(nullptr) does nothing.
std::string realPath(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string out = r ? r : path;
    free(r);
    return out;
}

struct Case {
    const char* label;
    std::string library;             // {R} is the temporary root
    std::optional<std::string> ee;   // the ee library path, when given
    std::optional<std::string> before;
    Strings report;                  // the report lines, {R} expanded
};

// The search goes on behind the inserted root, so a root that held "{R}" itself would not loop.
// With root "/t", "{R}/p:{R}/q" becomes "/t/p:/t/q".
std::string expand(std::string text, const std::string& root) {
    for (size_t at = text.find("{R}"); at != std::string::npos; at = text.find("{R}", at + root.size()))
        text.replace(at, 3, root);
    return text;
}

TEST(Reexec, LibraryPathTable) {
    const std::string server = "{R}/jdk/jre/lib/amd64/server";
    const std::string lib = server + "/libjvm.so";
    const std::string dirs = server + ":{R}/jdk/jre/lib/amd64";
    const std::string pqr = "{R}/p:{R}/q:{R}/r";
    const std::string rqp = "{R}/r:{R}/q:{R}/p";
    // The second entry first occurs inside the first one, so the prefixed value
    // would never pass the presence test: no re-execution.
    const std::string nested = "{R}/n:{R}/m{R}/n";
    // Each "run" line shows the value one start saw, and "found" gives the library and path at the
    // end. Two "run" lines thus mean one re-execution, a single one means none. The ee entries
    // p:q:r are expected back as r:q:p.
    const Case cases[] = {
        {"unset: prefixed, re-executed once", lib, std::nullopt, std::nullopt,
         {"run (unset)", "run " + dirs, "found " + lib + " " + dirs}},
        {"empty: re-executed once", lib, std::nullopt, "", {"run ", "run " + dirs, "found " + lib + " " + dirs}},
        {"already there in another order", lib, std::nullopt, "/usr/lib:{R}/jdk/jre/lib/amd64:" + server,
         {"run /usr/lib:{R}/jdk/jre/lib/amd64:" + server, "found " + lib + " /usr/lib:{R}/jdk/jre/lib/amd64:" + server}},
        {"old value kept after the prefix", lib, std::nullopt, "/usr/lib",
         {"run /usr/lib", "run " + dirs + ":/usr/lib", "found " + lib + " " + dirs + ":/usr/lib"}},
        {"ee library path reversed", lib, pqr, std::nullopt,
         {"run (unset)", "run " + rqp, "found " + lib + " " + rqp}},
        {"ee entry only inside a longer one", lib, pqr, "/x{R}/r:{R}/p:{R}/q",
         {"run /x{R}/r:{R}/p:{R}/q", "run " + rqp + ":/x{R}/r:{R}/p:{R}/q",
          "found " + lib + " " + rqp + ":/x{R}/r:{R}/p:{R}/q"}},
        {"a value that could never settle", lib, nested, std::nullopt,
         {"run (unset)", "found " + lib + " {R}/m{R}/n:{R}/n"}},
        {"no library: nothing changes", "{R}/none/libjvm.so", std::nullopt, std::nullopt,
         {"run (unset)", "found (null) (unset)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::TempDir tmp;
        // The root goes into the arguments and the expected lines alike; links are resolved first
        // so that a resolved path in the report still compares equal.
        const std::string root = realPath(tmp.path());
        // The file is made at the usual place in every row, also in the last one, whose library
        // path points into a folder that is not created.
        kt::writeFile(expand(lib, root), "not really a library");
        for (const char* d : {"p", "q", "r", "n", "m"}) kt::makeDirs(root + "/" + d);

        const std::string report = root + "/report";
        Strings argv{probe(), report, expand(c.library, root)};
        if (c.ee) argv.push_back(expand(*c.ee, root));
        kt::RunOptions options;
        options.timeoutSeconds = 30;
        // Unset and empty are different inputs here: nullopt takes the variable away, while ""
        // sets it to nothing. The first two rows differ in just this.
        options.env["LD_LIBRARY_PATH"] = c.before ? std::optional(expand(*c.before, root)) : std::nullopt;
        kt::RunResult r = kt::run(argv, options);
        EXPECT_EQ(r.status, 0) << r.err;
        // A program that kept re-executing itself would run into the 30 seconds.
        EXPECT_FALSE(r.timedOut);

        Strings expected;
        for (const auto& line : c.report) expected.push_back(expand(line, root));
        // The complete list is compared, so one start too many fails as surely as a wrong value.
        EXPECT_EQ(kt::readLines(report), expected);
    }
}

}  // namespace
