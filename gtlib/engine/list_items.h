// What a compression run's item list holds: the items with their stored names, and the include and exclude
// patterns they are selected by. The run's state keeps them; filelist.h builds and selects them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gtlib {

struct GtListItem {
    std::string sourcePath;  // separators "/"
    std::string storedName;  // separators "/"
    std::int64_t time = 0;   // last write, Unix seconds
    std::uint32_t attributes = 0;
    bool memory = false;     // the memory item
};

struct PatternEntry {
    std::string pattern;
    char kind = 'i';  // 'i' include, 'x' exclude
};

struct PatternList {
    std::vector<PatternEntry> entries;
    int includeCount = 0;
};

}  // namespace gtlib
