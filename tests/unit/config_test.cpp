// SPDX-License-Identifier: Apache-2.0
// Configuration-line reader: which lines become arguments, and the failure results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shared/config.h"
#include "testutil.h"

namespace {

using Lines = std::vector<std::string>;

// Writes the content to a new file and reads it back into a vector that already holds "stale". No
// expected list contains that word, so each comparison made through this helper also shows that a
// successful read replaces the old elements instead of adding to them.
Lines readContent(const std::string& content) {
    kt::TempDir dir;
    std::string file = dir / "app.ini";
    kt::writeFile(file, content);
    Lines args{"stale"};
    EXPECT_EQ(readConfigFile(file, args), 0);
    return args;
}

struct LineCase {
    const char* what;
    // A std::string and not a char pointer, because one case holds NUL bytes. That case gives its
    // length, 12, by hand: "ab", NUL, "cd" and the newline make 6 bytes, NUL, "x" and newline 3
    // more, "-y" and newline the last 3. Its second line has no text before the NUL and is dropped
    // like a blank one.
    std::string content;
    Lines expected;
};

TEST(ConfigFile, KeptLines) {
    const std::vector<LineCase> cases = {
        {"leading blanks stay, trailing blank tab and CR go", "  -Xmx1g \t\r\n", {"  -Xmx1g"}},
        {"comment only in column one", "#c\n #kept\n-Dname=#1\n", {" #kept", "-Dname=#1"}},
        {"CRLF equals LF", "-a\r\n-b\r\n\r\n-c\r\n", {"-a", "-b", "-c"}},
        {"blank-only lines dropped", "\n \t \n\r\n-x\n\n", {"-x"}},
        {"last line without newline", "-a\n-b", {"-a", "-b"}},
        {"inner blanks kept", "-Dx=a b\t c\n", {"-Dx=a b\t c"}},
        {"trailing CR then blank", "-a\r \n", {"-a"}},
        {"empty file", "", {}},
        // Consumers see C strings, so text after a NUL is not part of the argument.
        {"NUL ends the line's text", std::string("ab\0cd\n\0x\n-y\n", 12), {"ab", "-y"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readContent(c.content), c.expected) << c.what;
    }
}

TEST(ConfigFile, LongLinesAndManyLines) {
    std::string longLine(5000, 'x');
    longLine[0] = '-';
    EXPECT_EQ(readContent(longLine + "\n-next\n"), (Lines{longLine, "-next"}));

    // One line of 1 MiB with no newline at all, so the end of the file has to close it.
    std::string huge(1 << 20, 'y');
    EXPECT_EQ(readContent(huge), Lines{huge});

    std::string many;
    Lines expected;
    // Input and expectation grow in the same loop, so they cannot drift apart, and the comparison
    // covers the order as well as the number of lines.
    for (int i = 0; i < 1000; ++i) {
        expected.push_back("-arg" + std::to_string(i));
        many += expected.back() + "\n";
    }
    EXPECT_EQ(readContent(many), expected);
}

TEST(ConfigFile, BinaryContentDoesNotBreakTheReader) {
    std::string bytes;
    // 131 is odd, so 256 steps in a row give each byte value once. The 4096 bytes hold each value
    // 16 times, among them newline, NUL, CR and '#', in the same order on each run.
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) % 256));
    Lines args = readContent(bytes);
    // The exact lines are not spelled out here. What is checked holds for any argument the reader
    // keeps: it has text, no line end or NUL inside, no blank or CR at its end and no comment sign
    // in front.
    for (const auto& a : args) {
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a.find('\n'), std::string::npos);
        EXPECT_EQ(a.find('\0'), std::string::npos);
        EXPECT_NE(a.back(), ' ');
        EXPECT_NE(a.back(), '\r');
        EXPECT_NE(a.front(), '#');
    }
}

