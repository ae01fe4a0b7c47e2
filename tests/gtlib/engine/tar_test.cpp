/*
 * Exercises the tar engine end to end through its free functions: header field formatting and
 * parsing, the TarWriter entry, data and end sequence, in-place and copy-based append and delete,
 * the TarReader header walk with its member index, and UntarItem extraction under prompts, hostile
 * names and links, sparse maps and truncation. Archives come from three sources: WriteArchive,
 * hand-built byte blocks (RawHeader, Member, Pax, Archive), or external tar, bsdtar and python3
 * tarfile runs. They are read back through ExtractAll, which repeats TarReadHeader then UntarItem
 * for each member. Each test works in its own ScratchDir. The writer tests keep the call order
 * TarWriteEntry then TarWriteFileData for each item, then TarWriteEnd once.
 */
#include "gtlib/engine/tar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>

#include "tests/gtlib/engine/inflate_test_util.h"

namespace {

using gtlib_test::Bytes;
using namespace gtlib;
namespace fs = std::filesystem;

// Fixed modification time given to every written or generated member, so extracted times can be
// compared exactly.
constexpr std::int64_t kTime = 1234567890;

// Turns bytes into a std::string so file contents can be compared as readable text.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Sets both access and modification time to t whole seconds; AT_SYMLINK_NOFOLLOW makes it act on a
// link itself rather than on its target.
void SetTime(const fs::path& p, std::int64_t t) {
    const struct timespec ts[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Modification time in whole seconds via lstat, so a link reports its own time; st stays zeroed if
// lstat fails, which yields 0.
std::int64_t MTime(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mtime;
}

// ---- Header fields -------------------------------------------------------------------------------------

TEST(TarHeaderTest, OctalFieldsAreBlankPaddedAndBounded) {
    // width is the field size in bytes; zero asks for a trailing zero byte, which leaves one byte
    // fewer for digits and the closing blank.
    struct Case {
        std::size_t width;
        bool zero;
        std::uint64_t value;
        const char* want;  // nullptr: refused
    };
    // A field holds blank-padded octal digits, then one blank, then the zero byte when asked.
    // Eight bytes with a zero leave 6 digits, so 01000000 (7 digits) is refused. Twelve bytes
    // without one leave 11, so 077777777777 fits and 0100000000000 does not.
    const Case cases[] = {
        {8, true, 0644, "   644 "},   // + zero byte
        {8, true, 0, "     0 "},
        {12, false, 1, "          1 "},
        {12, false, 077777777777ull, "77777777777 "},
        {12, false, 0100000000000ull, nullptr},  // 8^11 does not fit
        {8, true, 01000000, nullptr},
    };
    for (const auto& c : cases) {
        std::uint8_t f[12];
        // Filling with a non-zero byte means a missing terminator or an unwritten byte would show
        // in the comparisons below.
        std::memset(f, 0xAA, sizeof f);
        const bool ok = TarFormatOctal(f, c.width, c.value, c.zero);
        ASSERT_EQ(ok, c.want != nullptr) << c.value;
        if (!ok) continue;
        // Only the text before the optional zero byte is compared with want.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(f), c.width - (c.zero ? 1 : 0)), c.want);
        if (c.zero) {
            EXPECT_EQ(f[c.width - 1], 0);
        }
        // back starts at 1, not 0, so the zero-value cases prove TarParseNumber really stored a
        // result.
        std::uint64_t back = 1;
        // Reading the formatted field back must give the original value, so formatter and parser
        // agree.
        EXPECT_TRUE(TarParseNumber(f, c.width, &back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(TarHeaderTest, NumberReaderAcceptsOtherToolsFormsAndRefusesGarbage) {
    struct Case {
        std::string field;
        bool ok;
        std::uint64_t value;
    };
    // Octal text may be led by zeros or blanks and ended by a blank, a zero byte or the field's
    // end. A first byte with its high bit set switches to base-256, where the marker's low bits
    // join the big-endian value: 0x81 then seven zero bytes gives 1 << 56, and 0xbf then seven
    // 0xff bytes gives 62 one bits. The test expects these to be refused: a stray byte, a digit 8,
    // a sign, a base-256 value with its second-top bit set, or one over 63 bits.
    const std::vector<Case> cases = {
        {std::string("0000644\0", 8), true, 0644},
        {std::string("  644  \0", 8), true, 0644},
        {std::string("00000001750\0", 12), true, 01750},
        {std::string("\0\0\0\0\0\0\0\0", 8), true, 0},
        {std::string("12x45   ", 8), false, 0},
        {std::string("0000008\0", 8), false, 0},
        {std::string("-1      ", 8), false, 0},
        {std::string("\x80\0\0\0\0\0\0\0\0\0\x01\x02", 12), true, 0x102},  // base-256
        {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), false, 0},
        // A zero byte before the digits ends the field: empty, as GNU tar, bsdtar and Python read it.
        {std::string("\0\0\0\0\0\0\0" "0016\0", 12), true, 0},
        {std::string("\0" "0000644", 8), true, 0},
        {std::string("     0016\0  ", 12), true, 016},
        {std::string("\t 17 \0\0\0\0", 8), true, 017},
        {std::string("0016\0junk!!!", 12), true, 016},   // nothing after the end is looked at
        {std::string("0016 x      ", 12), true, 016},
        {std::string("            ", 12), true, 0},      // blanks only: empty
        {std::string("777777777777", 12), true, 0777777777777ull},  // digits to the field's end
        {std::string("0016\x01       ", 12), false, 0},
        {std::string("\x81\0\0\0\0\0\0\0", 8), true, std::uint64_t{1} << 56},  // the marker byte's bits count
        {std::string("\xbf\xff\xff\xff\xff\xff\xff\xff", 8), true, (std::uint64_t{1} << 62) - 1},
        {std::string("\x80\x01\0\0\0\0\0\0\0\0\0\0", 12), false, 0},  // past 63 bits
        {std::string("\xc0\0\0\0\0\0\0\x01", 8), false, 0},               // negative
    };
    for (const auto& c : cases) {
        // v starts at 99 so an accepted empty field must visibly write 0.
        std::uint64_t v = 99;
        EXPECT_EQ(TarParseNumber(reinterpret_cast<const std::uint8_t*>(c.field.data()), c.field.size(), &v), c.ok)
            << c.field;
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// The file's own permission bits are stored, less the write bits of a read-only item; a memory item has
// no file and is stored as a plain file.
TEST(TarHeaderTest, ModeIsTheFilesOwnLessWriteWhenReadOnly) {
    // file_mode is a full st_mode value, file-type bits included; stored is the permission field
    // the header should carry.
    struct Case {
        unsigned file_mode;
        std::uint32_t attributes;
        bool memory;
        unsigned stored;
    } const cases[] = {
        {0100600, 0, false, 0600},  // private stays private
        {0100755, 0, false, 0755},  // a program keeps its execute bits
        {0100644, ATTR_READONLY, false, 0444},
        {0100775, ATTR_READONLY, false, 0555},
        {0104755, 0, false, 0755},  // set-id bits are not stored
        {0, 0, true, 0666},
        {0, ATTR_READONLY, true, 0444},
    };
    // Set-id bits are dropped and a read-only item loses every write bit, so 0775 read-only stores
    // 0555; a memory item starts from 0666.
    for (const auto& c : cases)
        EXPECT_EQ(TarModeFor(c.file_mode, c.attributes, c.memory), c.stored) << std::oct << c.file_mode;
}

// One member for WriteArchive: its stored name, its contents and the mode its temporary source
// file is given.
struct Item {
    std::string stored;
    Bytes data;
    unsigned mode = 0644;  // the source file's permission bits
};

// Writes items from files in `src` into `archive` with the writer; returns the first error.
int WriteArchive(const fs::path& archive, const fs::path& src, const std::vector<Item>& items,
                 bool lf_to_crlf = false, bool append = false) {
    // Without append the file is truncated to start fresh; with append the old content stays for
    // TarTruncateForAppend to cut.
    const int fd = ::open(archive.c_str(), O_RDWR | O_CREAT | (append ? 0 : O_TRUNC), 0666);
    if (append) {
        // Expected to cut the archive back to where its end blocks start, so new members follow
        // the old ones; an error here returns before anything is written.
        const int r = TarTruncateForAppend(fd);
        if (r != GTE_OK) return r;
    }
    TarWriter w;
    w.fd = fd;
    w.lfToCrlf = lf_to_crlf;
    int result = GTE_OK;
    std::vector<TarWriteItem> wi(items.size());
    for (std::size_t i = 0; i < items.size() && result == GTE_OK; ++i) {
        // Each item's contents go to src/item<i>, so a later call with the same src overwrites
        // earlier source files; only the stored name identifies the member.
        const fs::path file = src / ("item" + std::to_string(i));
        gtlib_test::WriteFile(file, items[i].data);
        ::chmod(file.c_str(), items[i].mode);
        wi[i].sourcePath = file.string();
        wi[i].storedName = items[i].stored;
        wi[i].mtime = kTime;
        // A member takes two calls, header then data, and the loop stops at the first failure so
        // that code is what returns.
        result = TarWriteEntry(w, wi[i]);
        if (result == GTE_OK) result = TarWriteFileData(w);
    }
    // The end blocks are written only after every member succeeded.
    if (result == GTE_OK) result = TarWriteEnd(w);
    ::close(fd);
    return result;
}

// Everything one walk produced: the name of each member reached, UntarItem's result for it in the
// same order, the log lines, and the code that ended the walk.
struct Extracted {
    std::vector<std::string> names;
    std::vector<int> results;
    std::vector<std::string> log;
    // Stays kTarEnd only if the loop never ran; otherwise it holds the last TarReadHeader result.
    int walk = kTarEnd;
};

// Walks the archive and extracts every member into dest, as the decompression engine does.
Extracted ExtractAll(const fs::path& archive, const fs::path& dest, const std::function<void(UntarContext&)>& tune = {}) {
    Extracted out;
    const int fd = ::open(archive.c_str(), O_RDONLY);
    TarReader r;
    r.fd = fd;
    r.archiveName = archive.string();
    // Shared by every UntarItem call of this walk through ctx.extracted, so it lives as long as
    // the whole walk.
    std::map<std::string, TarDataSpan> extracted;
    UntarContext ctx;
    ctx.archiveFd = fd;
    ctx.archivePath = archive.string();
    ctx.destination = dest.string();
    ctx.extracted = &extracted;
    // Overwriting without asking is the default here; tests that need prompts turn it off in tune.
    ctx.overwrite = true;
    // Each event becomes "path [Tag]"; tags is indexed by the event's integer value, so its order
    // must follow TarEvent's.
    ctx.log = [&](TarEvent e, const std::string& p, const char*) {
        static const char* tags[] = {"Tested", "Memory", "Memory to Memory", "Overwritten", "Extracted", "Skipped"};
        out.log.push_back(p + " [" + tags[static_cast<int>(e)] + "]");
    };
    // tune runs after the defaults so it can replace any of them, log included.
    if (tune) tune(ctx);
    bool first = true;
    for (;;) {
        TarHeaderRead m;
        // kTarCountAll with index 0 reads the next header each time; first is true only on the
        // first call.
        out.walk = TarReadHeader(r, kTarCountAll, 0, &m, first, false);
        first = false;
        // Any result other than kTarFound ends the walk and stays in walk: kTarEnd for a clean
        // end, an error code otherwise.
        if (out.walk != kTarFound) break;
        out.names.push_back(m.name);
        out.results.push_back(UntarItem(ctx, m, m.name));
        // A result other than success or skip stops the run, so later members are never read and
        // walk stays kTarFound.
        if (out.results.back() != UGTE_OK && out.results.back() != UGTE_SKIP) break;
    }
    ::close(fd);
    return out;
}

TEST(TarWriterTest, SizesAndPadding) {
    gtlib_test::ScratchDir dir;
    struct Case {
        std::size_t size;
        std::uintmax_t file_size;
    };
    // After the last member come two zero blocks.
    for (const auto& c : {Case{1, 2048}, Case{512, 2048}, Case{513, 2560}, Case{0, 1536}}) {
        ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"f", Bytes(c.size, 'x')}}), GTE_OK);
        EXPECT_EQ(fs::file_size(dir / "a.tar"), c.file_size) << c.size;
        const Bytes t = gtlib_test::ReadFile(dir / "a.tar");
        // Every byte after the data, padding and end blocks alike, must be zero.
        EXPECT_TRUE(std::all_of(t.begin() + 512 + static_cast<long>(c.size), t.end(), [](auto b) { return b == 0; }));
    }
    // The header as written, byte for byte in its fixed fields.
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"f", Bytes{}, 0640}}), GTE_OK);
    const Bytes t = gtlib_test::ReadFile(dir / "a.tar");
    // The mode field at ustar offset 100: 640 blank-padded to six places, a blank, then a zero
    // byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data()) + 100, 8), std::string("   640 \0", 8));
    // The size field at 124 uses all 12 bytes with no zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data()) + 124, 12), "          0 ");
    // The magic at 257 is the GNU form, with blanks where POSIX puts a version.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data()) + 257, 8), std::string("ustar  \0", 8));
    // Type flag at 156, where '0' marks a regular file.
    EXPECT_EQ(t[156], '0');
}

