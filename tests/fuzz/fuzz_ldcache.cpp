// SPDX-License-Identifier: Apache-2.0
// The loader-cache scan on arbitrary cache bytes. The scan is checked against
// a plain offset-by-offset search, and reading the same bytes from a file must
// give the same answer. "@S" in the input stands for this run's scratch
// folder, where a 64-bit, a 32-bit and a non-ELF "libk.so.1" lie, so seeds can
// name libraries that really exist.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "shared/elf.h"
#include "desktop/gtk/gtk.h"
#include "desktop/gtk/record.h"

namespace {

const std::string& longName(size_t length) {
    static std::string names[2] = {std::string(254 - 3, 'l') + ".so", std::string(255 - 3, 'l') + ".so"};
    return names[length == 254 ? 0 : 1];
}

// Sonames the launcher asks about, one placed by the seeds, and two at the
// pattern-length limit (the longer one can never match).
std::vector<std::string> sonames() {
    return {"libk.so.1", "libwebkitgtk-6.0.so.4", "libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.0.so.37",
            "libc.so.6", longName(254), longName(255)};
}

struct Fixture {
    unsigned char self[20];
    Fixture() {
        KF_CHECK(readElfHeader("/proc/self/exe", self) == 0);
        const std::string& dir = kf::scratchDir();
        for (const char* kind : {"elf64", "elf32", "text"}) {
            std::string folder = dir + "/" + kind;
            KF_CHECK(mkdir(folder.c_str(), 0700) == 0);
            unsigned char bytes[64] = {};
            memcpy(bytes, self, sizeof self);
            if (strcmp(kind, "elf32") == 0) bytes[4] = 1;
            if (strcmp(kind, "text") == 0) memcpy(bytes, "not an ELF file at all, just text", 33);
            kf::writeWhole(folder + "/libk.so.1", bytes, sizeof bytes);
        }
    }
};

int model(const std::string& data, const std::string& soname, const unsigned char* self) {
    if (1 + soname.size() > 255) return 0;
    std::string pattern = "/" + soname;
    pattern.push_back('\0');
    for (size_t at = 0; at + pattern.size() <= data.size(); ++at) {
        if (data.compare(at, pattern.size(), pattern) != 0) continue;
        size_t start = at;
        while (start > 0 && data[start - 1] != '\0') --start;
        size_t slash = data.find('/', start);
        std::string path = data.substr(slash, at + pattern.size() - 1 - slash);
        if (isCompatible(path.c_str(), self)) return 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    static const std::vector<std::string> names = sonames();
    if (size < 1) return 0;
    const std::string& soname = names[data[0] % names.size()];
    unsigned char self[20];
    memcpy(self, fixture.self, sizeof self);
    // Another byte order or machine in the running executable matches nothing here.
    if (data[0] & 0x80) self[18] ^= 1;

    std::string cache(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = cache.find("@S"); at != std::string::npos; at = cache.find("@S", at + kf::scratchDir().size()))
        cache.replace(at, 2, kf::scratchDir());
    const auto* bytes = reinterpret_cast<const unsigned char*>(cache.data());
    const long length = static_cast<long>(cache.size());

    int found = scanLdCache(bytes, length, soname.c_str(), self);
    KF_CHECK(found == model(cache, soname, self));

    static const std::string file = kf::scratchDir() + "/ld.so.cache";
    kf::writeWhole(file, bytes, cache.size());
    KF_CHECK(isLibraryInCache(file.c_str(), soname.c_str(), self) == found);
    return 0;
}
