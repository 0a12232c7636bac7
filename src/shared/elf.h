// SPDX-License-Identifier: Apache-2.0
// Bounded reads of an ELF file's headers, so that a program or library can be
// refused before it is run or mapped (a truncated file would crash the loader).
#pragma once

#include <cstddef>
#include <string>

// ELF machine numbers this launcher names in messages.
constexpr int ELF_MACHINE_X86 = 3;
constexpr int ELF_MACHINE_X86_64 = 62;
constexpr int ELF_MACHINE_AARCH64 = 183;

enum class ElfStatus {
    ok,
    unreadable,    // missing, not a regular file, or cannot be opened
    notElf,        // no ELF magic (a script, a text file, ...)
    wrongClass,    // 32-bit
    wrongMachine,  // another processor
    truncated,     // headers or a loadable segment lie past the end of the file
};

struct ElfInfo {
    ElfStatus status = ElfStatus::unreadable;
    int elfClass = 0;  // 1 for 32-bit, 2 for 64-bit; 0 when unknown
    int machine = 0;   // e_machine; 0 when unknown
};

// The machine this deliverable was built for.
int elfHostMachine();
// "x86-64", "AArch64", "32-bit x86", ... or "machine N".
std::string elfMachineName(int machine);

// The first bytes of an ELF header: identification up to the machine field.
constexpr size_t ELF_HEADER_SIZE = 20;
// Fills header with the first ELF_HEADER_SIZE bytes of a regular file; 0 when
// they were all read and start with the ELF magic, else -1.
int readElfHeader(const char* path, unsigned char* header);

// Reads the ELF header and program headers of a regular file (never blocks on
// a FIFO or device) and checks class, machine and that every loadable segment
// lies within the file.
ElfInfo inspectElf(const std::string& path);