// With LF to CR LF the header carries the converted size, so the archive stays readable.
TEST(TarWriterTest, LfToCrlfMeasuresTheConvertedSize) {
    gtlib_test::ScratchDir dir;
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"t.txt", Bytes{'a', '\n', 'b', '\n'}}, {"u", Bytes{'z'}}}, true),
              GTE_OK);
    // Reading back proves the header size matches the converted data: a wrong size would misplace
    // the second header and u would not come out.
    const Extracted e = ExtractAll(dir / "a.tar", dir / "out");
    EXPECT_EQ(e.walk, kTarEnd);
    // Each of the two LF bytes becomes CR LF, so the 4 source bytes are stored as 6.
    EXPECT_EQ(Str(gtlib_test::ReadFile(dir / "out/t.txt")), "a\r\nb\r\n");
    EXPECT_EQ(Str(gtlib_test::ReadFile(dir / "out/u")), "z");
}

// A source that shrinks between the header and its data: the member keeps the size in its header, filled
// with zero bytes, the problem is reported, and the archive stays readable.
TEST(TarWriterTest, ShrinkingSourceIsFilledAndReported) {
    gtlib_test::ScratchDir dir;
    gtlib_test::WriteFile(dir / "src", Bytes(3000, 's'));
    const int fd = ::open((dir / "a.tar").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    TarWriter w;
    w.fd = fd;
    int warned = 0;
    // warning receives the writer's non-fatal problems; the last code seen is kept.
    w.warning = [&](const TarWriteItem&, int code) { warned = code; };
    TarWriteItem item;
    item.sourcePath = (dir / "src");
    item.storedName = "src";
    ASSERT_EQ(TarWriteEntry(w, item), GTE_OK);
    // Shrinks the source after its header has already recorded 3000 bytes.
    fs::resize_file(dir / "src", 1000);
    // Still success: the shortfall goes to warning rather than to the return code.
    EXPECT_EQ(TarWriteFileData(w), GTE_OK);
    // A second member shows the next header lands where the recorded size puts it.
    gtlib_test::WriteFile(dir / "b", Bytes(10, 'b'));
    TarWriteItem next;
    next.sourcePath = (dir / "b");
    next.storedName = "b";
    ASSERT_EQ(TarWriteEntry(w, next), GTE_OK);
    ASSERT_EQ(TarWriteFileData(w), GTE_OK);
    ASSERT_EQ(TarWriteEnd(w), GTE_OK);
    ::close(fd);
    EXPECT_EQ(warned, GTE_READ);
    const Extracted e = ExtractAll(dir / "a.tar", dir / "out");
    EXPECT_EQ(e.names, (std::vector<std::string>{"src", "b"}));
    // 1000 real bytes, then 2000 zero bytes to make up the header's 3000.
    Bytes want(1000, 's');
    want.resize(3000, 0);
    EXPECT_EQ(gtlib_test::ReadFile(dir / "out/src"), want);
}

// Appending keeps the old members; the copy-and-append and the grow-in-place paths give the same bytes.
TEST(TarWriterTest, AppendKeepsMembers) {
    gtlib_test::ScratchDir dir;
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"one", Bytes(700, '1')}}), GTE_OK);
    // b.tar keeps the one-member archive for the second route.
    fs::copy_file(dir / "a.tar", dir / "b.tar");
    // Appending in place: reopened without truncation, cut, then two and the end blocks written
    // after one.
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"two", Bytes(10, '2')}}, false, true), GTE_OK);
    // The other path: a new temporary archive with the new members, appended to the cut old one.
    ASSERT_EQ(WriteArchive(dir / "tmp.tar", dir.path(), {{"two", Bytes(10, '2')}}), GTE_OK);
    {
        // The cut copy is extended by the whole temporary archive, end blocks included, so both
        // routes must produce identical bytes.
        const int fd = ::open((dir / "b.tar").c_str(), O_RDWR);
        ASSERT_EQ(TarTruncateForAppend(fd), GTE_OK);
        const Bytes add = gtlib_test::ReadFile(dir / "tmp.tar");
        ASSERT_EQ(::write(fd, add.data(), add.size()), static_cast<ssize_t>(add.size()));
        ::close(fd);
    }
    EXPECT_EQ(gtlib_test::ReadFile(dir / "a.tar"), gtlib_test::ReadFile(dir / "b.tar"));
    const Extracted e = ExtractAll(dir / "a.tar", dir / "out");
    EXPECT_EQ(e.names, (std::vector<std::string>{"one", "two"}));
}

