// The writer threads of an untar: the caller learns in its own order which files are in place, and a file that
// fails ends the batch as if the files had gone one after the other: the ones before it stay, it and the ones
// handed over after it are not left, and nothing is left under a passing name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gtlib/engine/file_writers.h"
#include "gtlib/engine/records.h"
#include "tests/gtlib/engine/scratch_dir.h"

namespace gtlib {
namespace {

FileWriters::File Whole(const std::filesystem::path& path, const std::string& text) {
    FileWriters::File f;
    f.path = path.string();
    f.data.assign(text.begin(), text.end());
    f.mode = 0644;
    return f;
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileWritersTest, FilesComeInPlaceInTheCallersOrder) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir / "x");
    std::vector<std::string> written;
    FileWriters w([&](const std::string& path) { written.push_back(path); }, 4, 64);  // a small cap: Add waits
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        const auto path = dir / (i % 2 ? "x" : ".") / ("f" + std::to_string(i));
        ASSERT_EQ(w.Add(Whole(path, std::string(30, static_cast<char>('a' + i % 26)))), 0);
        expected.push_back(path.string());
    }
    ASSERT_EQ(w.Drain(), 0);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(w.undone(), 0u);
    EXPECT_EQ(Names(dir.path()).size(), 41u);  // the 40 files and the folder, no passing name
}

TEST(FileWritersTest, AFailedFileEndsTheBatchAsOneByOneWould) {
    test::ScratchDir dir;
    std::vector<std::string> written;
    FileWriters w([&](const std::string& path) { written.push_back(path); }, 4, 1 << 20);
    ASSERT_EQ(w.Add(Whole(dir / "a", "first")), 0);
    w.Add(Whole(dir / "missing" / "b", "no folder for it"));  // cannot be made
    // The failure may be known already when the next file comes: then that file is not taken.
    const int taken = w.Add(Whole(dir / "c", "after the failure"));
    EXPECT_TRUE(taken == 0 || taken == UGTE_CREATE) << taken;
    EXPECT_EQ(w.Drain(), UGTE_CREATE);
    EXPECT_EQ(written, std::vector<std::string>{(dir / "a").string()});
    EXPECT_EQ(w.undone(), taken == 0 ? 2u : 1u);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace gtlib
