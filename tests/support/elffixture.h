// SPDX-License-Identifier: Apache-2.0
// Small ELF files whose headers a test writes itself: a 64-bit program or
// library of any machine, and a 32-bit x86 one.
#pragma once

#include <elf.h>

#include <cstring>
#include <string>

namespace kt {

// A minimal 64-bit little-endian ELF file with one loadable segment.
inline std::string elf64(int machine, unsigned long long segmentSize = 4096, size_t fileSize = 4096) {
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

inline std::string elf32x86() {
    Elf32_Ehdr header{};
    memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_machine = EM_386;
    return std::string(reinterpret_cast<char*>(&header), sizeof header);
}

}  // namespace kt