// The archive-level steps: build, add with and without growing in place, delete on a copy or in place.
TEST(TarWriterTest, BuildAddAndDeleteOnTheArchive) {
    gtlib_test::ScratchDir dir;
    // Makes one source file of n bytes, filled with the name's first letter, and returns it as a
    // single-item list with the fixed time.
    auto items = [&](const std::string& name, std::size_t n) {
        gtlib_test::WriteFile(dir / ("src_" + name), Bytes(n, static_cast<std::uint8_t>(name[0])));
        TarWriteItem it;
        it.sourcePath = (dir / ("src_" + name)).string();
        it.storedName = name;
        it.mtime = kTime;
        return std::vector<TarWriteItem>{it};
    };
    const std::string a = (dir / "a.tar"), b = (dir / "b.tar"), tmp = (dir / "tmp");
    TarWriter w;
    // Growing off: the result goes to tmp, not to a, and the caller moves it into place.
    ASSERT_EQ(TarBuildArchive(a, tmp, items("one", 700), false, w), GTE_OK);
    fs::rename(tmp, a);  // the engine puts the temporary file in place
    fs::copy_file(a, b);
    // The same add goes to a through a copy and to b with growing in place; the two must then
    // match byte for byte.
    ASSERT_EQ(TarBuildArchive(a, tmp, items("two", 10), false, w), GTE_OK);
    fs::rename(tmp, a);
    ASSERT_EQ(TarBuildArchive(b, tmp, items("two", 10), true, w), GTE_OK);
    // Growing in place leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(gtlib_test::ReadFile(a), gtlib_test::ReadFile(b));
    EXPECT_EQ(ExtractAll(a, dir / "o1").names, (std::vector<std::string>{"one", "two"}));
    // Growing a missing archive creates it.
    ASSERT_EQ(TarBuildArchive((dir / "new.tar"), tmp, items("n", 1), true, w), GTE_OK);
    // One header, one data block for 1 byte and two end blocks: 4 × 512.
    EXPECT_EQ(fs::file_size(dir / "new.tar"), 2048u);
    // A failing item is reported with the temporary file's name.
    auto missing = items("m", 1);
    // Points the source at a path that does not exist, so opening it fails.
    missing[0].sourcePath = (dir / "nothing");
    std::string reported;
    // The reporter gets the error code and the temporary file's name, and the same code is
    // returned.
    EXPECT_EQ(TarBuildArchive(a, tmp, missing, false, w, [&](int code, const std::string& t) {
                  reported = std::to_string(code) + " " + t;
              }),
              GTE_OPEN);
    EXPECT_EQ(reported, std::to_string(GTE_OPEN) + " " + tmp);
    // Deleting on a copy leaves the archive alone until it is replaced; in place changes it.
    const Bytes before = gtlib_test::ReadFile(a);
    // Index 0 is one, so tmp should hold only two.
    ASSERT_EQ(TarDeleteFromArchive(a, tmp, nullptr, 0, false, {}), GTE_OK);
    EXPECT_EQ(gtlib_test::ReadFile(a), before);
    EXPECT_EQ(ExtractAll(tmp, dir / "o2").names, std::vector<std::string>{"two"});
    // In place, index 1 removes two from a itself.
    ASSERT_EQ(TarDeleteFromArchive(a, tmp, nullptr, 1, true, {}), GTE_OK);
    EXPECT_EQ(ExtractAll(a, dir / "o3").names, std::vector<std::string>{"one"});
    // With one member left, index 5 is past the end.
    EXPECT_EQ(TarDeleteFromArchive(a, tmp, nullptr, 5, true, {}), GTE_INDEX);
}

// Cutting a damaged archive for appending refuses and never grows the file.
TEST(TarWriterTest, TruncateForAppendRefusesCutArchives) {
    gtlib_test::ScratchDir dir;
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"one", Bytes(2000, '1')}}), GTE_OK);
    // Keeps the first header and 512 of the 2000 data bytes, so the member's data run past the
    // file's end.
    fs::resize_file(dir / "a.tar", 1024);
    const int fd = ::open((dir / "a.tar").c_str(), O_RDWR);
    // The cut member counts as a structure error rather than as the archive's end.
    EXPECT_EQ(TarTruncateForAppend(fd), kTarBadHeader);
    ::close(fd);
    EXPECT_EQ(fs::file_size(dir / "a.tar"), 1024u);
}

TEST(TarDeleteTest, RemovesByListAndByIndex) {
    gtlib_test::ScratchDir dir;
    // Block layout: a.txt takes 1024 bytes, b.dat 1536, c.txt 1024, then 1024 of end blocks.
    const std::vector<Item> items = {{"a.txt", Bytes(100, 'a')}, {"b.dat", Bytes(1000, 'b')}, {"c.txt", Bytes(5, 'c')}};
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), items), GTE_OK);
    // By list.
    std::vector<std::string> deleted;
    {
        const int fd = ::open((dir / "a.tar").c_str(), O_RDWR);
        // Accepts names ending in .txt; names of four characters or fewer never match.
        const std::function<bool(const std::string&)> txt = [](const std::string& n) {
            return n.size() > 4 && n.substr(n.size() - 4) == ".txt";
        };
        // Index -1 with a name filter deletes every member the filter accepts; the callback hears
        // each deleted name in archive order.
        EXPECT_EQ(TarDeleteMembers(fd, &txt, -1, [&](const std::string& n) { deleted.push_back(n + " [Deleted]"); }),
                  GTE_OK);
        ::close(fd);
    }
    EXPECT_EQ(deleted, (std::vector<std::string>{"a.txt [Deleted]", "c.txt [Deleted]"}));
    EXPECT_EQ(ExtractAll(dir / "a.tar", dir / "o1").names, std::vector<std::string>{"b.dat"});
    // By index: beyond the last member, then the only one, which leaves the end blocks alone.
    const int fd = ::open((dir / "a.tar").c_str(), O_RDWR);
    // Only b.dat remains, so index 1 is past it.
    EXPECT_EQ(TarDeleteMembers(fd, nullptr, 1, {}), GTE_INDEX);
    // -1 with no filter selects nothing and is refused as an index error.
    EXPECT_EQ(TarDeleteMembers(fd, nullptr, -1, {}), GTE_INDEX);
    EXPECT_EQ(TarDeleteMembers(fd, nullptr, 0, {}), GTE_OK);
    ::close(fd);
    // Deleting the last member leaves exactly the two zero end blocks, so the file was shortened,
    // not just blanked.
    EXPECT_EQ(gtlib_test::ReadFile(dir / "a.tar"), Bytes(1024, 0));
}

