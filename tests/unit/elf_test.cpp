// SPDX-License-Identifier: Apache-2.0
// ELF header checks on written fixtures and on real files of this machine.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "elffixture.h"
#include "shared/elf.h"
#include "testutil.h"

using kt::elf32x86;
using kt::elf64;

TEST(Elf, FixturesGiveTheirStatus) {
    kt::TempDir dir;
    const int host = elfHostMachine();
    // Picks a 64-bit machine that differs from the host, whichever the host is.
    const int other = host == ELF_MACHINE_X86_64 ? ELF_MACHINE_AARCH64 : ELF_MACHINE_X86_64;
    struct Case {
        const char* name;
        std::string content;
        ElfStatus status;
        int machine;
    } cases[] = {
        {"good", elf64(host, 4096, 4096), ElfStatus::ok, host},
        {"cut", elf64(host, 8192, 4096), ElfStatus::truncated, host},
        {"cut-headers", elf64(host, 4096, 4096).substr(0, 70), ElfStatus::truncated, host},
        {"other", elf64(other, 4096, 4096), ElfStatus::wrongMachine, other},
        {"x86", elf32x86(), ElfStatus::wrongClass, ELF_MACHINE_X86},
        {"script", "#!/bin/sh\nexec java \"$@\"\n", ElfStatus::notElf, 0},
        {"empty", "", ElfStatus::notElf, 0},
    };
    for (const Case& c : cases) {
        kt::writeFile(dir / c.name, c.content, 0755);
        ElfInfo info = inspectElf(dir / c.name);
        EXPECT_EQ(info.status, c.status) << c.name;
        EXPECT_EQ(info.machine, c.machine) << c.name;
    }
}

TEST(Elf, OnlyRegularFilesAreRead) {
    kt::TempDir dir;
    // Nobody writes to this pipe, so an ordinary open for reading would block and hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(inspectElf(dir / "fifo").status, ElfStatus::unreadable);
    EXPECT_EQ(inspectElf(dir.path()).status, ElfStatus::unreadable);
    EXPECT_EQ(inspectElf(dir / "missing").status, ElfStatus::unreadable);
    // A device that never ends: reading it whole would not finish.
    EXPECT_EQ(inspectElf("/dev/zero").status, ElfStatus::unreadable);
}

TEST(Elf, RealProgramsAndATruncatedCopy) {
    EXPECT_EQ(inspectElf("/proc/self/exe").status, ElfStatus::ok);
    EXPECT_EQ(inspectElf(KV_LIB).status, ElfStatus::ok);
    // A library cut short inside its code, as a partial download leaves it.
    kt::TempDir dir;
    std::string lib = kt::readFile(KV_LIB);
    // The first 64 KiB keep the header at the front, which still describes the complete library.
    kt::writeFile(dir / "cut.so", lib.substr(0, 64 * 1024));
    EXPECT_EQ(inspectElf(dir / "cut.so").status, ElfStatus::truncated);
    EXPECT_EQ(elfMachineName(ELF_MACHINE_AARCH64), "AArch64");
    EXPECT_EQ(elfMachineName(ELF_MACHINE_X86_64), "x86-64");
}
