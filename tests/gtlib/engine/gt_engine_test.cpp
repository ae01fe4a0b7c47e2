// The compression engine's entry and runs, and round trips through both engines checked with GNU tools.
#include "gtlib/engine/gt_engine.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "gtlib/engine/ugt_engine.h"
#include "ugt_test_support.h"

namespace gtlib {
namespace {

// A host of the memory-transfer procedure: hands out `in`, collects what is written into `out`.
struct PipeHost {
    // The bytes handed out on reads (`in`), everything written back (`out`), and how far into `in`
    // the reads have got (`pos`).
    std::string in, out;
    std::size_t pos = 0;
    // Called for each transfer. MEM_READ_DATA hands out the next bytes of `in`. Any other
    // direction counts as a write of `*size` bytes, which are appended to `out`.
    static void Proc(int32_t dir, unsigned char* buf, int32_t* size, uint32_t, uint32_t, uint32_t, uint32_t, void* user,
                     int32_t* answer) {
        // `user` is the PipeHost that was passed alongside the procedure, through Stream or
        // lpMemToMemUserData.
        auto* h = static_cast<PipeHost*>(user);
        if (dir == MEM_READ_DATA) {
            // Gives at most what is asked and at most what is left. Example: with 50 bytes in `in`
            // and a request of 32, the first call gives 32 and answers MEM_CONTINUE; the next
            // gives 18 and answers MEM_DONE.
            const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(*size), h->in.size() - h->pos);
            std::memcpy(buf, h->in.data() + h->pos, k);
            // `pos` moves before the answer is chosen, so the call that hands out the last byte is
            // the one that answers MEM_DONE. An empty `in` answers MEM_DONE with 0 bytes on the
            // first call.
            h->pos += k;
            *size = static_cast<int32_t>(k);
            *answer = h->pos == h->in.size() ? MEM_DONE : MEM_CONTINUE;
        } else {
            // Writes are always answered MEM_CONTINUE, so the host never stops the engine's
            // output.
            h->out.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(*size));
            *answer = MEM_CONTINUE;
        }
    }
};

using test::Exists;
using test::ReadFile;
using test::UgtCommand;
using test::WriteFile;

// Holds one command record together with the strings its pointers refer to, plus the callback
// record and the scripted host. The strings can be set at any time before Run, because Run takes
// their pointers afresh.
struct GtCommand {
    // Starts from the library's default record, so each test sets only the fields it means to
    // change.
    GTCMDSTRUCT c = NewGtCmdStruct();
    std::string file, items, dest, temp, code, include, exclude, date1, date2;
    // Only takes effect once Stream points c.lpCallbackStruct at it. That pointer refers to this
    // object's own member, so a GtCommand must not be copied or moved after Stream.
    CALLBACKSTRUCT callbacks = NewCallbackStruct();
    // Records every message the engine shows; Errors reads them back.
    test::ScriptedHost host;

    // Every command compresses at factor 6 unless a test sets lCompFactor itself.
    explicit GtCommand(int32_t action) {
        c.lFunction = action;
        c.lCompFactor = 6;
    }
    // Has the data pass through the host's memory-transfer procedure (the stream actions).
    void Stream(MemoryTransferProc proc, void* data) {
        // Procedure and user data go into the callback record, and the record is then hooked into
        // the command.
        callbacks.lpMemToMemProc = proc;
        callbacks.lpMemToMemUserData = data;
        c.lpCallbackStruct = &callbacks;
    }
    // Runs on a control's state block when one is given, else on a state of the action's own.
    int32_t Run(void* block = nullptr) {
        c.lpszGTFile = file.c_str();
        c.lpszItemList = items.c_str();
        c.lpszDestination = dest.c_str();
        c.lpszTempPath = temp.c_str();
        c.lpszEncryptCode = code.c_str();
        c.lpszIncludeList = include.c_str();
        c.lpszExludeList = exclude.c_str();
        c.lpszDate1 = date1.c_str();
        c.lpszDate2 = date2.c_str();
        c.lpMessageDisplay = &test::ScriptedHost::Proc;
        c.lpMessageDisplayData = &host;
        // A non-null block makes the run share that control's state, as the busy test needs.
        // Without one, GtMain runs on a state of its own.
        return block ? GtRunBlock(block, test::LogEnvironment::Current(), &c) : GtMain(&c, test::LogEnvironment::Current());
    }
    // Keeps the text of each MSGID_GTERROR message in the order shown, leaving out every other
    // kind of message.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const auto& call : host.calls)
            if (call.kind == MSGID_GTERROR) out.push_back(call.text1);
        return out;
    }
};

// Each test gets a fresh log environment; Path puts a name under its folder.
class GtEngineTest : public ::testing::Test {
protected:
    test::LogEnvironment env;
    std::string Path(const std::string& name) const { return env.dir / name; }

    // Lists an archive's members as GNU tar prints them, one per line. Only text ending in '\n'
    // becomes an entry, so a last line without a newline is dropped.
    std::vector<std::string> TarList(const std::string& tar) {
        const std::string out = Path("list.txt");
        EXPECT_TRUE(gtlib_test::Run({"tar", "-tf", tar}, out));
        std::vector<std::string> names;
        // `line` gathers the characters of the member name being read.
        std::string all = ReadFile(out), line;
        for (char ch : all) {
            if (ch == '\n') {
                names.push_back(line);
                line.clear();
            } else {
                line.push_back(ch);
            }
        }
        return names;
    }
};