// A GNU long-name member goes with the member it names.
TEST(TarDeleteTest, LongNameHeaderIsRemovedWithItsMember) {
    gtlib_test::ScratchDir dir;
    fs::create_directories(dir / "src");
    // 154 characters exceed the 100-byte name field, so GNU format writes a separate long-name
    // header before the member.
    const std::string longname = std::string(150, 'L') + ".txt";
    gtlib_test::WriteFile(dir / "src" / longname, std::string("long"));
    gtlib_test::WriteFile(dir / "src/short", std::string("short"));
    ASSERT_TRUE(gtlib_test::Run({"tar", "--format=gnu", "-cf", (dir / "g.tar"), "-C", (dir / "src"),
                                 longname, "short"}));
    const int fd = ::open((dir / "g.tar").c_str(), O_RDWR);
    // Index 0 counts the long-named member, not its extra header, and both must go.
    EXPECT_EQ(TarDeleteMembers(fd, nullptr, 0, {}), GTE_OK);
    ::close(fd);
    ASSERT_TRUE(gtlib_test::Run({"tar", "-tf", (dir / "g.tar")}, (dir / "list")));
    // GNU tar itself confirms that only the second member remains.
    EXPECT_EQ(Str(gtlib_test::ReadFile(dir / "list")), "short\n");
}

// ---- Reader --------------------------------------------------------------------------------------------

TEST(TarReaderTest, AlteredChecksumIsAStructureError) {
    gtlib_test::ScratchDir dir;
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"a", Bytes(10, 'a')}, {"b", Bytes(10, 'b')}}), GTE_OK);
    // The second header starts at 1024, after the first header and one data block for 10 bytes;
    // 150 lies inside the checksum field that starts at 148.
    Bytes t = gtlib_test::ReadFile(dir / "a.tar");
    t[1024 + 150] ^= 1;  // checksum digits of the second header
    gtlib_test::WriteFile(dir / "a.tar", t);
    const int fd = ::open((dir / "a.tar").c_str(), O_RDONLY);
    TarReader r;
    r.fd = fd;
    TarHeaderRead m;
    EXPECT_EQ(TarReadHeader(r, kTarCountAll, 0, &m, true, false), kTarFound);
    EXPECT_EQ(m.name, "a");
    // A checksum mismatch is a structure error, and the name output is cleared instead of keeping
    // a.
    EXPECT_EQ(TarReadHeader(r, kTarCountAll, 1, &m, true, false), kTarBadHeader);
    EXPECT_EQ(m.name, "");
    ::close(fd);
}

TEST(TarReaderTest, SelectionModesAndRestorePosition) {
    gtlib_test::ScratchDir dir;
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(),
                           {{"x.txt", Bytes(1, 'x')}, {"y.dat", Bytes(1, 'y')}, {"z.txt", Bytes(1, 'z')}}),
              GTE_OK);
    const int fd = ::open((dir / "a.tar").c_str(), O_RDONLY);
    TarReader r;
    r.fd = fd;
    // Only .txt names match, so under kTarCountMatching index 1 is z.txt, the second match.
    r.matches = [](const std::string& n) { return n.find(".txt") != std::string::npos; };
    r.ignoreLongNames = true;
    r.isLongName = [](const std::string& n) { return n[0] == 'y'; };
    TarHeaderRead m;
    EXPECT_EQ(TarReadHeader(r, kTarCountMatching, 1, &m, true, false), kTarFound);
    EXPECT_EQ(m.name, "z.txt");
    // Under kTarCountNamed, y.dat, which isLongName flags, is passed over, so index 1 again lands
    // on z.txt; the last argument asks for the file position to be put back.
    EXPECT_EQ(TarReadHeader(r, kTarCountNamed, 1, &m, true, true), kTarFound);
    EXPECT_EQ(m.name, "z.txt");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3 * 1024);  // restored to where the previous walk left it
    // Only two names match, so index 2 runs into the end block and reports kTarEnd.
    EXPECT_EQ(TarReadHeader(r, kTarCountMatching, 2, &m, true, false), kTarEnd);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3 * 1024);  // at the end block
    // A poll that always answers true cancels before any header is returned.
    r.cancelPoll = [] { return true; };
    EXPECT_EQ(TarReadHeader(r, kTarCountAll, 0, &m, true, false), kTarCancelled);
    ::close(fd);
}

// The index is used while the archive is unchanged and dropped when it was changed in place, even with the
// old time put back.
TEST(TarReaderTest, IndexIsCheckedAgainstTheArchive) {
    gtlib_test::ScratchDir dir;
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"a", Bytes(10, 'a')}, {"b", Bytes(10, 'b')}}), GTE_OK);
    // Fixes the archive's time so the later reset leaves the time unable to reveal the change.
    SetTime(dir / "a.tar", kTime);
    TarMemberIndex index;
    int fd = ::open((dir / "a.tar").c_str(), O_RDONLY);
    TarReader r;
    r.fd = fd;
    r.archiveName = (dir / "a.tar");
    // TarBuildIndex fills the index attached here, and the reader keeps the same one after the
    // archive changes.
    r.index = &index;
    long count = 0;
    std::vector<std::string> seen;
    // The callback sees each member with its position; returning false lets the walk go on, true
    // aborts it.
    ASSERT_EQ(TarBuildIndex(r, kTarCountAll, &count,
                            [&](long i, const TarHeaderRead& m) {
                                seen.push_back(std::to_string(i) + m.name);
                                return false;
                            }),
              kTarFound);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"0a", "1b"}));
    TarHeaderRead m;
    // With first false, lookups by index 1 and 2 give b and then the end.
    EXPECT_EQ(TarReadHeader(r, kTarCountAll, 1, &m, false, false), kTarFound);
    EXPECT_EQ(m.name, "b");
    EXPECT_EQ(TarReadHeader(r, kTarCountAll, 2, &m, false, false), kTarEnd);
    ::close(fd);
    // Append a member in place, then put the old time back.
    ASSERT_EQ(WriteArchive(dir / "a.tar", dir.path(), {{"c", Bytes(10, 'c')}}, false, true), GTE_OK);
    SetTime(dir / "a.tar", kTime);
    fd = ::open((dir / "a.tar").c_str(), O_RDONLY);
    r.fd = fd;
    // Appending changed the archive even though its time matches, so the index no longer counts as
    // current.
    EXPECT_FALSE(TarIndexCurrent(index, r.archiveName, fd));
    // With first true the walk starts over and finds the appended c at index 2.
    EXPECT_EQ(TarReadHeader(r, kTarCountAll, 2, &m, true, false), kTarFound);
    EXPECT_EQ(m.name, "c");
    // An abort from the member callback discards the index.
    EXPECT_EQ(TarBuildIndex(r, kTarCountAll, &count, [](long, const TarHeaderRead&) { return true; }), kTarCancelled);
    EXPECT_FALSE(index.valid);
    ::close(fd);
}

// ---- Extraction ----------------------------------------------------------------------------------------

class UntarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name is stored with a backslash and expected to extract as out/sub/f.txt; out/sub is
        // created so a collision can be arranged.
        ASSERT_EQ(WriteArchive(dir_ / "a.tar", dir_.path(), {{"sub\\f.txt", Bytes{'n', 'e', 'w'}}}), GTE_OK);
        fs::create_directories(dir_ / "out/sub");
    }
    gtlib_test::ScratchDir dir_;
};

