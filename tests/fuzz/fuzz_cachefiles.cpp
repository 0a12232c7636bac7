// SPDX-License-Identifier: Apache-2.0
// The start-up cache's readers of outside text (a runtime's release file is
// the runtime module's, fuzzed by fuzz_release): the cache's key file, the VM's class-sharing log, and the folder name made
// from an official name. Sections: the text, then an official name.
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "lib/cache/cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);


    if (auto key = KeyFile::parse(text)) {
        KF_CHECK(key->key.hex.size() == 32);
        KF_CHECK(key->key.hex.find_first_not_of("0123456789abcdef") == std::string::npos);
        KF_CHECK(key->archiveMtimeNs >= 0);
        KF_CHECK(key->archiveSum.size() == 32);
        // What was read writes back to a file that reads the same.
        auto reread = KeyFile::parse(key->text());
        KF_CHECK(reread && reread->key == key->key && reread->archiveSize == key->archiveSize &&
                 reread->archiveMtimeNs == key->archiveMtimeNs && reread->archiveSum == key->archiveSum);
    }

    (void)usageReportsFailure(text);

    // The name becomes exactly one harmless path component.
    auto parts = kf::sections(data, size, 2);
    std::string name = parts[1].empty() ? std::string(text) : parts[1][0];
    auto folder = cacheFolder("/c", nullptr, name.c_str());
    KF_CHECK(folder && folder->rfind("/c/korvane/", 0) == 0);
    std::string last = folder->substr(11);
    KF_CHECK(!last.empty() && last.size() <= 100 && last != "." && last != "..");
    KF_CHECK(last.find('/') == std::string::npos && last[0] != '.');
    for (char c : last)
        KF_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                 c == '-');
    return 0;
}