// Each case starts from a valid run (a.txt into a.gz), changes one thing that makes it invalid,
// and checks the code, that no output appeared, and which single error was shown.
TEST_F(GtEngineTest, EntryChecksGiveTheParameterError) {
    WriteFile(Path("a.txt"), "a");
    const char* const kArgs = "Parameters missing or bad (was processing arguments)";
    const char* const kCode = "Parameters missing or bad (was getting encryption password)";
    struct Case {
        const char* what;
        std::function<void(GtCommand&)> setup;
        int32_t code;
        // The record-size case keeps the default null, so it expects that nothing at all is shown.
        const char* text = nullptr;  // the one error shown; none for a record that cannot be trusted
    };
    // "13012020" is refused as month 13, so date strings are read month first.
    const Case cases[] = {
        {"record size", [](GtCommand& g) { g.c.ulgtStructSize = 196; }, GTE_PARMS},
        {"action 0", [](GtCommand& g) { g.c.lFunction = 0; }, GTE_PARMS, kArgs},
        {"action 8", [](GtCommand& g) { g.c.lFunction = 8; }, GTE_PARMS, kArgs},
        {"wildcard into one file", [](GtCommand& g) { g.items = "*.txt"; }, GTE_PARMS, kArgs},
        {"output file and folder", [&](GtCommand& g) { g.dest = Path("out"); }, GTE_PARMS, kArgs},
        {"TAR without archive", [](GtCommand& g) { g.c.lFunction = GT_TAR; g.file.clear(); }, GTE_PARMS, kArgs},
        {"memory to memory without procedure", [](GtCommand& g) { g.c.lFunction = GT_GZIP_MEMTOMEM; g.file.clear(); },
         GTE_PARMS, kArgs},
        {"bad encryption code", [](GtCommand& g) { g.c.bEncryptFlag = -1; g.code = std::string(66, 'k'); }, GTE_PARMS,
         kCode},
        {"encrypted TAR", [](GtCommand& g) { g.c.lFunction = GT_TAR; g.c.bEncryptFlag = -1; g.code = "chiave"; },
         GTE_PARMS, kCode},
        {"encrypted TAR from memory",
         [](GtCommand& g) {
             g.c.lFunction = GT_TAR_MEMTOFILE;
             g.c.lpMemBlock = reinterpret_cast<const unsigned char*>("dati");
             g.c.lMemBlockSize = 4;
             g.items = "dati.txt";
             g.c.bEncryptFlag = -1;
             g.code = "chiave";
         },
         GTE_PARMS, kCode},
        {"month 13", [](GtCommand& g) { g.date1 = "13012020"; }, GTE_PARMS,
         "Parameters missing or bad (invalid date)"},
        {"nothing matches", [&](GtCommand& g) { g.items = Path("none.txt"); }, GTE_NONE,
         "ItemList does not match any file names"},
        {"path too long", [](GtCommand& g) { g.file = std::string(5000, 'x'); }, GTE_PARMS, kArgs},
    };
    // A fresh GtCommand for each case, so one case's change never carries into the next.
    for (const auto& c : cases) {
        GtCommand g(GT_GZIP);
        g.file = Path("a.gz");
        g.items = Path("a.txt");
        c.setup(g);
        EXPECT_EQ(g.Run(), c.code) << c.what;
        // Every case fails before writing, so a.gz must never appear; one that did would also be
        // seen by the cases that follow.
        EXPECT_FALSE(Exists(Path("a.gz"))) << c.what;
        const std::vector<std::string> shown = g.Errors();
        if (c.text == nullptr) {
            EXPECT_TRUE(shown.empty()) << c.what;
        } else {
            // The message procedure is given the text with a trailing newline, so one is appended
            // before comparing.
            EXPECT_EQ(shown, std::vector<std::string>{std::string(c.text) + "\n"}) << c.what;
        }
    }
}

// A name that matches nothing ends the run with GTE_NONE and a single message, even though the run
// fails.
TEST_F(GtEngineTest, OnlyTheFirstErrorIsShown) {
    GtCommand g(GT_GZIP);
    g.file = Path("a.gz");
    g.items = Path("missing.txt");
    EXPECT_EQ(g.Run(), GTE_NONE);
    EXPECT_EQ(g.Errors(), std::vector<std::string>{"ItemList does not match any file names\n"});
}

// The same two files are compressed plain and encrypted, each into its own scratch folder. Each
// result is then decompressed by the other engine.
TEST_F(GtEngineTest, FilesRoundTripThroughGzipAndBothEngines) {
    const auto data = gtlib_test::Sample("text", 120000);
    WriteFile(Path("src/one.txt"), std::string(data.begin(), data.end()));
    WriteFile(Path("src/two.dat"), "second file");
    for (bool encrypted : {false, true}) {
        test::ScratchDir out;
        GtCommand g(GT_GZIP);
        // With a wildcard and a destination folder, each file gets its own output, named after the
        // file with ".gz" appended.
        g.items = Path("src") + "/*.*";
        g.dest = out.path();
        g.c.bNoDirectoryNames = -1;
        // The bool converts to 1 or 0; the other tests use -1 for true.
        g.c.bEncryptFlag = encrypted;
        g.code = encrypted ? "chiave" : "";
        ASSERT_EQ(g.Run(), 0) << (g.Errors().empty() ? "" : g.Errors()[0]);
        ASSERT_TRUE(Exists(out / "one.txt.gz"));
        ASSERT_TRUE(Exists(out / "two.dat.gz"));
        // Only the plain output is checked with gzip -t. The encrypted one is checked only by the
        // engine's own decompression below.
        if (!encrypted) {
            ASSERT_TRUE(gtlib_test::Run({"gzip", "-t", out / "one.txt.gz"}));
        }
        UgtCommand u;
        u.file = out / "one.txt.gz";
        u.dest = out / "back";
        u.c.bDecryptFlag = encrypted;
        // The same code that encrypted the file is used to decrypt it.
        u.code = g.code;
        ASSERT_EQ(u.Run(), 0);
        // Compared with == rather than EXPECT_EQ, so a failure prints only the flag and not 120000
        // bytes.
        EXPECT_TRUE(ReadFile(out / "back/one.txt") == std::string(data.begin(), data.end())) << encrypted;
    }
}

// Compresses a memory block into a file that gzip must read back, then round-trips a stream
// through both memory-to-memory actions.
TEST_F(GtEngineTest, MemoryToFileAndMemoryToMemory) {
    const std::string text = "Listino prezzi\nriga due\n";
    GtCommand g(GT_GZIP_MEMTOFILE);
    g.file = Path("mem.gz");
    g.items = "listino.txt";
    // The block is read from text's own buffer, so `text` has to outlive the run.
    g.c.lpMemBlock = reinterpret_cast<const unsigned char*>(text.data());
    g.c.lMemBlockSize = static_cast<int32_t>(text.size());
    ASSERT_EQ(g.Run(), 0) << (g.Errors().empty() ? "" : g.Errors()[0]);
    const std::string plain = Path("plain.out");
    ASSERT_TRUE(gtlib_test::Run({"gzip", "-dc", Path("mem.gz")}, plain));
    EXPECT_EQ(ReadFile(plain), text);

    PipeHost pack, unpack;
    // 50000 repeated bytes ahead of the text, so the compressed stream differs clearly in size
    // from its input.
    pack.in = std::string(50000, 'm') + text;
    GtCommand m(GT_GZIP_MEMTOMEM);
    m.items = "stream";
    m.Stream(&PipeHost::Proc, &pack);
    ASSERT_EQ(m.Run(), 0) << (m.Errors().empty() ? "" : m.Errors()[0]);
    // The compressed bytes the pack wrote become the input of the unpack.
    unpack.in = pack.out;
    UgtCommand u(UGT_GUNZIP_MEMTOMEM);
    u.file.clear();
    u.Stream(&PipeHost::Proc, &unpack);
    ASSERT_EQ(u.Run(), 0);
    EXPECT_EQ(unpack.out, pack.in);
}

