// SPDX-License-Identifier: Apache-2.0
// Bounded reads of an ELF file's headers: class, machine and whether every
// loadable segment lies within the file.
#include "shared/elf.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "shared/common.h"
#include "shared/file.h"

namespace {

// Far more program headers than any real program has; bounds the read.
constexpr unsigned MAX_PROGRAM_HEADERS = 4096;

// Repeats the call because pread may return fewer bytes than asked; done moves the buffer position
// and the file position together. End of file (0) and an error (-1) both give false, and the
// buffer may then be partly filled.
bool readAt(int fd, void* buffer, size_t size, off_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int elfHostMachine() {
#if defined(__aarch64__)
    return ELF_MACHINE_AARCH64;
#else
    return ELF_MACHINE_X86_64;
#endif
}

std::string elfMachineName(int machine) {
    switch (machine) {
        case ELF_MACHINE_X86_64: return "x86-64";
        case ELF_MACHINE_AARCH64: return "AArch64";
        case ELF_MACHINE_X86: return "32-bit x86";
        case 40: return "ARM";
        case 8: return "MIPS";
        case 20: return "PowerPC";
        case 21: return "PowerPC 64";
        case 22: return "S/390";
        case 243: return "RISC-V";
        // std::to_string would export a template's static table from the library.
        default: return format("machine %d", machine);
    }
}

int readElfHeader(const char* path, unsigned char* header) {
    if (path == nullptr || header == nullptr) return -1;
    Fd file{openRegular(path)};
    if (file.fd < 0 || !readAt(file.fd, header, ELF_HEADER_SIZE, 0)) return -1;
    return memcmp(header, ELFMAG, SELFMAG) == 0 ? 0 : -1;
}

ElfInfo inspectElf(const std::string& path) {
    ElfInfo info;
    Fd file{openRegular(path)};
    if (file.fd < 0) return info;
    struct stat st;
    if (fstat(file.fd, &st) != 0) return info;
    const auto fileSize = static_cast<unsigned long long>(st.st_size);

    unsigned char ident[EI_NIDENT];
    // EI_NIDENT is 16, so an empty file, or one of up to 15 bytes, is reported as notElf and not
    // as truncated.
    if (fileSize < EI_NIDENT || !readAt(file.fd, ident, EI_NIDENT, 0) || memcmp(ident, ELFMAG, SELFMAG) != 0) {
        info.status = ElfStatus::notElf;
        return info;
    }
    info.elfClass = ident[EI_CLASS];
    // Both header layouts start with the same fields up to e_machine.
    unsigned char machineBytes[2];
    // e_machine is a two-byte field at offset 18, hence the 20 bytes. A file of 16 to 19 bytes
    // with the magic ends here as truncated.
    if (fileSize < 20 || !readAt(file.fd, machineBytes, 2, 18)) {
        info.status = ElfStatus::truncated;
        return info;
    }
    // The bytes are joined in the file's own byte order: 62 is stored as 3E 00 in a little-endian
    // file and as 00 3E in a big-endian one, and both give 62.
    info.machine = ident[EI_DATA] == ELFDATA2MSB ? (machineBytes[0] << 8 | machineBytes[1])
                                                 : (machineBytes[1] << 8 | machineBytes[0]);
    // The class is tested before the machine, so a 32-bit x86 file (machine 3) gives wrongClass.
    // The machine is stored by then, so a caller can still name it.
    if (info.elfClass != ELFCLASS64) {
        info.status = ElfStatus::wrongClass;
        return info;
    }
    if (info.machine != elfHostMachine() || ident[EI_DATA] != ELFDATA2LSB) {
        info.status = ElfStatus::wrongMachine;
        return info;
    }

    Elf64_Ehdr header;
    // The order matters: e_phoff is compared with fileSize before it is subtracted, since the
    // unsigned difference would otherwise wrap to a huge number. The header limit keeps the vector
    // below at 4096 * 56 = 229376 bytes at most.
    if (fileSize < sizeof header || !readAt(file.fd, &header, sizeof header, 0) ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > MAX_PROGRAM_HEADERS ||
        header.e_phoff > fileSize ||
        header.e_phnum * static_cast<unsigned long long>(sizeof(Elf64_Phdr)) > fileSize - header.e_phoff) {
        info.status = ElfStatus::truncated;
        return info;
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!segments.empty() &&
        !readAt(file.fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), static_cast<off_t>(header.e_phoff))) {
        info.status = ElfStatus::truncated;
        return info;
    }
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_LOAD) continue;
        // p_filesz counts, not p_memsz, because memory past p_filesz is zero-filled and takes no
        // bytes from the file. With a file of 1000 bytes, offset 800 and p_filesz 300, 300 > 200
        // makes it truncated.
        if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset) {
            info.status = ElfStatus::truncated;
            return info;
        }
    }
    info.status = ElfStatus::ok;
    return info;
}
