// SPDX-License-Identifier: Apache-2.0
// The installation's VM options that a user's choice replaces, group by group.
#include "lib/plan/optionGroups.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "shared/common.h"
#include "shared/messages.h"

namespace {

enum class Group { none, collector, maxHeap, initialHeap };

struct GroupRow {
    const char* text;
    bool whole;     // the option is the whole text; else the text is a prefix before the value
    bool absolute;  // the value is a heap size in bytes (with k, m, g or t)
    Group group;
};

// The collectors by name: a pattern would also take flags such as
// -XX:+UseMaximumCompactionOnSystemGC, which choose no collector.
const GroupRow groupRows[] = {
    {"-XX:+UseSerialGC", true, false, Group::collector},
    {"-XX:+UseParallelGC", true, false, Group::collector},
    {"-XX:+UseParallelOldGC", true, false, Group::collector},
    {"-XX:+UseConcMarkSweepGC", true, false, Group::collector},
    {"-XX:+UseParNewGC", true, false, Group::collector},
    {"-XX:+UseG1GC", true, false, Group::collector},
    {"-XX:+UseZGC", true, false, Group::collector},
    {"-XX:+UseShenandoahGC", true, false, Group::collector},
    {"-XX:+UseEpsilonGC", true, false, Group::collector},
    {"-Xmx", false, true, Group::maxHeap},
    {"-XX:MaxHeapSize=", false, true, Group::maxHeap},
    {"-XX:MaxRAMPercentage=", false, false, Group::maxHeap},
    {"-XX:MaxRAM=", false, false, Group::maxHeap},
    {"-Xms", false, true, Group::initialHeap},
    {"-XX:InitialHeapSize=", false, true, Group::initialHeap},
    {"-XX:InitialRAMPercentage=", false, false, Group::initialHeap},
};

const GroupRow* rowOf(const char* option) {
    for (const GroupRow& row : groupRows) {
        if (row.whole ? strcmp(option, row.text) == 0 : strncmp(option, row.text, strlen(row.text)) == 0)
            return &row;
    }
    return nullptr;
}

Group groupOf(const char* option) {
    const GroupRow* row = rowOf(option);
    return row ? row->group : Group::none;
}

const char* groupWords(Group group) {
    switch (group) {
        case Group::collector: return collectorWords;
        case Group::maxHeap: return maxHeapWords;
        case Group::initialHeap: return initialHeapWords;
        default: return "";
    }
}

// A size as the VM reads it: digits, then at most one of k, m, g, t in either case.
std::optional<uint64_t> parseSize(const char* text) {
    if (!text || *text < '0' || *text > '9') return std::nullopt;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        uint64_t digit = static_cast<uint64_t>(*text - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    int shift = 0;
    switch (*text) {
        case '\0': break;
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        case 't': case 'T': shift = 40; break;
        default: return std::nullopt;
    }
    if (shift && *++text != '\0') return std::nullopt;
    if (shift && value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

// The size an option of an absolute row gives, when it reads as one.
std::optional<uint64_t> absoluteSize(const char* option) {
    const GroupRow* row = rowOf(option);
    if (!row || !row->absolute) return std::nullopt;
    return parseSize(option + strlen(row->text));
}

}  // namespace

GroupedOptions replaceGroupedOptions(char** installation, char** user) {
    // The user's last word in each group, and the last absolute maximum:
    // the VM lets an explicit maximum win over a percentage.
    const char* userChoice[4] = {};
    const char* userAbsoluteMax = nullptr;
    for (int i = 0; user && user[i]; ++i) {
        Group group = groupOf(user[i]);
        if (group == Group::none) continue;
        userChoice[static_cast<int>(group)] = user[i];
        if (group == Group::maxHeap && absoluteSize(user[i])) userAbsoluteMax = user[i];
    }
    const char* userMax = userChoice[static_cast<int>(Group::maxHeap)];
    const bool userInitial = userChoice[static_cast<int>(Group::initialHeap)] != nullptr;

    GroupedOptions out;
    for (int i = 0; installation && installation[i]; ++i) {
        char* option = installation[i];
        Group group = groupOf(option);
        if (const char* by = group == Group::none ? nullptr : userChoice[static_cast<int>(group)]) {
            out.notes.push_back(format(optionReplacedMsg, option, by, groupWords(group)));
            continue;
        }
        // An initial heap chosen for the installation's maximum: above the
        // user's maximum it stops the VM, and under a percentage it raises
        // the maximum past what the user asked for.
        if (group == Group::initialHeap && userMax && !userInitial) {
            if (std::optional<uint64_t> initial = absoluteSize(option)) {
                if (!userAbsoluteMax) {
                    out.notes.push_back(format(initialMayExceedMsg, option, userMax));
                    continue;
                }
                std::optional<uint64_t> limit = absoluteSize(userAbsoluteMax);
                if (limit && *initial > *limit) {
                    out.notes.push_back(format(initialExceedsMsg, option, userAbsoluteMax));
                    continue;
                }
            }
        }
        out.kept.push_back(option);
    }
    return out;
}