// Builds an archive in two runs, deletes one member by name and one by index, and checks each step
// with GNU tar. It then unpacks the result with the engine.
TEST_F(GtEngineTest, TarAddThenDeleteByNameAndByIndexCheckedWithGnuTar) {
    WriteFile(Path("src/a.txt"), "alpha");
    WriteFile(Path("src/b.txt"), "bravo");
    WriteFile(Path("src/c.bin"), std::string(3000, 'c'));
    const std::string tar = Path("x.tar");
    GtCommand add(GT_TAR);
    add.file = tar;
    add.items = Path("src") + "/*.txt";
    add.c.bNoDirectoryNames = -1;
    // Logs each added item, which is looked for at the end of the test.
    add.c.dwGTSubOptions = GTSO_LOGGTRESULTS;
    ASSERT_EQ(add.Run(), 0) << (add.Errors().empty() ? "" : add.Errors()[0]);
    EXPECT_EQ(TarList(tar), (std::vector<std::string>{"a.txt", "b.txt"}));

    // A second run on the same archive adds c.bin after the first two members instead of replacing
    // them.
    GtCommand more(GT_TAR);  // an existing archive keeps its members
    more.file = tar;
    more.items = Path("src") + "/c.bin";
    more.c.bNoDirectoryNames = -1;
    ASSERT_EQ(more.Run(), 0);
    EXPECT_EQ(TarList(tar), (std::vector<std::string>{"a.txt", "b.txt", "c.bin"}));

    GtCommand byName(GT_TAR_DELETE);
    byName.file = tar;
    byName.items = "b.txt";
    ASSERT_EQ(byName.Run(), 0) << (byName.Errors().empty() ? "" : byName.Errors()[0]);
    EXPECT_EQ(TarList(tar), (std::vector<std::string>{"a.txt", "c.bin"}));

    GtCommand byIndex(GT_TAR_DELETE);
    byIndex.file = tar;
    // Index 0 takes out the first remaining member: after b.txt went, that is a.txt.
    byIndex.c.lIndex = 0;
    ASSERT_EQ(byIndex.Run(), 0);
    EXPECT_EQ(TarList(tar), (std::vector<std::string>{"c.bin"}));
    // Only one member is left, so index 5 names none and the archive must be refused.
    byIndex.c.lIndex = 5;
    EXPECT_EQ(byIndex.Run(), GTE_INDEX);

    UgtCommand u(UGT_UNTAR);
    u.file = tar;
    u.dest = Path("back");
    u.filespec = "*.*";
    ASSERT_EQ(u.Run(), 0);
    EXPECT_EQ(ReadFile(Path("back/c.bin")), std::string(3000, 'c'));
    // The event log line has the form "<source path> [Added]" with a CRLF ending.
    EXPECT_NE(env.Events().find(Path("src/a.txt") + " [Added]\r\n"), std::string::npos) << env.Events();
}

// An outer run's major status procedure tries to start a second run on the same state block. The
// second run must be refused with GTE_BUSY, and the outer run must finish normally.
TEST_F(GtEngineTest, BusyStateRefusesFromInsideAStatusProcedure) {
    WriteFile(Path("big.txt"), std::string(300000, 'b'));
    // Sized by GtStateSize and set up with GtInitState before any run uses it; GtReleaseState
    // comes after both runs.
    std::vector<unsigned char> block(GtStateSize());  // the one control both actions run on
    GtInitState(block.data());
    struct Inner {
        GtCommand* inner;
        void* block;
        int32_t result = -1;
        // The -1 sentinel lets only the first status call start the inner run, however often the
        // outer run reports.
        static int32_t Proc(const char*, int32_t, int32_t, void* user) {
            auto* self = static_cast<Inner*>(user);
            if (self->result == -1) self->result = self->inner->Run(self->block);
            // Answering 0 lets the outer run go on.
            return 0;
        }
    };
    GtCommand inner(GT_GZIP);
    inner.file = Path("inner.gz");
    inner.items = Path("big.txt");
    Inner hook{&inner, block.data()};
    GtCommand outer(GT_GZIP);
    outer.file = Path("outer.gz");
    outer.items = Path("big.txt");
    outer.c.lpMajorStatus = &Inner::Proc;
    outer.c.lpMajorUserData = &hook;
    EXPECT_EQ(outer.Run(block.data()), 0);
    EXPECT_EQ(hook.result, GTE_BUSY);
    // The refusal is shown through the inner command's own host, while the outer host shows
    // nothing.
    EXPECT_EQ(inner.Errors(), std::vector<std::string>{"Busy, can't re-enter now\n"});
    EXPECT_TRUE(outer.Errors().empty());
    EXPECT_TRUE(Exists(Path("outer.gz")));
    GtReleaseState(block.data());
    // The refused run never produced its output.
    EXPECT_FALSE(Exists(Path("inner.gz")));
}

}  // namespace
}  // namespace gtlib