TEST_F(UntarTest, OverwritePromptAnswers) {
    struct Case {
        int answer;
        int want;
        std::string content;
        std::string log;
    };
    // Cancel aborts with no log line at all, since an empty tag never matches and any log call
    // would fail the check; Rename leaves f.txt alone and extracts to the name renameDialog
    // returns.
    const Case cases[] = {
        {kAnswerYes, UGTE_OK, "new", "[Overwritten]"},
        {kAnswerYesToAll, UGTE_OK, "new", "[Overwritten]"},
        {kAnswerNo, UGTE_SKIP, "old", "[Skipped]"},
        {kAnswerCancel, UGTE_ABORT, "old", ""},
        {kAnswerRename, UGTE_OK, "old", "[Extracted]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case restores the old file and removes the rename target, so cases do not see each
        // other's results.
        gtlib_test::WriteFile(dir_ / "out/sub/f.txt", std::string("old"));
        fs::remove(dir_ / "out/sub/g.txt");
        // Starts true so the check proves the prompt was called, with ro false for a writable
        // file.
        bool asked_ro = true;
        bool overwrite_after = false;
        const Extracted e = ExtractAll(dir_ / "a.tar", dir_ / "out", [&](UntarContext& ctx) {
            ctx.overwrite = false;
            ctx.askOverwrite = [&](const std::string&, bool ro) {
                asked_ro = ro;
                return c.answer;
            };
            ctx.renameDialog = [&](const std::string&) { return (dir_ / "out/sub/g.txt"); };
            ctx.log = [&](TarEvent ev, const std::string& p, const char*) {
                // Records ctx.overwrite at the moment of overwriting, where Yes to all should
                // already have turned it on for the rest of the run.
                if (ev == TarEvent::kOverwritten) overwrite_after = ctx.overwrite;
                static const char* tags[] = {"[Tested]", "[Memory]", "[Memory to Memory]", "[Overwritten]",
                                             "[Extracted]", "[Skipped]"};
                EXPECT_EQ(std::string(tags[static_cast<int>(ev)]), c.log) << p;
            };
        });
        ASSERT_EQ(e.results.size(), 1u);
        EXPECT_EQ(e.results[0], c.want);
        EXPECT_FALSE(asked_ro);
        EXPECT_EQ(Str(gtlib_test::ReadFile(dir_ / "out/sub/f.txt")), c.content);
        if (c.answer == kAnswerRename) {
            EXPECT_EQ(Str(gtlib_test::ReadFile(dir_ / "out/sub/g.txt")), "new");
        }
        if (c.answer == kAnswerYesToAll) {
            EXPECT_TRUE(overwrite_after);
        }
    }
}

TEST_F(UntarTest, QuietSkipsAndReadOnlyIsReported) {
    gtlib_test::WriteFile(dir_ / "out/sub/f.txt", std::string("old"));
    // Owner-read only makes the existing file read-only for the second run.
    fs::permissions(dir_ / "out/sub/f.txt", fs::perms::owner_read);
    Extracted e = ExtractAll(dir_ / "a.tar", dir_ / "out", [](UntarContext& ctx) {
        // allQuiet with overwrite off skips the existing file without asking and logs it as
        // skipped.
        ctx.overwrite = false;
        ctx.allQuiet = true;
    });
    EXPECT_EQ(e.results, std::vector<int>{UGTE_SKIP});
    EXPECT_EQ(e.log, std::vector<std::string>{(dir_ / "out/sub/f.txt").string() + " [Skipped]"});
    bool ro = false;
    e = ExtractAll(dir_ / "a.tar", dir_ / "out", [&](UntarContext& ctx) {
        ctx.overwrite = false;
        // The prompt now reports the file as read-only, and a Yes still replaces it.
        ctx.askOverwrite = [&](const std::string&, bool r) {
            ro = r;
            return kAnswerYes;
        };
    });
    EXPECT_TRUE(ro);
    EXPECT_EQ(e.results, std::vector<int>{UGTE_OK});
    EXPECT_EQ(Str(gtlib_test::ReadFile(dir_ / "out/sub/f.txt")), "new");
}

TEST_F(UntarTest, RefusesToOverwriteTheArchiveItself) {
    // An archive inside the destination holding a member of its own name.
    ASSERT_EQ(WriteArchive(dir_ / "out/self.tar", dir_.path(), {{"self.tar", Bytes(3000, 's')}}), GTE_OK);
    std::string message;
    const Bytes before = gtlib_test::ReadFile(dir_ / "out/self.tar");
    // The member would land on the archive being read; selfOverwrite is told the path and the
    // member is skipped.
    const Extracted e = ExtractAll(dir_ / "out/self.tar", dir_ / "out",
                                   [&](UntarContext& ctx) { ctx.selfOverwrite = [&](const std::string& p) { message = p; }; });
    EXPECT_EQ(e.results, std::vector<int>{UGTE_SKIP});
    EXPECT_EQ(message, (dir_ / "out/self.tar"));
    // The archive's bytes must be untouched.
    EXPECT_EQ(gtlib_test::ReadFile(dir_ / "out/self.tar"), before);
}

TEST_F(UntarTest, TestAndMemoryModesWriteNoFiles) {
    // Test mode reads and logs the member under its would-be path but creates nothing, not even
    // the destination folder.
    Extracted e = ExtractAll(dir_ / "a.tar", dir_ / "t", [](UntarContext& ctx) { ctx.output = OutputKind::kTest; });
    EXPECT_EQ(e.results, std::vector<int>{UGTE_OK});
    EXPECT_EQ(e.log, std::vector<std::string>{(dir_ / "t/sub/f.txt").string() + " [Tested]"});
    EXPECT_FALSE(fs::exists(dir_ / "t"));
    // Zeroed so the byte after the two copied ones can be checked as untouched.
    std::uint8_t block[8] = {};
    e = ExtractAll(dir_ / "a.tar", dir_ / "m", [&](UntarContext& ctx) {
        ctx.output = OutputKind::kMemory;
        ctx.memBlock = block;
        // Two bytes starting at offset 1 of "new" give "ew".
        ctx.memBlockSize = 2;
        ctx.startingOffset = 1;
    });
    EXPECT_EQ(e.results, std::vector<int>{1});  // the wanted amount is complete
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 3), std::string("ew\0", 3));
    EXPECT_FALSE(fs::exists(dir_ / "m"));
}

