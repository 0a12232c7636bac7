// ELF header checks on written fixtures and on real files of this machine.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "korvaneElf.h"
#include "testutil.h"

namespace {

// A minimal 64-bit little-endian ELF file with one loadable segment.
std::string elf64(int machine, unsigned long long segmentSize, size_t fileSize) {
    Elf64_Ehdr header{};
    memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = static_cast<Elf64_Half>(machine);
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_offset = 0;
    load.p_filesz = segmentSize;
    std::string out(reinterpret_cast<char*>(&header), sizeof header);
    out.append(reinterpret_cast<char*>(&load), sizeof load);
    out.resize(fileSize, '\0');
    return out;
}

std::string elf32x86() {
    Elf32_Ehdr header{};
    memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_machine = EM_386;
    return std::string(reinterpret_cast<char*>(&header), sizeof header);
}

}  // namespace

TEST(Elf, FixturesGiveTheirStatus) {
    kt::TempDir dir;
    const int host = elfHostMachine();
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
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(inspectElf(dir / "fifo").status, ElfStatus::unreadable);
    EXPECT_EQ(inspectElf(dir.path()).status, ElfStatus::unreadable);
    EXPECT_EQ(inspectElf(dir / "missing").status, ElfStatus::unreadable);
    EXPECT_EQ(inspectElf("/dev/zero").status, ElfStatus::unreadable);
}

TEST(Elf, RealProgramsAndATruncatedCopy) {
    EXPECT_EQ(inspectElf("/proc/self/exe").status, ElfStatus::ok);
    EXPECT_EQ(inspectElf(KV_LIB).status, ElfStatus::ok);
    // A library cut short inside its code, as a partial download leaves it.
    kt::TempDir dir;
    std::string lib = kt::readFile(KV_LIB);
    kt::writeFile(dir / "cut.so", lib.substr(0, 64 * 1024));
    EXPECT_EQ(inspectElf(dir / "cut.so").status, ElfStatus::truncated);
    EXPECT_EQ(elfMachineName(ELF_MACHINE_AARCH64), "AArch64");
    EXPECT_EQ(elfMachineName(ELF_MACHINE_X86_64), "x86-64");
}