namespace gtlib {
namespace {

// The same fixture, under a name of its own for these tests.
class GtRunTest : public GtEngineTest {};

// A single output file must receive exactly one source file.
TEST_F(GtRunTest, OneOutputFileTakesExactlyOneItem) {
    WriteFile(Path("dir/a.txt"), "a");
    WriteFile(Path("dir/sub/a.txt"), "b");
    // With recursion, dir/a.txt also matches dir/sub/a.txt, which is two files for a single output
    // name.
    GtCommand folder(GT_GZIP);  // with recursion one name finds two files for one output name
    folder.file = Path("one.gz");
    folder.items = Path("dir/a.txt");
    folder.c.bRecurseFlag = -1;
    EXPECT_EQ(folder.Run(), GTE_PARMS);
    EXPECT_FALSE(Exists(Path("one.gz")));

    GtCommand twice(GT_GZIP);  // two entries naming the same file are one item
    twice.file = Path("one.gz");
    // The same path written twice counts as one item, so the run succeeds and holds "a".
    twice.items = Path("dir/a.txt") + " " + Path("dir/a.txt");
    EXPECT_EQ(twice.Run(), 0);
    const std::string plain = Path("a.out");
    ASSERT_TRUE(gtlib_test::Run({"gzip", "-dc", Path("one.gz")}, plain));
    EXPECT_EQ(ReadFile(plain), "a");
}

// One window, 1 January to 31 December 2024, is used with the include flag and then with the
// exclude flag. The files are dated 2020 and 2024.
TEST_F(GtRunTest, DateWindowKeepsOrDropsItems) {
    WriteFile(Path("d/old.txt"), "old");
    WriteFile(Path("d/new.txt"), "new");
    ASSERT_TRUE(gtlib_test::Run({"touch", "-d", "2020-06-15 12:00:00", Path("d/old.txt")}));
    ASSERT_TRUE(gtlib_test::Run({"touch", "-d", "2024-06-15 12:00:00", Path("d/new.txt")}));
    struct Case {
        bool incl;
        std::vector<std::string> members;
    };
    const Case cases[] = {{true, {"new.txt"}}, {false, {"old.txt"}}};
    for (const auto& c : cases) {
        const std::string tar = Path(c.incl ? "incl.tar" : "excl.tar");
        GtCommand g(GT_TAR);
        g.file = tar;
        g.items = Path("d") + "/*.txt";
        g.c.bNoDirectoryNames = -1;
        g.date1 = "01012024";
        // Only one of the two flags is set per case: bInclDate keeps new.txt, bExclDate keeps
        // old.txt.
        g.date2 = "12312024";
        (c.incl ? g.c.bInclDate : g.c.bExclDate) = -1;
        ASSERT_EQ(g.Run(), 0);
        EXPECT_EQ(TarList(tar), c.members);
    }
}

// Adding b.txt to an archive by copying it, or by growing the file in place, must give identical
// bytes.
TEST_F(GtRunTest, GrowingAnArchiveGivesTheSameBytes) {
    WriteFile(Path("s/a.txt"), "alpha");
    WriteFile(Path("s/b.txt"), "bravo");
    // Both files get the same fixed time, so the headers of the two archives cannot differ by
    // timestamp.
    ASSERT_TRUE(gtlib_test::Run({"touch", "-d", "2024-01-01 00:00:00", Path("s/a.txt"), Path("s/b.txt")}));
    for (bool grow : {false, true}) {
        const std::string tar = Path(grow ? "grown.tar" : "copied.tar");
        for (const char* name : {"a.txt", "b.txt"}) {
            GtCommand g(GT_TAR);
            g.file = tar;
            g.items = Path("s/") + name;
            g.c.bNoDirectoryNames = -1;
            g.c.bGrowExistingFlag = grow;
            ASSERT_EQ(g.Run(), 0) << name << grow;
        }
    }
    EXPECT_EQ(ReadFile(Path("grown.tar")), ReadFile(Path("copied.tar")));
    EXPECT_EQ(TarList(Path("grown.tar")), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Adding to an archive whose last member is cut short fails and leaves the archive exactly as it was,
// whether it is copied or grown in place.
TEST_F(GtRunTest, AddingToADamagedArchiveChangesNothing) {
    // An archive of one 5000-byte member is cut short, and adding to it must fail with the archive
    // and the temporary folder unchanged.
    WriteFile(Path("s/big.txt"), std::string(5000, 'b'));
    WriteFile(Path("s/new.txt"), "new");
    for (bool grow : {false, true}) {
        SCOPED_TRACE(grow);
        const std::string tar = Path("cut.tar");
        std::filesystem::remove(tar);
        GtCommand make(GT_TAR);
        make.file = tar;
        make.items = Path("s/big.txt");
        make.c.bNoDirectoryNames = -1;
        ASSERT_EQ(make.Run(), 0);
        // A 5000-byte member takes a 512-byte header and 10 data blocks (5120 bytes). Cutting at
        // 2048 keeps the header and 1536 of those bytes, so the member ends too early.
        std::filesystem::resize_file(tar, 2048);
        const std::string before = ReadFile(tar);
        // The temporary folder is emptied before each run, so is_empty afterwards shows what this
        // run left behind.
        std::filesystem::remove_all(Path("tmp"));
        std::filesystem::create_directories(Path("tmp"));
        GtCommand add(GT_TAR);
        add.file = tar;
        add.items = Path("s/new.txt");
        add.temp = Path("tmp");
        add.c.bNoDirectoryNames = -1;
        add.c.bGrowExistingFlag = grow ? -1 : 0;
        EXPECT_NE(add.Run(), 0);
        EXPECT_EQ(ReadFile(tar), before);
        EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
    }
}

// What the engine packs keeps each file's own permission bits (less the write bits of a read-only item), as
// GNU tar lists and restores them, and ends with the two zero blocks GNU tar expects (it warns of nothing).
// What GNU tar packs comes back through the engine with the stored bits less the umask, as GNU tar itself
// restores them for a user other than root.
TEST_F(GtRunTest, PermissionBitsGoBothWaysBesideGnuTar) {
    // Each file's mode, and the first 10 characters that tar -tv must show for it.
    struct File {
        const char* name;
        mode_t mode;
        const char* listed;  // as tar -tv shows it
    } const files[] = {
        {"secret.txt", 0600, "-rw-------"},
        {"prog", 0755, "-rwxr-xr-x"},
        {"shared.txt", 0664, "-rw-rw-r--"},
        {"ro.txt", 0444, "-r--r--r--"},
    };
    std::string list;
    for (const auto& f : files) {
        WriteFile(Path(std::string("s/") + f.name), f.name);
        ::chmod(Path(std::string("s/") + f.name).c_str(), f.mode);
        list += (list.empty() ? "" : " ") + Path(std::string("s/") + f.name);
    }
    // umask can only be read by setting it, so it is set to 0 and at once put back to the value it
    // returned.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    GtCommand g(GT_TAR);
    g.file = Path("ours.tar");
    g.items = list;
    g.c.bNoDirectoryNames = -1;
    ASSERT_EQ(g.Run(), 0);
    const std::string ours = ReadFile(Path("ours.tar"));
    ASSERT_GE(ours.size(), 1024u);
    // The archive must end in 1024 zero bytes, the two 512-byte end blocks.
    EXPECT_EQ(ours.substr(ours.size() - 1024), std::string(1024, '\0'));
    // GNU tar's warnings are captured on their own, and there must be none.
    ASSERT_TRUE(gtlib_test::Run({"tar", "-tvf", Path("ours.tar")}, Path("listing.txt"), "", Path("warnings.txt")));
    EXPECT_EQ(ReadFile(Path("warnings.txt")), "");
    const std::string listing = ReadFile(Path("listing.txt"));
    for (const auto& f : files) {
        const std::size_t at = listing.find(f.name);
        ASSERT_NE(at, std::string::npos) << f.name;
        // Moves back to the start of the listing line that holds the name; the first 10 characters
        // there are the type and the permission letters.
        const std::size_t line = listing.rfind('\n', at);
        EXPECT_EQ(listing.substr(line == std::string::npos ? 0 : line + 1, 10), f.listed) << f.name;
    }
    // GNU tar restores them as stored (root keeps them whole, anyone else loses the umask's bits).
    std::filesystem::create_directories(Path("by-gnu"));
    ASSERT_TRUE(gtlib_test::Run({"tar", "-xf", Path("ours.tar"), "-C", Path("by-gnu")}));
    // Example: with umask 022, prog stays 0755 and shared.txt becomes 0644 for a user other than
    // root, while root keeps 0664.
    const mode_t gnu_mask = ::geteuid() == 0 ? 0 : mask;
    for (const auto& f : files) {
        struct stat st {};
        ASSERT_EQ(::stat(Path(std::string("by-gnu/") + f.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, f.mode & ~gnu_mask) << f.name;
    }
    // The engine restores what GNU tar stored, less the umask.
    ASSERT_TRUE(gtlib_test::Run({"tar", "-cf", Path("theirs.tar"), "-C", Path("s"), "secret.txt", "prog", "shared.txt",
                                 "ro.txt"}));
    // Unpacks GNU tar's archive without a filespec. The engine drops the umask's bits whether or
    // not it runs as root.
    UgtCommand u(UGT_UNTAR);
    u.file = Path("theirs.tar");
    u.dest = Path("by-engine");
    ASSERT_EQ(u.Run(), 0);
    for (const auto& f : files) {
        struct stat st {};
        ASSERT_EQ(::stat(Path(std::string("by-engine/") + f.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, f.mode & ~mask) << f.name;
    }
}

// An archive grown in place (bGrowExistingFlag) by more than the disk holds: the new members fit in the
// temporary file but not after the old ones. The append fails, and the archive (made by GNU tar, so padded
// to its tape block after the end blocks) is cut back to what it was, byte for byte. The full disk is a
// small tmpfs where the test may mount one, and in any case a file size limit, which fails the same writes.
TEST_F(GtRunTest, AppendThatRunsOutOfSpaceLeavesTheArchiveAsItWas) {
    // Sizes are chosen so that only the combined result fails. GNU tar pads the old archive to
    // 307200 bytes (30 records of 10240). The new member takes 500736 bytes on its own, which is
    // under 600000, but over 800000 once it follows the old data.
    const auto old_data = gtlib_test::Sample("random", 300000);
    const auto new_data = gtlib_test::Sample("random", 500000);
    WriteFile(Path("src/old.bin"), std::string(old_data.begin(), old_data.end()));
    WriteFile(Path("src/new.bin"), std::string(new_data.begin(), new_data.end()));
    struct Limit {
        const char* what;
        // apply chooses the folder and sets up the limit, returning false when that cannot be done
        // here; lift undoes it.
        std::function<bool(std::string& folder)> apply;  // false: not possible here
        std::function<void()> lift;
    };
    const std::string mount_point = Path("small");
    std::filesystem::create_directories(mount_point);
    const Limit limits[] = {
        {"a full tmpfs of 1 MiB",
         [&](std::string& folder) {
             folder = mount_point;
             // Mounting a tmpfs usually needs privileges; when it fails, that limit is skipped
             // instead of failing the test.
             return ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") == 0;
         },
         [&] { ::umount2(mount_point.c_str(), MNT_DETACH); }},
        {"a file size limit of 600000 bytes",
         [&](std::string& folder) {
             folder = Path("limited");
             std::filesystem::create_directories(folder);
             return true;
         },
         [] {}},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.what);
        std::string folder;
        // A limit that cannot be applied is reported and passed over; the other limit still runs.
        if (!limit.apply(folder)) {
            std::cout << "skipped (cannot mount here): " << limit.what << "\n";
            continue;
        }
        const std::string tar = folder + "/news.tar";
        // GNU tar makes the old archive, so it carries GNU's record padding after the end blocks.
        ASSERT_TRUE(gtlib_test::Run({"tar", "-cf", tar, "-C", Path("src"), "old.bin"}));
        const std::string before = ReadFile(tar);
        GtCommand add(GT_TAR);
        add.file = tar;
        add.items = Path("src/new.bin");
        add.c.bNoDirectoryNames = -1;
        add.c.bGrowExistingFlag = -1;
        // Keeps the failure from going through the message host.
        add.c.bAllQuiet = -1;
        int32_t result;
        // The tmpfs limits by space alone. The other folder relies on a process-wide file size
        // limit, which is set only around this run.
        if (folder == mount_point) {
            result = add.Run();
        } else {
            // Writes past the limit fail with EFBIG (the signal that would end the process is ignored).
            struct rlimit old_limit {};
            ::getrlimit(RLIMIT_FSIZE, &old_limit);
            // Ignoring SIGXFSZ makes writes past the limit fail instead of ending the process.
            const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = old_limit;
            small.rlim_cur = 600000;
            ::setrlimit(RLIMIT_FSIZE, &small);
            result = add.Run();
            ::setrlimit(RLIMIT_FSIZE, &old_limit);
            std::signal(SIGXFSZ, old_handler);
        }
        EXPECT_EQ(result, GTE_WRITE);
        // == instead of EXPECT_EQ, so a mismatch does not print 300000 bytes.
        EXPECT_TRUE(ReadFile(tar) == before);
        std::vector<std::string> left;
        // Any file other than the archive would be a temporary file left behind.
        for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"news.tar"});  // no temporary file stays
        EXPECT_EQ(TarList(tar), std::vector<std::string>{"old.bin"});
        limit.lift();
    }
}

// Threads compress at the same time, with a control's own state block or the thread's own state, and each
// gets its own complete member.
TEST_F(GtRunTest, ThreadsRunWithTheirOwnStates) {
    // Four inputs of different sizes and kinds; each thread compresses one of them into its own
    // file.
    std::vector<std::string> inputs;
    for (int i = 0; i < 4; ++i) {
        // The third argument differs for each file; the samples are otherwise made as in the other
        // tests.
        const auto data = gtlib_test::Sample(i % 2 ? "text" : "random", 300000 + static_cast<std::size_t>(i) * 1000, i);
        inputs.emplace_back(data.begin(), data.end());
        WriteFile(Path("t" + std::to_string(i) + ".bin"), inputs.back());
    }
    std::vector<int32_t> results(4, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // `i` is captured by value. Each thread writes only its own slot of `results`, so no two
        // threads touch the same element.
        threads.emplace_back([&, i] {
            GtCommand g(GT_GZIP);
            g.c.lpMessageDisplay = nullptr;
            g.file = Path("t" + std::to_string(i) + ".gz");
            g.items = Path("t" + std::to_string(i) + ".bin");
            // Factors 1, 3, 5 and 7, so the threads do not all do the same work.
            g.c.lCompFactor = 1 + i * 2;
            g.c.bAllQuiet = -1;
            // Odd threads go through Run and GtMain, with a state of their own. Even threads set
            // up a private block and call GtRunBlock directly.
            if (i % 2) {
                results[static_cast<std::size_t>(i)] = g.Run();
                return;
            }
            std::vector<unsigned char> block(GtStateSize());
            GtInitState(block.data());
            // Only these pointers are set here. The message procedure set to null above stays null
            // on this path, since Run is not called.
            g.c.lpszGTFile = g.file.c_str();
            g.c.lpszItemList = g.items.c_str();
            g.c.lpszDestination = g.dest.c_str();
            g.c.lpszTempPath = g.temp.c_str();
            results[static_cast<std::size_t>(i)] = GtRunBlock(block.data(), env.context, &g.c);
            GtReleaseState(block.data());
        });
    }
    // All threads are joined before `results` or the outputs are read.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[static_cast<std::size_t>(i)], 0);
        const std::string plain = Path("t" + std::to_string(i) + ".out");
        // GNU gzip must restore each thread's input exactly; a member mixed with another thread's
        // data would fail here.
        ASSERT_TRUE(gtlib_test::Run({"gzip", "-dc", Path("t" + std::to_string(i) + ".gz")}, plain));
        EXPECT_EQ(ReadFile(plain), inputs[static_cast<std::size_t>(i)]);
    }
}

// A file that shrinks while it is being archived ends the run with the read error: no archive is made
// or changed with a member whose data are not the file's.
TEST_F(GtRunTest, SourceShrinkingWhileArchivedIsAReadError) {
    // Static, because the status procedure must be a lambda without captures so that it converts
    // to a function pointer.
    static std::string shrink;
    auto cutSource = [](const char*, int32_t, int32_t, void*) -> int32_t {
        // The first status call cuts the source to 1000 bytes. Clearing `shrink` makes every later
        // call do nothing.
        if (!shrink.empty()) std::filesystem::resize_file(shrink, 1000);
        shrink.clear();
        return 0;
    };
    for (bool grow : {false, true}) {
        SCOPED_TRACE(grow);
        // Both sources are written again on each pass, because the previous pass cut big.bin.
        WriteFile(Path("s/keep.txt"), "kept");
        WriteFile(Path("s/big.bin"), std::string(100000, 'b'));
        const std::string tar = Path("shrink.tar");
        std::filesystem::remove(tar);
        GtCommand first(GT_TAR);
        first.file = tar;
        first.items = Path("s/keep.txt");
        first.c.bNoDirectoryNames = -1;
        ASSERT_EQ(first.Run(), 0);
        // The archive after the good first run, which the failing run must leave byte for byte.
        const std::string before = ReadFile(tar);
        std::filesystem::remove_all(Path("tmp"));
        std::filesystem::create_directories(Path("tmp"));
        shrink = Path("s/big.bin");
        GtCommand add(GT_TAR);
        add.file = tar;
        add.items = Path("s/big.bin");
        add.temp = Path("tmp");
        add.c.bNoDirectoryNames = -1;
        add.c.bGrowExistingFlag = grow ? -1 : 0;
        add.c.lpMinorStatus = cutSource;
        EXPECT_EQ(add.Run(), GTE_READ);
        // An empty `shrink` proves the status procedure ran, so the source really was cut during
        // the run.
        EXPECT_TRUE(shrink.empty());  // the source was cut while its data were copied
        EXPECT_EQ(ReadFile(tar), before);
        EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
        ASSERT_EQ(add.Errors().size(), 1u);
        // The single error must name the file that shrank.
        EXPECT_NE(add.Errors()[0].find("big.bin"), std::string::npos) << add.Errors()[0];
    }
}

// A temporary folder on another file system: the finished output is copied over the old one and the
// temporary file goes.
TEST_F(GtRunTest, TemporaryFolderOnAnotherFileSystem) {
    // mkdtemp replaces the X's in place, which the writable data() of the string allows.
    std::string shm = "/dev/shm/gtengine-XXXXXX";
    if (!std::filesystem::is_directory("/dev/shm") || ::mkdtemp(shm.data()) == nullptr)
        GTEST_SKIP() << "no second file system";
    struct stat a {}, b {};
    ::stat(shm.c_str(), &a);
    ::stat(env.dir.path().c_str(), &b);
    // Equal device numbers mean the same file system, so there is nothing to test. The folder just
    // made is removed before skipping.
    if (a.st_dev == b.st_dev) {
        std::filesystem::remove_all(shm);
        GTEST_SKIP() << "the temporary folder is on the same file system";
    }
    WriteFile(Path("s/one.txt"), std::string(50000, '1'));
    WriteFile(Path("s/two.txt"), "two");
    for (int32_t action : {GT_GZIP, GT_TAR}) {
        SCOPED_TRACE(action);
        const std::string out = Path(action == GT_GZIP ? "x.gz" : "x.tar");
        // An older output is present, so the result has to replace it across file systems.
        WriteFile(out, "an older file");
        GtCommand g(action);
        g.file = out;
        g.items = action == GT_GZIP ? Path("s/one.txt") : Path("s/*.txt");
        g.temp = shm;
        g.c.bNoDirectoryNames = -1;
        // For TAR the older file is removed, because an existing archive would be added to, and
        // this file is not one.
        if (action == GT_TAR) std::filesystem::remove(out);
        EXPECT_EQ(g.Run(), 0);
        // The temporary file on the other file system must be gone after a successful run.
        EXPECT_TRUE(std::filesystem::is_empty(shm));
        if (action == GT_GZIP) {
            const std::string plain = Path("x.out");
            ASSERT_TRUE(gtlib_test::Run({"gzip", "-dc", out}, plain));
            EXPECT_EQ(ReadFile(plain), std::string(50000, '1'));
        } else {
            EXPECT_EQ(TarList(out), (std::vector<std::string>{"one.txt", "two.txt"}));
        }
    }

    // A copy that stops half-way (here the host cancels as soon as the copy has begun: the output is no
    // longer the old file, or a new temporary file stands beside it) leaves the old output in place.
    static std::string watched;
    // Static for the same reason as above: the status lambda cannot capture.
    watched = Path("y.gz");
    WriteFile(watched, "an older file");
    // Cancels as soon as the output no longer holds the old text, or a .TMP file appears beside
    // it.
    auto cancelOnChange = [](const char*, int32_t, int32_t, void*) -> int32_t {
        if (ReadFile(watched) != "an older file") return 1;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(watched).parent_path()))
            if (e.path().extension() == ".TMP") return 1;
        return 0;
    };
    GtCommand g(GT_GZIP);
    g.file = watched;
    g.items = Path("s/one.txt");
    g.temp = shm;
    g.c.lpMajorStatus = cancelOnChange;
    // The run must fail, and the old output must survive unchanged.
    EXPECT_NE(g.Run(), 0);
    EXPECT_EQ(ReadFile(watched), "an older file");
    std::filesystem::remove_all(shm);
}

// A memory block stored as a TAR member, which GNU tar lists and extracts with the same content.
TEST_F(GtRunTest, MemoryIntoATarArchive) {
    const std::string text = "ordine in memoria";
    GtCommand g(GT_TAR_MEMTOFILE);
    g.file = Path("m.tar");
    g.items = "ordine.txt";
    g.c.lpMemBlock = reinterpret_cast<const unsigned char*>(text.data());
    g.c.lMemBlockSize = static_cast<int32_t>(text.size());
    ASSERT_EQ(g.Run(), 0) << (g.Errors().empty() ? "" : g.Errors()[0]);
    EXPECT_EQ(TarList(Path("m.tar")), std::vector<std::string>{"ordine.txt"});
    ASSERT_TRUE(gtlib_test::Run({"tar", "-xf", Path("m.tar"), "-C", env.dir.path()}));
    EXPECT_EQ(ReadFile(Path("ordine.txt")), text);
}

// With bDiagnostic the run writes a dump of its command record to the diagnostic log, followed by
// the error.
TEST_F(GtRunTest, DiagnosticLogOfACompressionRun) {
    GtCommand g(GT_GZIP);
    g.file = Path("x.gz");
    g.items = Path("missing.txt");
    g.c.bDiagnostic = -1;
    g.c.bAllQuiet = -1;
    // The pointers are set by hand because DumpText must see the complete record before the run,
    // and Run would start GtMain on its own.
    g.c.lpszGTFile = g.file.c_str();
    g.c.lpszItemList = g.items.c_str();
    g.c.lpszDestination = g.dest.c_str();
    g.c.lpszTempPath = g.temp.c_str();
    g.c.lpszEncryptCode = g.code.c_str();
    g.c.lpszIncludeList = g.include.c_str();
    g.c.lpszExludeList = g.exclude.c_str();
    g.c.lpszDate1 = g.date1.c_str();
    g.c.lpszDate2 = g.date2.c_str();
    g.c.lpMessageDisplay = &test::ScriptedHost::Proc;
    g.c.lpMessageDisplayData = &g.host;
    // Taken before the run, so the expected log holds the record exactly as it was handed over.
    const std::string dump = DumpText(env.context, g.c);
    EXPECT_EQ(GtMain(&g.c, env.context), GTE_NONE);
    EXPECT_EQ(env.Diagnostic(), dump + "\r\nItemList does not match any file names\n\r\n");
    // bAllQuiet keeps the error out of the message host, though it still reaches the diagnostic
    // log.
    EXPECT_TRUE(g.Errors().empty());
}

// A minor status procedure that always answers 1 is ignored, unless GTSO_MINORCANCEL is set.
TEST_F(GtRunTest, MinorCancelStopsOnlyWithTheSubOption) {
    const auto data = gtlib_test::Sample("random", 400000);
    WriteFile(Path("r.bin"), std::string(data.begin(), data.end()));
    auto cancel = [](const char*, int32_t, int32_t, void*) -> int32_t { return 1; };
    GtCommand plain(GT_GZIP);
    plain.file = Path("r1.gz");
    plain.items = Path("r.bin");
    plain.c.lpMinorStatus = cancel;
    // Without the sub-option the answer 1 has no effect, and the run completes.
    EXPECT_EQ(plain.Run(), 0);
    GtCommand stop(GT_GZIP);
    stop.file = Path("r2.gz");
    stop.items = Path("r.bin");
    stop.c.lpMinorStatus = cancel;
    stop.c.dwGTSubOptions = GTSO_MINORCANCEL;
    EXPECT_EQ(stop.Run(), GTE_ABORT);
    // A cancelled run leaves no partial output.
    EXPECT_FALSE(Exists(Path("r2.gz")));
}

// A run that fails half-way (source read error, cancel, a member that is not there) leaves no temporary
// file behind and the output that was already there exactly as it was.
TEST_F(GtRunTest, FailedRunLeavesNoTemporaryFileAndTheOldOutput) {
    const auto data = gtlib_test::Sample("random", 400000);
    WriteFile(Path("src/big.bin"), std::string(data.begin(), data.end()));
    WriteFile(Path("src/empty.txt"), "");
    // Static counters, so that lambdas without captures can use them; the loop resets both before
    // each case.
    static int majorCalls;
    // Lets the first major status call pass and cancels from the second on.
    auto cancelSecond = [](const char*, int32_t, int32_t, void*) -> int32_t { return ++majorCalls >= 2 ? 1 : 0; };
    auto cancelMinor = [](const char*, int32_t, int32_t, void*) -> int32_t { return 1; };
    // Stream hosts: 100000 bytes of data, then an error or a cancel instead of the end.
    static int streamCalls;
    // Gives 10 reads of up to 10000 bytes (100000 in all), then a zero-length read answered with
    // the given end answer instead of an end.
    auto stream = [](int32_t dir, unsigned char* buf, int32_t* size, int32_t endAnswer, int32_t* answer) {
        if (dir != MEM_READ_DATA) return;
        if (streamCalls++ < 10) {
            const int32_t n = std::min<int32_t>(*size, 10000);
            // The fill byte changes from one call to the next.
            std::memset(buf, 'x' + streamCalls % 3, static_cast<std::size_t>(n));
            *size = n;
            *answer = MEM_CONTINUE;
        } else {
            *size = 0;
            *answer = endAnswer;
        }
    };
    // A static pointer lets the capture-free procedures below reach `stream`, which they could not
    // capture.
    static decltype(stream)* streamFn = nullptr;
    streamFn = &stream;
    auto failingStream = [](int32_t dir, unsigned char* buf, int32_t* size, uint32_t, uint32_t, uint32_t, uint32_t,
                            void*, int32_t* answer) { (*streamFn)(dir, buf, size, MEM_ERROR, answer); };
    auto cancelledStream = [](int32_t dir, unsigned char* buf, int32_t* size, uint32_t, uint32_t, uint32_t, uint32_t,
                              void*, int32_t* answer) { (*streamFn)(dir, buf, size, MEM_CANCEL, answer); };
    struct Case {
        const char* what;
        int32_t action;
        std::string output, items;
        std::function<void(GtCommand&)> setup;
        int32_t code;
    };
    const Case cases[] = {
        {"unreadable source", GT_GZIP, "out.gz", "src/empty.txt", [](GtCommand&) {}, GTE_READ},
        {"cancel before the member", GT_GZIP, "out.gz", "src/big.bin",
         [&](GtCommand& g) { g.c.lpMajorStatus = cancelSecond; }, GTE_ABORT},
        {"cancel inside the member", GT_GZIP, "out.gz", "src/big.bin",
         [&](GtCommand& g) {
             g.c.lpMinorStatus = cancelMinor;
             g.c.dwGTSubOptions = GTSO_MINORCANCEL;
         },
         GTE_ABORT},
        {"cancel of a TAR run", GT_TAR, "out.tar", "src/big.bin",
         [&](GtCommand& g) {
             g.c.lpMinorStatus = cancelMinor;
             g.c.dwGTSubOptions = GTSO_MINORCANCEL;
         },
         GTE_ABORT},
        {"TAR delete of a member that is not there", GT_TAR_DELETE, "out.tar", "",
         [](GtCommand& g) { g.c.lIndex = 7; }, GTE_INDEX},
        {"stream whose host fails after some data", GT_GZIP_MEMTOFILE_STREAM, "out.gz", "",
         [&](GtCommand& g) {
             g.items = "flusso.txt";
             g.callbacks.lpMemToMemProc = failingStream;
             g.c.lpCallbackStruct = &g.callbacks;
         },
         GTE_READ},
        {"stream cancelled by its host", GT_GZIP_MEMTOFILE_STREAM, "out.gz", "",
         [&](GtCommand& g) {
             g.items = "flusso.txt";
             g.callbacks.lpMemToMemProc = cancelledStream;
             g.c.lpCallbackStruct = &g.callbacks;
         },
         GTE_ABORT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        majorCalls = 0;
        streamCalls = 0;
        std::filesystem::remove_all(Path("tmp"));
        std::filesystem::create_directories(Path("tmp"));
        std::string old;
        // Plain outputs get simple text to protect. TAR cases get a real one-member archive, so
        // the run has a valid archive to change.
        if (c.action != GT_TAR && c.action != GT_TAR_DELETE) {
            old = "an older member";
            WriteFile(Path(c.output), old);
        } else {
            WriteFile(Path("src/keep.txt"), "kept");
            GtCommand first(GT_TAR);
            first.file = Path(c.output);
            first.items = Path("src/keep.txt");
            first.c.bNoDirectoryNames = -1;
            ASSERT_EQ(first.Run(), 0);
            old = ReadFile(Path(c.output));
        }
        GtCommand g(c.action);
        g.file = Path(c.output);
        // An empty item list stays empty instead of becoming the folder's own path.
        g.items = c.items.empty() ? "" : Path(c.items);
        g.temp = Path("tmp");
        g.c.bNoDirectoryNames = -1;
        c.setup(g);
        EXPECT_EQ(g.Run(), c.code);
        // Whatever the failure, the output must still be exactly what was there before.
        EXPECT_EQ(ReadFile(Path(c.output)), old);
        EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
    }
}

// Encrypted data is round-tripped through both memory-to-memory actions, then a host stream is
// compressed into a file that GNU gzip reads.
TEST_F(GtRunTest, EncryptedMemoryRoundTripAndAStreamIntoAFile) {
    const auto data = gtlib_test::Sample("skewed", 70000);
    PipeHost pack, unpack;
    pack.in.assign(data.begin(), data.end());
    GtCommand m(GT_GZIP_MEMTOMEM);
    m.items = "dati.bin";
    m.c.bEncryptFlag = -1;
    m.code = "chiave di prova";
    m.Stream(&PipeHost::Proc, &pack);
    ASSERT_EQ(m.Run(), 0);
    unpack.in = pack.out;
    // Decrypting needs the same code as the pack, or the output cannot match.
    UgtCommand u(UGT_GUNZIP_MEMTOMEM);
    u.file.clear();
    u.c.bDecryptFlag = -1;
    u.code = "chiave di prova";
    u.Stream(&PipeHost::Proc, &unpack);
    ASSERT_EQ(u.Run(), 0);
    // == instead of EXPECT_EQ, so a mismatch does not print 70000 bytes.
    EXPECT_TRUE(unpack.out == pack.in);

    PipeHost source;
    source.in = "dal flusso al file\n";
    // Reads its input from the host procedure, but writes a normal gzip file.
    GtCommand s(GT_GZIP_MEMTOFILE_STREAM);
    s.file = Path("stream.gz");
    s.items = "flusso.txt";
    s.Stream(&PipeHost::Proc, &source);
    ASSERT_EQ(s.Run(), 0) << (s.Errors().empty() ? "" : s.Errors()[0]);
    const std::string plain = Path("stream.out");
    ASSERT_TRUE(gtlib_test::Run({"gzip", "-dc", Path("stream.gz")}, plain));
    EXPECT_EQ(ReadFile(plain), source.in);
}

TEST_F(GtRunTest, EmptyMemberReportsFullProgress) {
    const std::string empty = Path("empty");
    WriteFile(empty, "");
    // An empty member made by GNU gzip; -n stores no name or time.
    ASSERT_TRUE(gtlib_test::Run({"gzip", "-c", "-n", empty}, Path("empty.gz")));
    std::vector<int32_t> percents;
    UgtCommand u;
    u.file = Path("empty.gz");
    u.dest = Path("out");
    // A lambda without captures, so that it converts to the status procedure type. It collects the
    // percentages through lpMinorUserData.
    u.c.lpMinorStatus = [](const char*, int32_t percent, int32_t, void* user) -> int32_t {
        static_cast<std::vector<int32_t>*>(user)->push_back(percent);
        return 0;
    };
    u.c.lpMinorUserData = &percents;
    ASSERT_EQ(u.Run(), 0);
    EXPECT_TRUE(Exists(Path("out/empty")));
    ASSERT_FALSE(percents.empty());
    // Even with no data to unpack, the last percentage reported must be 100.
    EXPECT_EQ(percents.back(), 100);
}

// What a pack leaves out is named in the event log with why, and a link is read through only when it leads to
// a file inside the folder being packed: a link to a file outside it never brings that file's content in.
TEST_F(GtRunTest, PackNamesWhatItLeavesOutAndNeverReadsThroughALinkLeadingOut) {
    namespace fs = std::filesystem;
    // The folder mixes items that must be packed with items that must be left out: hidden names,
    // an empty folder, links of each kind and a FIFO.
    const std::string src = Path("src");
    WriteFile(src + "/keep.txt", "kept");
    WriteFile(src + "/sub/in.txt", "inside");
    WriteFile(src + "/.hidden.txt", "hidden");
    WriteFile(src + "/.git/config", "dot folder");
    WriteFile(Path("secret.txt"), "outside the folder");
    fs::create_directories(src + "/empty");
    // Relative to its own folder, this link points at a file inside the folder being packed.
    fs::create_symlink("sub/in.txt", src + "/inside.txt");
    fs::create_symlink("../secret.txt", src + "/outside.txt");
    // An absolute link to the outside file, placed one folder down.
    fs::create_symlink(Path("secret.txt"), src + "/sub/absolute.txt");
    fs::create_symlink("sub", src + "/folder.lnk");
    fs::create_symlink("nowhere.txt", src + "/dangling.txt");
    // A FIFO, which is neither a regular file nor a folder.
    ASSERT_EQ(::mkfifo((src + "/pipe.txt").c_str(), 0600), 0);
    const struct {
        bool recurse;
        std::vector<std::string> members;
        std::vector<std::string> leftOut;  // "path [Skipped] (why)" lines
    } cases[] = {
        {true,
         {"inside.txt", "keep.txt", "sub/in.txt"},
         {src + "/.git/ [Skipped] (folder whose name starts with a point)",
          src + "/.hidden.txt [Skipped] (hidden file, packed only with bIncludeSysHidden)",
          src + "/empty/ [Skipped] (empty folder)", src + "/folder.lnk [Skipped] (link to a folder, not followed)",
          src + "/dangling.txt [Skipped] (link to nothing)",
          src + "/outside.txt [Skipped] (link leads out of the folder being packed)",
          src + "/sub/absolute.txt [Skipped] (link leads out of the folder being packed)",
          src + "/pipe.txt [Skipped] (neither file nor folder)"}},
        {false,
         {"inside.txt", "keep.txt"},
         {src + "/.hidden.txt [Skipped] (hidden file, packed only with bIncludeSysHidden)",
          src + "/folder.lnk [Skipped] (link to a folder, not followed)", src + "/dangling.txt [Skipped] (link to nothing)",
          src + "/outside.txt [Skipped] (link leads out of the folder being packed)",
          src + "/pipe.txt [Skipped] (neither file nor folder)"}},
    };
    // With recursion, sub/in.txt is packed and the items skipped inside folders are named. Without
    // it, only the top folder's items are considered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recurse ? "recursing" : "one folder");
        test::LogEnvironment logs;
        const std::string tar = Path(c.recurse ? "deep.tar" : "flat.tar");
        GtCommand add(GT_TAR);
        add.file = tar;
        add.items = src + "/*.*";
        add.c.bRecurseFlag = c.recurse ? -1 : 0;
        add.c.bAllQuiet = -1;
        // Relative paths give the member names that are listed; GTSO_LOGGTRESULTS writes the
        // skipped lines that are looked for below.
        add.c.dwGTSubOptions = GTSO_RELATIVE_PATH | GTSO_LOGGTRESULTS;
        ASSERT_EQ(add.Run(), GTE_OK);
        EXPECT_EQ(TarList(tar), c.members);
        const std::string events = logs.Events();
        // Each skipped item must appear as a whole line of the event log, with its reason.
        for (const std::string& line : c.leftOut) EXPECT_NE(events.find(line + "\r\n"), std::string::npos) << line << "\n" << events;
        // The outside file is never named in the log, not even as skipped.
        EXPECT_EQ(events.find("secret"), std::string::npos) << events;
        // The link inside the folder brought its file's content, the one leading out nothing.
        UgtCommand u(UGT_UNTAR);
        u.file = tar;
        u.dest = Path(c.recurse ? "deep" : "flat");
        u.filespec = "*.*";
        u.c.bRecurseFlag = -1;
        ASSERT_EQ(u.Run(), 0);
        // The member for the inside link holds the content of the file it points to.
        EXPECT_EQ(ReadFile(u.dest + "/inside.txt"), "inside");
    }
}

// A name the TAR header cannot hold ends the pack with the code of a bad name, the cause and the name; the
// archive is left as it was.
TEST_F(GtRunTest, NameTooLongForTheArchiveIsNamedWithTheCause) {
    // Each stored path breaks a different limit: a file name longer than 99 characters, or folders
    // that no split into 154 plus 99 characters can hold.
    const struct {
        const char* what;
        std::string stored;
    } cases[] = {
        {"a name of 100 characters", "n/" + std::string(100, 'x')},
        {"folders that no split fits", std::string(100, 'd') + "/" + std::string(100, 'e') + "/x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = Path("long");
        std::filesystem::remove_all(root);
        WriteFile(root + "/" + c.stored, "data");
        const std::string tar = Path("long.tar");
        std::filesystem::remove(tar);
        GtCommand add(GT_TAR);
        add.file = tar;
        add.items = root + "/*.*";
        add.c.bRecurseFlag = -1;
        add.c.dwGTSubOptions = GTSO_RELATIVE_PATH;
        // The run stops with GTE_NAME instead of writing a header that cannot hold the name.
        EXPECT_EQ(add.Run(), GTE_NAME);
        ASSERT_EQ(add.Errors().size(), 1u);
        const std::string shown = add.Errors()[0];
        // rfind from position 0 checks that the message begins with this text. The first 60
        // characters of the name show that the offending path is named.
        EXPECT_EQ(shown.rfind("Missing file name (name too long for a TAR header (at most 154 characters of folders, then "
                              "99): " + c.stored.substr(0, 60), 0), 0u)
            << shown;
        // The archive did not exist before the run, and it still does not.
        EXPECT_FALSE(Exists(tar));
    }
}

}  // namespace
}  // namespace gtlib