TEST_F(UntarTest, RenameProcedureAndTimes) {
    const Extracted e = ExtractAll(dir_ / "a.tar", dir_ / "out", [&](UntarContext& ctx) {
        // The callback receives target path, stored name, time and mode by reference and may
        // change any of them before the file is written.
        ctx.rename = [&](std::string& path, const std::string& stored, std::int64_t& mtime, unsigned& mode) {
            EXPECT_EQ(stored, "sub\\f.txt");
            EXPECT_EQ(mtime, kTime);
            EXPECT_EQ(mode, 0644u);
            // The path moves out of sub, the time moves by a minute and the mode becomes
            // read-only; all three must show on disk.
            path = (dir_ / "out/renamed.txt");
            mtime = kTime + 60;
            mode = 0444;
        };
    });
    EXPECT_EQ(e.results, std::vector<int>{UGTE_OK});
    EXPECT_EQ(Str(gtlib_test::ReadFile(dir_ / "out/renamed.txt")), "new");
    EXPECT_EQ(MTime(dir_ / "out/renamed.txt"), kTime + 60);
    EXPECT_EQ(fs::status(dir_ / "out/renamed.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

// ---- Hostile archives ----------------------------------------------------------------------------------

// A raw member header with any name, type, size field and link name.
Bytes RawHeader(const std::string& name, char type, const std::string& size_field = "", std::uint64_t size = 0,
                const std::string& link = "") {
    // Starts from a complete valid header for name x with the given size, then overwrites the
    // fields a case needs.
    Bytes h(512, 0);
    TarBuildHeader(h.data(), "x", size, kTime, 0644);
    // Clears the whole 100-byte name field; a 100-character name then fills it with no zero byte.
    std::fill(h.begin(), h.begin() + 100, 0);
    std::memcpy(h.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    h[156] = static_cast<std::uint8_t>(type);
    // The link name field follows the type flag at 157 and is also 100 bytes.
    std::memcpy(h.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
    // A raw size field replaces the octal one; it is copied as 12 bytes, so it must be at least
    // that long.
    if (!size_field.empty()) std::memcpy(h.data() + 124, size_field.data(), 12);
    // The checksum is rewritten last so every edit above is covered; a case that alters bytes
    // afterwards, as badsum does, gets a mismatch.
    TarFormatOctal(h.data() + 148, 8, TarChecksum(h.data()), true);
    return h;
}

// A header with the data's size, then the data padded to whole blocks: 700 bytes give 512 + 1024 =
// 1536.
Bytes Member(const std::string& name, const std::string& data, char type = '0', const std::string& link = "") {
    Bytes m = RawHeader(name, type, "", data.size(), link);
    m.insert(m.end(), data.begin(), data.end());
    m.resize((m.size() + 511) / 512 * 512, 0);
    return m;
}

// A pax extended header ("x" for the next member, "g" for all that follow) with the records given.
Bytes Pax(std::initializer_list<std::pair<std::string, std::string>> records, char type = 'x') {
    std::string text;
    for (const auto& [key, value] : records) {
        // A record reads "<length> key=value\n", where length counts its own digits, and body is
        // everything but those digits. For path=../escaped, body is 1+4+1+10+1 = 17. A guess of 18
        // has two digits and 2+17 = 19, so the length becomes 19, which holds.
        const std::size_t body = 1 + key.size() + 1 + value.size() + 1;
        std::size_t length = body + 1;
        while (std::to_string(length).size() + body != length) ++length;
        text += std::to_string(length) + " " + key + "=" + value + "\n";
    }
    // The extended header is an ordinary member of type x or g whose data are the records.
    return Member("PaxHeader/x", text, type);
}

Bytes Archive(std::initializer_list<Bytes> members, bool end = true) {
    Bytes a;
    for (const auto& m : members) a.insert(a.end(), m.begin(), m.end());
    // Two zero blocks mark the end unless a case wants an archive without them.
    if (end) a.resize(a.size() + 1024, 0);
    return a;
}

// Every regular file under root, relative, sorted.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // Built with ec, the iterator is the end iterator when root is missing, so the list is empty;
    // directory links are listed, not followed.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        std::string s = it->path().lexically_relative(root).string();
        // Links are marked @ and folders /, so a link cannot pass for the folder or file it points
        // to.
        if (it->is_symlink()) s += "@";
        else if (it->is_directory()) s += "/";
        out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UntarHostileTest, NothingLandsOutsideTheDestination) {
    struct Case {
        const char* name;
        Bytes archive;
        int walk;                       // how the walk ended
        std::vector<int> results;       // per member
        std::vector<std::string> tree;  // what the sandbox holds afterwards (dest/ only)
    };
    // Exactly fills the name field, leaving no terminator.
    const std::string name100(100, 'n');
    // A base-256 size far beyond what the archive holds.
    Bytes huge = RawHeader("huge", '0', std::string("\x80\0\0\0\0\0\0\x01\0\0\0\0", 12));
    // A size field with a non-octal character in it.
    Bytes garbage = RawHeader("garbage", '0', "12x4\0\0\0\0\0\0\0\0");
    Bytes badsum = Member("badsum", "data");
    // Flips a bit in the checksum field after it was computed.
    badsum[150] ^= 1;
    // Each case gives the expected end of the walk, the result for each member reached and the
    // tree left under dest. A leading slash or drive letter is stripped rather than refused. Any
    // climb above dest, through .. in a name, a link target or a pax record, is skipped. A write
    // through the planted link stops the run before y is read.
    const std::vector<Case> cases = {
        {"parent folder", Archive({Member("../x", "evil"), Member("ok", "fine")}), kTarEnd, {UGTE_SKIP, UGTE_OK}, {"ok"}},
        {"parent inside", Archive({Member("a/../../x", "evil")}), kTarEnd, {UGTE_SKIP}, {}},
        {"backslash parent", Archive({Member("..\\x", "evil")}), kTarEnd, {UGTE_SKIP}, {}},
        {"absolute path", Archive({Member("/abs/y", "abs")}), kTarEnd, {UGTE_OK}, {"abs/", "abs/y"}},
        {"drive letter", Archive({Member("C:\\x", "drive")}), kTarEnd, {UGTE_OK}, {"x"}},
        {"dot parts", Archive({Member("./a/./b", "dots")}), kTarEnd, {UGTE_OK}, {"a/", "a/b"}},
        {"the destination itself", Archive({Member("./", "", '5'), Member("/", "", '5'), Member(".", "x")}), kTarEnd,
         {UGTE_OK, UGTE_OK, UGTE_SKIP}, {}},
        {"file through a link already in the destination", Archive({Member("ln/x", "evil"), Member("y", "ok")}),
         kTarFound, {UGTE_CREATE}, {}},
        {"member replacing a link already in the destination", Archive({Member("ln", "data")}), kTarEnd, {UGTE_OK},
         {"ln"}},
        {"link outward, then a file through its name",
         Archive({Member("lnk", "", '2', "/tmp"), Member("lnk/escaped", "evil")}), kTarEnd, {UGTE_SKIP, UGTE_OK},
         {"lnk/", "lnk/escaped"}},
        {"link climbing above the destination", Archive({Member("a/l", "", '2', "../../x")}), kTarEnd, {UGTE_SKIP}, {}},
        {"link climbing after a name", Archive({Member("l", "", '2', "."), Member("m", "", '2', "l/..")}), kTarEnd,
         {UGTE_OK, UGTE_SKIP}, {"l@"}},
        {"link with a backslash parent", Archive({Member("n", "", '2', "..\\x")}), kTarEnd, {UGTE_SKIP}, {}},
        {"links inside the destination", Archive({Member("a/l", "", '2', "../b"), Member("b", "bee")}), kTarEnd,
         {UGTE_OK, UGTE_OK}, {"a/", "a/l@", "b"}},
        {"hard link to an earlier member", Archive({Member("f", "data"), Member("h", "", '1', "./f")}), kTarEnd,
         {UGTE_OK, UGTE_OK}, {"f", "h"}},
        {"hard link to nothing extracted", Archive({Member("h", "", '1', "later"), Member("later", "x")}), kTarEnd,
         {UGTE_SKIP, UGTE_OK}, {"later"}},
        {"hard link outward", Archive({Member("h", "", '1', "../../etc/passwd")}), kTarEnd, {UGTE_SKIP}, {}},
        {"name of 100 characters without zero byte", Archive({Member(name100, "full")}), kTarEnd, {UGTE_OK},
         {name100}},
        {"folder member", Archive({Member("d", "", '5'), Member("d2/", "", '5')}), kTarEnd, {UGTE_OK, UGTE_OK},
         {"d/", "d2/"}},
        {"fifo and device are skipped", Archive({Member("p", "", '6'), Member("c", "", '3')}), kTarEnd,
         {UGTE_SKIP, UGTE_SKIP}, {}},
        {"pax path names the next member", Archive({Pax({{"path", "whatever/else"}}), Member("plain", "p"),
                                                    Member("second", "s")}),
         kTarEnd, {UGTE_OK, UGTE_OK}, {"second", "whatever/", "whatever/else"}},
        {"pax path climbing out", Archive({Pax({{"path", "../escaped"}}), Member("plain", "p")}), kTarEnd,
         {UGTE_SKIP}, {}},
        {"pax linkpath climbing out", Archive({Pax({{"linkpath", "../../x"}}), Member("l", "", '2', "ok")}), kTarEnd,
         {UGTE_SKIP}, {}},
        {"global pax path", Archive({Pax({{"path", "../g"}}, 'g'), Member("a", "1"), Member("b", "2")}), kTarEnd,
         {UGTE_SKIP, UGTE_SKIP}, {}},
        {"pax size past the end", Archive({Pax({{"size", "99999999"}}), Member("p", "p")}), kTarBadHeader, {}, {}},
        {"pax size that is not a number", Archive({Pax({{"size", "12x"}}), Member("p", "p")}), kTarBadHeader, {}, {}},
        {"pax record of a wrong length", Archive({Member("PaxHeader/x", "30 path=short\n", 'x'), Member("p", "p")}),
         kTarBadHeader, {}, {}},
        {"GNU long name names the next member",
         Archive({Member("././@LongLink", std::string(120, 'q') + '\0', 'L'), Member("short", "long")}), kTarEnd,
         {UGTE_OK}, {std::string(120, 'q')}},
        {"base-256 size past the end", Archive({huge}), kTarBadHeader, {}, {}},
        {"garbage size", Archive({garbage}), kTarBadHeader, {}, {}},
        {"wrong checksum", Archive({Member("first", "1"), badsum}), kTarBadHeader, {UGTE_OK}, {"first"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gtlib_test::ScratchDir sandbox;
        fs::create_directories(sandbox / "dest");
        gtlib_test::WriteFile(sandbox / "h.tar", c.archive);
        fs::create_directories(sandbox / "outside");
        // Every case gets a link inside dest pointing to outside, so writing through it would put
        // files outside dest.
        fs::create_directory_symlink(sandbox / "outside", sandbox / "dest" / "ln");  // a link already there
        const Extracted e = ExtractAll(sandbox / "h.tar", sandbox / "dest");
        // Nothing may ever reach outside, whatever the case.
        EXPECT_TRUE(fs::is_empty(sandbox / "outside"));
        // The planted link is removed before listing; a member that replaced it with a file stays
        // and shows up as ln.
        if (fs::is_symlink(sandbox / "dest" / "ln")) fs::remove(sandbox / "dest" / "ln");
        fs::remove(sandbox / "outside");
        EXPECT_EQ(e.walk, c.walk);  // kTarFound: the run stopped at a failing member
        EXPECT_EQ(e.results, c.results);
        EXPECT_EQ(Tree(sandbox / "dest"), c.tree);
        std::vector<std::string> top;
        // Only dest and the archive may sit in the sandbox, which catches writes beside dest.
        for (const auto& entry : fs::directory_iterator(sandbox.path())) top.push_back(entry.path().filename());
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"dest", "h.tar"}));
        EXPECT_FALSE(fs::exists("/tmp/escaped"));
    }
}

// Maps of files with holes that do not hold together are structure errors and nothing is written; a sound
// map whose holes claim far more than the archive holds costs nothing to test and, into a file, makes a
// file of that size that holds only the stored data.
TEST(UntarHostileTest, MapsOfFilesWithHolesAreChecked) {
    const std::string data(1000, 'd');
    // A pax header with the given sparse records, before a member sp holding 1000 stored bytes.
    auto pax_sparse = [&](std::initializer_list<std::pair<std::string, std::string>> records) {
        return Archive({Pax(records), Member("sp", data)});
    };
    // The other layout: the map is text at the start of the member's data, padded to a block,
    // before the 1000 stored bytes.
    auto map_in_data = [&](const std::string& map, const std::string& real_size) {
        std::string body = map;
        body.resize((body.size() + 511) / 512 * 512, '\0');
        return Archive({Pax({{"GNU.sparse.major", "1"}, {"GNU.sparse.minor", "0"}, {"GNU.sparse.name", "sp"},
                             {"GNU.sparse.realsize", real_size}}),
                        Member("GNUSparseFile.0/sp", body + data)});
    };
    struct Case {
        const char* what;
        Bytes archive;
        int walk;
    };
    // A map must list ordered, non-overlapping segments within the file's size that add up to
    // exactly the stored bytes. Segments 0,600 and 500,400 overlap. 1200+500 passes a size of
    // 1500. 0,500 accounts for only half the data.
    const Case cases[] = {
        {"segments overlap", pax_sparse({{"GNU.sparse.size", "5000"}, {"GNU.sparse.map", "0,600,500,400"}}),
         kTarBadHeader},
        {"out of order", pax_sparse({{"GNU.sparse.size", "5000"}, {"GNU.sparse.map", "3000,500,0,500"}}), kTarBadHeader},
        {"past the file's size", pax_sparse({{"GNU.sparse.size", "1500"}, {"GNU.sparse.map", "0,500,1200,500"}}),
         kTarBadHeader},
        {"less than the stored data", pax_sparse({{"GNU.sparse.size", "5000"}, {"GNU.sparse.map", "0,500"}}),
         kTarBadHeader},
        {"an offset without its size", pax_sparse({{"GNU.sparse.size", "5000"}, {"GNU.sparse.map", "0,500,900"}}),
         kTarBadHeader},
        {"a map without a size", pax_sparse({{"GNU.sparse.map", "0,1000"}}), kTarBadHeader},
        {"longer than any file", pax_sparse({{"GNU.sparse.size", "18446744073709551615"},
                                             {"GNU.sparse.map", "0,1000"}}),
         kTarBadHeader},
        {"sizes before offsets", pax_sparse({{"GNU.sparse.size", "5000"}, {"GNU.sparse.numbytes", "1000"},
                                             {"GNU.sparse.offset", "0"}}),
         kTarBadHeader},
        {"map in the data without its end", map_in_data("1\n0\n1000", "5000"), kTarBadHeader},
        {"map in the data with more segments than bytes", map_in_data("99999999\n0\n1000\n", "5000"), kTarBadHeader},
        {"map in the data that is not a number", map_in_data("1\n0x\n1000\n", "5000"), kTarBadHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gtlib_test::ScratchDir sandbox;
        gtlib_test::WriteFile(sandbox / "h.tar", c.archive);
        const Extracted e = ExtractAll(sandbox / "h.tar", sandbox / "dest");
        EXPECT_EQ(e.walk, c.walk);
        // No member may reach UntarItem and no output file may be started.
        EXPECT_TRUE(e.results.empty());
        EXPECT_FALSE(fs::exists(sandbox / "dest/sp"));
    }
    // One terabyte, of which 1000 bytes at its middle are stored.
    const std::string tera = "1099511627776", middle = "549755813888";
    gtlib_test::ScratchDir sandbox;
    // The map puts the 1000 bytes at 549755813888, half of 2^40, in a file of 2^40 bytes.
    gtlib_test::WriteFile(sandbox / "h.tar", pax_sparse({{"GNU.sparse.size", tera}, {"GNU.sparse.map", middle + ",1000"}}));
    // Test mode must accept it without producing the holes.
    const Extracted tested = ExtractAll(sandbox / "h.tar", sandbox / "dest",
                                        [](UntarContext& ctx) { ctx.output = OutputKind::kTest; });
    EXPECT_EQ(tested.results, std::vector<int>{UGTE_OK});
    const Extracted made = ExtractAll(sandbox / "h.tar", sandbox / "dest");
    ASSERT_EQ(made.results, std::vector<int>{UGTE_OK});
    EXPECT_EQ(fs::file_size(sandbox / "dest/sp"), 1099511627776u);
    struct stat st {};
    ASSERT_EQ(::stat((sandbox / "dest/sp").c_str(), &st), 0);
    // Under 1 MiB of real storage shows the holes were left unallocated rather than written as
    // zeros.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);
    const int fd = ::open((sandbox / "dest/sp").c_str(), O_RDONLY);
    char got[1002] = {};
    // Reads one byte on each side of the stored run: hole, data, hole.
    EXPECT_EQ(::pread(fd, got, sizeof got, 549755813887), 1002);
    ::close(fd);
    EXPECT_EQ(std::string(got, sizeof got), std::string(1, '\0') + data + std::string(1, '\0'));
}

// An archive cut at any 512-byte boundary: complete members come out whole, a member whose data are cut is
// a structure error, and no short file is left behind.
TEST(UntarHostileTest, TruncationAtEveryBlockBoundary) {
    // Layout: a ends at 1536 (header plus two data blocks), b at 2560, c at 4608, then end blocks
    // up to 5632.
    const Bytes full = Archive({Member("a", std::string(700, 'a')), Member("b", std::string(100, 'b')),
                                Member("c", std::string(1500, 'c'))});
    // cut steps through every block boundary, 0 and the full size included.
    for (std::size_t cut = 0; cut <= full.size(); cut += 512) {
        SCOPED_TRACE(cut);
        gtlib_test::ScratchDir sandbox;
        gtlib_test::WriteFile(sandbox / "t.tar", Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        const Extracted e = ExtractAll(sandbox / "t.tar", sandbox / "dest");
        for (const auto& [name, len] : std::map<std::string, std::size_t>{{"a", 700}, {"b", 100}, {"c", 1500}}) {
            const fs::path p = sandbox / "dest" / name;
            // A file may be absent, but one that exists must have its full length.
            if (fs::exists(p)) {
                EXPECT_EQ(fs::file_size(p), len) << name;
            }
        }
        // Cuts at a member's end read as a clean end even without end blocks; any cut inside a
        // member is a structure error.
        const bool at_member_boundary = cut == 0 || cut == 1536 || cut == 2560 || cut >= 4608;
        EXPECT_EQ(e.walk, at_member_boundary ? kTarEnd : kTarBadHeader);
        // No member reached may fail, so a cut member must be caught before extraction starts.
        EXPECT_TRUE(std::all_of(e.results.begin(), e.results.end(), [](int r) { return r == UGTE_OK; }));
    }
}

// ---- Interoperation ------------------------------------------------------------------------------------

struct SourceTree {
    // Relative path with forward slashes, mapped to its exact contents; the map keeps the paths
    // sorted.
    std::map<std::string, Bytes> files;  // relative path -> contents
};

SourceTree MakeTree(const fs::path& root, bool long_name) {
    SourceTree t;
    t.files["a.txt"] = gtlib_test::Sample("text", 3000, 1);
    t.files["sub/b.bin"] = gtlib_test::Sample("random", 5000, 2);
    t.files["sub/deep/c"] = {};
    if (long_name) {
        std::string p;
        // Six folder levels of 18 characters each and a 28-character file name make a
        // 136-character path, longer than the 100-byte name field.
        for (int i = 0; i < 6; ++i) p += "cartella_numero_" + std::to_string(i) + "/";
        t.files[p + "documento_con_nome_lungo.txt"] = gtlib_test::Sample("text", 700, 3);
    }
    for (const auto& [rel, data] : t.files) {
        fs::create_directories((root / rel).parent_path());
        gtlib_test::WriteFile(root / rel, data);
        // Fixed times so extracted times can be compared with kTime.
        SetTime(root / rel, kTime);
    }
    return t;
}

// Stored names use backslashes; this converts a relative path to that form.
std::string ToBackslash(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Archives written by other tools are listed and extracted with the right names, sizes, times and contents.
TEST(TarInteropTest, ReadsOtherToolsArchives) {
    struct Tool {
        const char* name;
        std::vector<std::string> argv;  // archive path and source folder are appended
        bool long_name;
    };
    // Writes sys.argv[2] in the format sys.argv[1] names, adding every file under sys.argv[3] in
    // sorted order with the leading ./ removed.
    const char* py = "import sys,tarfile,os\n"
                     "fmt={'ustar':tarfile.USTAR_FORMAT,'gnu':tarfile.GNU_FORMAT,'pax':tarfile.PAX_FORMAT}[sys.argv[1]]\n"
                     "os.chdir(sys.argv[3])\n"
                     "with tarfile.open(sys.argv[2],'w',format=fmt) as t:\n"
                     "  for d,_,fs in sorted(os.walk('.')):\n"
                     "    for f in sorted(fs): t.add(os.path.join(d,f)[2:])\n";
    // long_name says whether the tool gets the long path; the others get only the three short
    // files.
    const std::vector<Tool> tools = {
        {"gnu tar gnu", {"tar", "--format=gnu", "-cf"}, true},
        {"gnu tar oldgnu", {"tar", "--format=oldgnu", "-cf"}, true},
        {"gnu tar ustar", {"tar", "--format=ustar", "-cf"}, true},
        {"gnu tar posix", {"tar", "--format=posix", "-cf"}, false},
        {"gnu tar v7", {"tar", "--format=v7", "-cf"}, false},
        {"bsdtar", {"bsdtar", "--format=ustar", "-cf"}, true},
        {"bsdtar default", {"bsdtar", "-cf"}, false},
        {"python ustar", {"python3", "-c", py, "ustar"}, true},
        {"python gnu", {"python3", "-c", py, "gnu"}, true},
        {"python pax", {"python3", "-c", py, "pax"}, false},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.name);
        gtlib_test::ScratchDir dir;
        const SourceTree tree = MakeTree(dir / "src", tool.long_name);
        std::vector<std::string> argv = tool.argv;
        argv.push_back((dir / "x.tar"));
        // python takes the source folder as its last argument; tar and bsdtar take -C and the file
        // list.
        if (argv[0] == "python3") {
            argv.push_back((dir / "src"));
        } else {
            argv.insert(argv.end(), {"-C", (dir / "src")});
            for (const auto& [rel, data] : tree.files) argv.push_back(rel);
        }
        ASSERT_TRUE(gtlib_test::Run(argv));
        const Extracted e = ExtractAll(dir / "x.tar", dir / "out");
        EXPECT_EQ(e.walk, kTarEnd);
        std::vector<std::string> want;
        // Names come back in backslash form, and walk order may differ by tool, so both lists are
        // compared sorted.
        for (const auto& [rel, data] : tree.files) want.push_back(ToBackslash(rel));
        std::vector<std::string> got = e.names;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        for (int r : e.results) EXPECT_EQ(r, UGTE_OK);
        for (const auto& [rel, data] : tree.files) {
            EXPECT_EQ(gtlib_test::ReadFile(dir / "out" / rel), data) << rel;
            // Times must survive as whole seconds.
            EXPECT_EQ(MTime(dir / "out" / rel), kTime) << rel;
        }
    }
}

// Archives we write are listed and extracted by the other tools with the same names, contents and times.
TEST(TarInteropTest, OtherToolsReadOurArchives) {
    gtlib_test::ScratchDir dir;
    const SourceTree tree = MakeTree(dir / "src", true);
    {
        const int fd = ::open((dir / "ours.tar").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        TarWriter w;
        w.fd = fd;
        std::vector<TarWriteItem> items;
        for (const auto& [rel, data] : tree.files) {
            TarWriteItem it;
            it.sourcePath = (dir / "src" / rel);
            // Stored with backslashes, yet the other tools must list forward slashes, so the
            // writer is expected to convert separators.
            it.storedName = ToBackslash(rel);
            it.mtime = kTime;
            items.push_back(it);
        }
        for (const auto& it : items) {
            ASSERT_EQ(TarWriteEntry(w, it), GTE_OK);
            ASSERT_EQ(TarWriteFileData(w), GTE_OK);
        }
        ASSERT_EQ(TarWriteEnd(w), GTE_OK);
        ::close(fd);
    }
    std::string want_list;
    // Files are written in map order, so the expected listing is that same sorted order, one name
    // per line.
    for (const auto& [rel, data] : tree.files) want_list += rel + "\n";
    const char* py_list = "import sys,tarfile\nprint('\\n'.join(tarfile.open(sys.argv[1]).getnames()))";
    const char* py_extract = "import sys,tarfile\ntarfile.open(sys.argv[1]).extractall(sys.argv[2])";
    struct Reader {
        const char* name;
        std::vector<std::string> list, extract;
    };
    const std::string a = (dir / "ours.tar");
    const std::vector<Reader> readers = {
        {"gnu tar", {"tar", "-tf", a}, {"tar", "-xf", a, "-C"}},
        {"bsdtar", {"bsdtar", "-tf", a}, {"bsdtar", "-xf", a, "-C"}},
        {"python", {"python3", "-c", py_list, a}, {"python3", "-c", py_extract, a}},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.name);
        // Run's second argument receives the listing output.
        ASSERT_TRUE(gtlib_test::Run(r.list, (dir / "list")));
        EXPECT_EQ(Str(gtlib_test::ReadFile(dir / "list")), want_list);
        const fs::path out = dir / (std::string("x_") + r.name);
        fs::create_directories(out);
        auto argv = r.extract;
        // Each tool extracts into its own folder, given as the last argument.
        argv.push_back(out.string());
        ASSERT_TRUE(gtlib_test::Run(argv));
        for (const auto& [rel, data] : tree.files) {
            EXPECT_EQ(gtlib_test::ReadFile(out / rel), data) << rel;
            EXPECT_EQ(MTime(out / rel), kTime) << rel;
        }
    }
}

}  // namespace