TEST(ConfigFile, UnopenableFileLeavesOutputsUntouched) {
    kt::TempDir dir;
    kt::makeDirs(dir / "folder.ini");
    // The folder exists but cannot be read as a file, and it has to give the same -3 as a path
    // that does not exist.
    for (const std::string& path : {dir / "missing.ini", dir / "folder.ini"}) {
        Lines args{"keep"};
        EXPECT_EQ(readConfigFile(path, args), -3) << path;
        EXPECT_EQ(args, Lines{"keep"}) << path;
    }
}

TEST(ConfigFile, IniFileOfProgram) {
    kt::TempDir dir;
    std::string program = dir / "korvane";
    EXPECT_EQ(getIniFile(program, 0), program + ".ini");
    EXPECT_EQ(getIniFile(program, 1), program + ".ini");

    // Written only now, so the two names above were formed without the file being there.
    kt::writeFile(program + ".ini", "-startup\nplugins/s.jar\n");
    Lines args;
    EXPECT_EQ(readIniFile(program.c_str(), args, 0), 0);
    EXPECT_EQ(args, (Lines{"-startup", "plugins/s.jar"}));

    Lines untouched{"keep"};
    // A null program has its own result, -1, apart from the -3 for a program with no configuration
    // file beside it.
    EXPECT_EQ(readIniFile(nullptr, untouched, 0), -1);
    EXPECT_EQ(readIniFile((dir / "other").c_str(), untouched, 0), -3);
    EXPECT_EQ(untouched, Lines{"keep"});
}

TEST(ConfigFile, ArgvViewSharesTheStrings) {
    Lines args{"-a", "-b"};
    // The array holds pointers into the strings of args and a null at the end. It is valid only as
    // long as args and its strings are not changed.
    char** argv = configArgv(args);
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(argv[0], args[0].data());
    EXPECT_EQ(argv[1], args[1].data());
    EXPECT_EQ(argv[2], nullptr);
    // Only the array belongs to the caller; the strings stay with args.
    free(argv);

    Lines none;
    // No arguments still give an array, with just the closing null, and it has to be freed too.
    argv = configArgv(none);
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(argv[0], nullptr);
    free(argv);
}

}  // namespace

// A file is read whole, so one beyond the limit is refused, not read: a real
// one never comes near it, and a hostile one (a sparse 1 GiB file) costs nothing.
TEST(ConfigFile, SizeLimit) {
    kt::TempDir dir;
    struct Case {
        const char* what;
        size_t size;
        bool sparse;  // a hole of that size rather than written bytes
        int result;
    };
    const Case cases[] = {
        {"exactly the limit", MAX_CONFIG_FILE_SIZE, false, 0},
        {"one byte more", MAX_CONFIG_FILE_SIZE + 1, false, CONFIG_TOO_LARGE},
        {"a sparse gigabyte", size_t{1} << 30, true, CONFIG_TOO_LARGE},
    };
    for (const Case& c : cases) {
        const std::string file = dir / "app.ini";
        // The cases share one file name, so each starts without the file of the case before.
        std::remove(file.c_str());
        if (c.sparse) {
            kt::writeFile(file, "");
            // Growing an empty file this way leaves a hole: the size reads as 1 GiB though no data
            // was written.
            ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(c.size)), 0);
        } else {
            // Exactly that many bytes, in lines of 1 MiB.
            std::string content(c.size, 'z');
            // The first newline goes to index 1048576 and the next to 2097153, so 1048576 letters
            // stand before each. That is the first line the accepted case expects below.
            for (size_t at = 1 << 20; at < content.size(); at += (1 << 20) + 1) content[at] = '\n';
            kt::writeFile(file, content);
        }
        Lines args{"keep"};
        EXPECT_EQ(readConfigFile(file, args), c.result) << c.what;
        // A refused file leaves "keep" in place, while an accepted one has replaced it with the
        // file's first line.
        if (c.result != 0) EXPECT_EQ(args, Lines{"keep"}) << c.what;
        else EXPECT_EQ(args.front(), std::string(1 << 20, 'z')) << c.what;
    }
}
