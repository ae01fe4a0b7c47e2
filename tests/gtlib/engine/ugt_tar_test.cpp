// TAR actions of the decompression engine, the overwrite prompts, and the client's news unpacking.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "gtlib/engine/tar.h"
#include "gtlib/engine/ugt_engine.h"
#include "ugt_test_support.h"

namespace gtlib {
namespace {

using test::Exists;
using test::GzipBuilder;
using test::ReadFile;
using test::UgtCommand;
using test::WriteFile;

// True only when stat succeeds and the owner's write bit is clear, so a missing path counts as not
// read-only rather than failing the check.
bool ReadOnly(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// Each test gets its own LogEnvironment whose dir holds the source files, the archives and the
// default output folder, so tests never see one another's files or log lines.
class UgtTarTest : public ::testing::Test {
protected:
    test::LogEnvironment env;
    std::string Path(const std::string& name) const { return env.dir / name; }
    std::string Out() const { return env.dir / "out"; }

    // A TAR made by GNU tar from files under src/ (names relative to src/).
    std::string GnuTar(const std::vector<std::pair<std::string, std::string>>& files, const std::string& name = "a.tar") {
        // Names are passed relative to src/ through -C, so the members are stored without the
        // folder's absolute path and come out directly under the destination.
        std::vector<std::string> argv = {"tar", "-cf", Path(name), "-C", Path("src")};
        for (const auto& [n, content] : files) {
            // Each file is written before tar runs, so the archive holds exactly these contents; a
            // later call with the same archive name rewrites the archive.
            WriteFile(Path("src/" + n), content);
            argv.push_back(n);
        }
        EXPECT_TRUE(gtlib_test::Run(argv));
        return Path(name);
    }
};

// ---------------------------------------------------------------------------------------------------------
// The client's news archive: tar | gzip, gunzip then untar, no folder names, read-only files overwritten
// ---------------------------------------------------------------------------------------------------------

TEST_F(UgtTarTest, NewsArchiveIsUnpackedLikeTheClientDoes) {
    WriteFile(Path("src/IFCK03_OUT_MORVEN.DAT"), "documenti\r\n");
    WriteFile(Path("src/listino"), std::string(40000, 'L'));
    WriteFile(Path("src/README"), "senza punto");
    const std::string news = Path("news");
    ASSERT_TRUE(gtlib_test::Run({"tar", "-cf", Path("tar.tmp"), "-C", Path("src"), "IFCK03_OUT_MORVEN.DAT",
                                 "listino", "README"}));
    // The first gzip run fails when the news folder does not exist yet; the comma expression then
    // makes the folder and runs gzip again, so the ASSERT fails only if the second attempt fails
    // too.
    ASSERT_TRUE(gtlib_test::Run({"gzip", "-c", "-n", Path("tar.tmp")}, news + "/notizie.gz.tmp") ||
                (std::filesystem::create_directories(news),
                 gtlib_test::Run({"gzip", "-c", "-n", Path("tar.tmp")}, news + "/notizie.gz.tmp")));
    ASSERT_EQ(::rename((news + "/notizie.gz.tmp").c_str(), (news + "/notizie.gz").c_str()), 0);
    // A stale, read-only copy of listino stands in the folder, so the untar below has to use both
    // the overwrite flag and UGTSO_OVERWRITE_RO to replace it.
    WriteFile(news + "/listino", "old price list");
    ::chmod((news + "/listino").c_str(), 0444);

    UgtCommand gunzip(UGT_GUNZIP);
    gunzip.file = news + "/notizie.gz";
    gunzip.dest = news + "/";
    gunzip.c.bOverWriteFlag = -1;
    gunzip.c.dwUGTSubOptions = UGTSO_OVERWRITE_RO;
    gunzip.c.bNoDirectoryNames = -1;
    gunzip.c.bAllQuiet = -1;
    ASSERT_EQ(gunzip.Run(), 0);
    // The output name is the archive's name less its .gz ending.
    ASSERT_TRUE(Exists(news + "/notizie"));

    UgtCommand untar(UGT_UNTAR);
    untar.file = news + "/notizie";
    untar.dest = news + "/";
    untar.filespec = "*.*";
    untar.c.bOverWriteFlag = -1;
    untar.c.dwUGTSubOptions = UGTSO_OVERWRITE_RO | UGTSO_LOGGTRESULTS;
    untar.c.bNoDirectoryNames = -1;
    untar.c.bAllQuiet = -1;
    ASSERT_EQ(untar.Run(), 0);
    // Three members give three written files; the existing listino counts as well, since it was
    // overwritten.
    EXPECT_EQ(untar.c.lReturnCount, 3);
    EXPECT_EQ(ReadFile(news + "/IFCK03_OUT_MORVEN.DAT"), "documenti\r\n");
    EXPECT_EQ(ReadFile(news + "/listino"), std::string(40000, 'L'));
    EXPECT_EQ(ReadFile(news + "/README"), "senza punto");
    // Quiet with overwrite set means the host is never asked anything, not even for the read-only
    // file.
    EXPECT_TRUE(untar.host.calls.empty());
    // The log is compared as a whole: the header line the environment writes must equal this
    // literal, and the member lines must appear in archive order, with [Overwritten] only for
    // listino, the one file that was already there.
    EXPECT_EQ(env.Events(),
              "--- Selbrik-GT Event Log - Version: 5.00.02 - 12/10/26  10:15:31 ---\r\n" + news +
                  "/IFCK03_OUT_MORVEN.DAT [Extracted]\r\n" + news + "/listino [Overwritten]\r\n" + news +
                  "/README [Extracted]\r\n");
}

TEST_F(UgtTarTest, ReadOnlyFilesGiveWayOnlyToOverwriteOrYes) {
    // The same member goes through both paths, UNTAR of a GNU TAR and GUNZIP of a GZIP stream
    // whose stored name is a.txt, so both actions are held to one rule for read-only files.
    const std::string tar = GnuTar({{"a.txt", "new"}});
    WriteFile(Path("a.gz"), GzipBuilder::With(0x08, "a.txt").Build("new"));
    struct Case {
        bool gzip, overwrite, quiet;
        int32_t code;
        std::string content;
    };
    // With overwrite set the read-only file is replaced and the code is 0; quiet without overwrite
    // keeps it and the run reports UGTE_SKIP.
    const Case cases[] = {
        {false, true, false, 0, "new"}, {true, true, false, 0, "new"},
        {false, false, true, UGTE_SKIP, "old"}, {true, false, true, UGTE_SKIP, "old"},
    };
    for (const auto& c : cases) {
        test::ScratchDir out;
        // The existing file is made read-only before each run.
        WriteFile(out / "a.txt", "old");
        ::chmod((out / "a.txt").c_str(), 0444);
        UgtCommand u(c.gzip ? UGT_GUNZIP : UGT_UNTAR);
        u.file = c.gzip ? Path("a.gz") : tar;
        u.dest = out.path();
        u.filespec = "*.*";
        u.c.bOverWriteFlag = c.overwrite;
        u.c.bAllQuiet = c.quiet;
        EXPECT_EQ(u.Run(), c.code) << c.gzip << c.overwrite;
        EXPECT_EQ(ReadFile(out / "a.txt"), c.content) << c.gzip << c.overwrite;
    }
}

TEST_F(UgtTarTest, FoldersAndFilespecsSelectMembers) {
    // Four members at three depths, so the cases can tell top-level matching, recursion into
    // folders and matching in a named folder apart.
    const std::string tar = GnuTar({{"top.txt", "1"}, {"docs/a.txt", "2"}, {"docs/b.bin", "3"}, {"docs/sub/c.txt", "4"}});
    struct Case {
        const char* filespec;
        bool recurse, noDirs;
        std::vector<std::string> files;
    };
    // Without recursion "*.txt" finds only top.txt; with it the same spec reaches docs and
    // docs/sub. A backslash separator is accepted, a space separates several specs,
    // bNoDirectoryNames drops the folders ("docs/b.bin" comes out as b.bin), and an empty spec
    // extracts every member even without recursion.
    const Case cases[] = {
        {"*.txt", false, false, {"top.txt"}},
        {"*.txt", true, false, {"top.txt", "docs/a.txt", "docs/sub/c.txt"}},
        {"docs/*.txt", false, false, {"docs/a.txt"}},
        {"docs\\*.*", true, false, {"docs/a.txt", "docs/b.bin", "docs/sub/c.txt"}},
        {"*.bin top.txt", true, true, {"b.bin", "top.txt"}},
        {"", false, false, {"top.txt", "docs/a.txt", "docs/b.bin", "docs/sub/c.txt"}},
    };
    for (const auto& c : cases) {
        test::ScratchDir out;
        UgtCommand u(UGT_UNTAR);
        u.file = tar;
        u.dest = out.path();
        u.filespec = c.filespec;
        u.c.bRecurseFlag = c.recurse;
        u.c.bNoDirectoryNames = c.noDirs;
        ASSERT_EQ(u.Run(), 0) << c.filespec;
        // lReturnCount must equal the number of files found on disk, so no member is counted
        // without being written.
        EXPECT_EQ(u.c.lReturnCount, static_cast<int32_t>(c.files.size())) << c.filespec;
        std::vector<std::string> found;
        // Only regular files are collected; folders the run makes for its members are not part of
        // the expectation.
        for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
            if (e.is_regular_file()) found.push_back(std::filesystem::relative(e.path(), out.path()).string());
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = c.files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.filespec;
    }
}

TEST_F(UgtTarTest, LongNamesOfBothTarFormatsReadBack) {
    // The name is 60+1+60+1+30+4 = 156 characters, over the 100 a plain name field holds, so GNU
    // format needs its long-name record and ustar must split it into prefix and name; both paths
    // are read back.
    const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(30, 'f') + ".txt";
    WriteFile(Path("src/" + deep), "deep");
    ASSERT_TRUE(gtlib_test::Run({"tar", "--format=gnu", "-cf", Path("gnu.tar"), "-C", Path("src"), deep}));
    ASSERT_TRUE(gtlib_test::Run({"tar", "--format=ustar", "-cf", Path("ustar.tar"), "-C", Path("src"), deep}));
    for (const char* name : {"gnu.tar", "ustar.tar"}) {
        UgtCommand count(UGT_UNTAR_COUNTALLMEMBERS);
        count.file = Path(name);
        // The count fills count.tarInfo, which then seeds the enumeration so GETNEXTINFO starts
        // from the archive's first member.
        count.c.tarInfo = &count.tarInfo;
        ASSERT_EQ(count.Run(), 0) << name;
        std::vector<std::string> names;
        UgtCommand next(UGT_UNTAR_GETNEXTINFO);
        next.file = Path(name);
        next.tarInfo = count.tarInfo;
        next.c.tarInfo = &next.tarInfo;
        while (next.Run() == 0) names.emplace_back(FieldText(next.tarInfo.szFileName));
        std::string windows = deep;
        // The engine reports member names with backslash separators, so the expected name is
        // converted before the comparison.
        std::replace(windows.begin(), windows.end(), '/', '\\');
        ASSERT_FALSE(names.empty()) << name;
        EXPECT_EQ(names.back(), windows) << name;

        test::ScratchDir out;
        UgtCommand x(UGT_UNTAR);
        x.file = Path(name);
        x.dest = out.path();
        x.filespec = "*.*";
        x.c.bRecurseFlag = -1;
        ASSERT_EQ(x.Run(), 0) << name;
        // The file lands under its full forward-slash path inside the destination, with every
        // folder made along the way.
        EXPECT_EQ(ReadFile(out / deep), "deep") << name;
    }
}

TEST_F(UgtTarTest, CountEnumerateAndReadMemberInformation) {
    // The archive holds three files and one folder member, with fixed times, modes, owners and
    // ids, so every TARINFO field below has a known value.
    ASSERT_TRUE(test::Python(
        "import tarfile,io\n"
        "t=tarfile.open('" + Path("p.tar") + "','w',format=tarfile.USTAR_FORMAT)\n"
        "for n,d,m in [('uno.txt',b'1',0o644),('dir/',b'',0o755),('dir/due.dat',b'22',0o444),('tre.TXT',b'333',0o600)]:\n"
        "  i=tarfile.TarInfo(n); i.mtime=1796897731; i.mode=m; i.uname='farmacia'; i.gname='staff'; i.uid=7; i.gid=8\n"
        "  if n.endswith('/'): i.type=tarfile.DIRTYPE; t.addfile(i)\n"
        "  else: i.size=len(d); t.addfile(i,io.BytesIO(d))\n"
        "t.close()\n"));
    struct Seen {
        std::vector<std::string> names;
        // The enumeration callback records each name and answers TIE_CONTINUE so the count runs
        // through all members.
        static void Proc(TARINFO* info, void* user, int32_t* answer) {
            static_cast<Seen*>(user)->names.emplace_back(FieldText(info->szFileName));
            *answer = TIE_CONTINUE;
        }
    } seen;
    UgtCommand count(UGT_UNTAR_COUNTALLMEMBERS);
    count.file = Path("p.tar");
    count.c.tarInfo = &count.tarInfo;
    count.callbacks.lpTarEnumProc = &Seen::Proc;
    count.callbacks.lpTarEnumUserData = &seen;
    count.c.lpCallbackStruct = &count.callbacks;
    ASSERT_EQ(count.Run(), 0);
    EXPECT_EQ(count.c.lReturnCount, 4);
    // Folder members are reported too, with a trailing backslash, and the names keep their stored
    // case.
    EXPECT_EQ(seen.names, (std::vector<std::string>{"uno.txt", "dir\\", "dir\\due.dat", "tre.TXT"}));
    // After a count the information is set before the first member: the index is -1 while the name
    // is already the first member's.
    EXPECT_EQ(count.tarInfo.lIndex, -1);
    EXPECT_EQ(FieldText(count.tarInfo.szFileName), "uno.txt");

    UgtCommand next(UGT_UNTAR_GETNEXTINFO);
    next.file = Path("p.tar");
    next.tarInfo = count.tarInfo;
    next.c.tarInfo = &next.tarInfo;
    // Three calls advance through indexes 0, 1 and 2, landing on dir/due.dat.
    ASSERT_EQ(next.Run(), 0);
    ASSERT_EQ(next.Run(), 0);
    ASSERT_EQ(next.Run(), 0);
    const TARINFO& t = next.tarInfo;
    EXPECT_EQ(t.lIndex, 2);
    EXPECT_EQ(FieldText(t.szFileName), "dir\\due.dat");
    EXPECT_EQ(t.lMode, 0444);
    EXPECT_EQ(t.lUID, 7);
    EXPECT_EQ(t.lGID, 8);
    EXPECT_EQ(t.dwSizeL, 2u);
    EXPECT_EQ(t.lTypeFlag, '0');
    EXPECT_EQ(FieldText(t.szUName), "farmacia");
    EXPECT_EQ(FieldText(t.szGName), "staff");
    EXPECT_EQ(FieldText(t.szMagic), "ustar");
    // szVersion is compared through two characters only, since the field is not read as a
    // NUL-ended string.
    EXPECT_EQ(std::string(t.szVersion, 2), "00");
    EXPECT_EQ(FieldText(t.szDateTime), "12/10/2026 10:15:31");
    ASSERT_EQ(next.Run(), 0);
    // A fourth call returns tre.TXT and the fifth runs past the last member, which gives UGTE_EOF
    // rather than an error.
    EXPECT_EQ(next.Run(), UGTE_EOF);  // past the last member

    UgtCommand named(UGT_UNTAR_COUNTNAMEDMEMBERS);
    named.file = Path("p.tar");
    named.filespec = "*.txt";
    named.c.tarInfo = &named.tarInfo;
    ASSERT_EQ(named.Run(), 0);
    // Only uno.txt and tre.TXT match "*.txt": the match ignores case, and dir/due.dat and the
    // folder do not fit the spec.
    EXPECT_EQ(named.c.lReturnCount, 2);
    UgtCommand nextNamed(UGT_UNTAR_GETNEXTNAMEDINFO);
    nextNamed.file = Path("p.tar");
    nextNamed.filespec = "*.txt";
    nextNamed.tarInfo = named.tarInfo;
    nextNamed.c.tarInfo = &nextNamed.tarInfo;
    ASSERT_EQ(nextNamed.Run(), 0);
    // The second named call skips the members that do not match and stops on tre.TXT; a third runs
    // past the end.
    ASSERT_EQ(nextNamed.Run(), 0);
    EXPECT_EQ(FieldText(nextNamed.tarInfo.szFileName), "tre.TXT");
    EXPECT_EQ(nextNamed.Run(), UGTE_EOF);

    UgtCommand byIndex(UGT_UNTAR_GETINFOBYINDEX);  // no count before it: the index is built on demand
    byIndex.file = Path("p.tar");
    // Indexes count from 0, so index 3 is the fourth member, tre.TXT, and index 4 is past the end.
    byIndex.c.lIndex = 3;
    byIndex.c.tarInfo = &byIndex.tarInfo;
    ASSERT_EQ(byIndex.Run(), 0);
    EXPECT_EQ(FieldText(byIndex.tarInfo.szFileName), "tre.TXT");
    byIndex.c.lIndex = 4;
    EXPECT_EQ(byIndex.Run(), UGTE_EOF);
}

TEST_F(UgtTarTest, EnumerationStoppedByTheHostGivesAbort) {
    const std::string tar = GnuTar({{"a", "1"}, {"b", "2"}});
    UgtCommand count(UGT_UNTAR_COUNTALLMEMBERS);
    count.file = tar;
    count.c.tarInfo = &count.tarInfo;
    // A host that answers TIE_ABORT on the first member stops the count, and the whole action
    // reports UGTE_ABORT.
    count.callbacks.lpTarEnumProc = [](TARINFO*, void*, int32_t* answer) { *answer = TIE_ABORT; };
    count.c.lpCallbackStruct = &count.callbacks;
    EXPECT_EQ(count.Run(), UGTE_ABORT);
}

TEST_F(UgtTarTest, MemberByIndexToMemoryAndToFile) {
    const std::string tar = GnuTar({{"a.txt", "alpha"}, {"b.txt", "bravo charlie"}});
    std::vector<unsigned char> block(6, 0);
    UgtCommand m(UGT_UNTAR_FILETOMEM);
    m.file = tar;
    // Index 1 is b.txt, "bravo charlie"; starting at offset 6 and taking 5 bytes gives "charl",
    // and the sixth byte of the block stays 0.
    m.c.lIndex = 1;
    m.c.lpMemBlock = block.data();
    m.c.lMemBlockSize = 5;
    m.c.lStartingOffset = 6;
    ASSERT_EQ(m.Run(), 0);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 5), "charl");
    // lMemBlockSize comes back as the number of bytes actually copied.
    EXPECT_EQ(m.c.lMemBlockSize, 5);

    std::vector<unsigned char> whole(64, 0);
    UgtCommand byName(UGT_UNTAR_FILETOMEM);
    byName.file = tar;
    byName.filespec = "a.txt";
    byName.c.lpMemBlock = whole.data();
    // The block is one byte larger than the size given, so the zero byte after the data ends the
    // string checked below; the size comes back as the member's 5 bytes.
    byName.c.lMemBlockSize = 63;
    ASSERT_EQ(byName.Run(), 0);
    EXPECT_EQ(byName.c.lMemBlockSize, 5);
    EXPECT_STREQ(reinterpret_cast<char*>(whole.data()), "alpha");

    UgtCommand f(UGT_UNTAR);
    f.file = tar;
    f.dest = Out();
    // lIndex selects a single member for UGT_UNTAR as well: only a.txt is written.
    f.c.lIndex = 0;
    ASSERT_EQ(f.Run(), 0);
    EXPECT_EQ(ReadFile(Out() + "/a.txt"), "alpha");
    EXPECT_FALSE(Exists(Out() + "/b.txt"));
    f.c.lIndex = 7;
    // An index past the last member gives UGTE_INDEX for extraction, where the information actions
    // give UGTE_EOF.
    EXPECT_EQ(f.Run(), UGTE_INDEX);
}

TEST_F(UgtTarTest, HostileMembersAreSkippedAndNothingLeavesTheDestination) {
    // Four names try to leave the destination through "..", a leading slash or a climb after a
    // folder, and a symlink, a dangling hard link and a FIFO complete the set.
    ASSERT_TRUE(test::Python(
        "import tarfile,io\n"
        "t=tarfile.open('" + Path("h.tar") + "','w',format=tarfile.USTAR_FORMAT)\n"
        "for n in ['../evil.txt','ok.txt','/abs.txt','sub/../../up.txt']:\n"
        "  i=tarfile.TarInfo(n); i.size=2; t.addfile(i,io.BytesIO(b'xx'))\n"
        "l=tarfile.TarInfo('link'); l.type=tarfile.SYMTYPE; l.linkname='/etc/passwd'; t.addfile(l)\n"
        "h=tarfile.TarInfo('hard'); h.type=tarfile.LNKTYPE; h.linkname='missing.txt'; t.addfile(h)\n"
        "f=tarfile.TarInfo('pipe'); f.type=tarfile.FIFOTYPE; t.addfile(f)\n"
        "t.close()\n"));
    UgtCommand u(UGT_UNTAR);
    u.file = Path("h.tar");
    u.dest = Out() + "/in";
    u.filespec = "*.*";
    u.c.bRecurseFlag = -1;
    u.c.dwUGTSubOptions = UGTSO_LOGGTRESULTS;
    EXPECT_EQ(u.Run(), UGTE_SKIP);
    // ok.txt is written, and /abs.txt comes out as abs.txt inside the destination, its leading
    // slash dropped.
    EXPECT_EQ(u.c.lReturnCount, 2);  // ok.txt and abs.txt were written
    // Each skipped member named as stored, with "/" separators, and why it was skipped.
    const struct {
        const char* line;
    } skipped[] = {
        {"../evil.txt [Skipped] (its name leads out of the destination)\r\n"},
        {"sub/../../up.txt [Skipped] (its name leads out of the destination)\r\n"},
        {"link [Skipped] (link leads out of the destination)\r\n"},
        {"hard [Skipped] (hard link to a member not extracted)\r\n"},
        {"pipe [Skipped] (neither file, folder nor link)\r\n"},
    };
    const std::string events = env.Events();
    for (const auto& c : skipped) EXPECT_NE(events.find(c.line), std::string::npos) << c.line << events;
    // No log line contains a backslash, so names are logged in their stored form and not in the
    // engine's own backslash form.
    EXPECT_EQ(events.find('\\'), std::string::npos) << events;
    EXPECT_TRUE(Exists(Out() + "/in/ok.txt"));
    EXPECT_TRUE(Exists(Out() + "/in/abs.txt"));
    // The destination is Out()/in, so files climbing one level would land right here.
    EXPECT_FALSE(Exists(Out() + "/evil.txt"));
    EXPECT_FALSE(Exists(Out() + "/up.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(Out() + "/in/link"));  // a link leading out of the destination is never made
    EXPECT_FALSE(Exists("/abs.txt"));
}

// Folders come back with their stored modes (less the umask) and times once their members are written, as
// tar gives them: a private folder stays private, a read-only folder still gets its files, a folder whose
// member comes after its files and a folder met twice take the folder member's values (the last one).
TEST_F(UgtTarTest, FoldersGetTheirModesAndTimesAfterTheirMembers) {
    ASSERT_TRUE(test::Python(
        "import tarfile,io\n"
        "t=tarfile.open('" + Path("d.tar") + "','w',format=tarfile.USTAR_FORMAT)\n"
        "def d(n,m,tm):\n"
        "  i=tarfile.TarInfo(n); i.type=tarfile.DIRTYPE; i.mode=m; i.mtime=tm; t.addfile(i)\n"
        "def f(n):\n"
        "  i=tarfile.TarInfo(n); i.size=2; i.mode=0o644; i.mtime=1500000000; t.addfile(i,io.BytesIO(b'xx'))\n"
        "d('private',0o700,1000000000); f('private/f.txt')\n"
        "d('shared',0o755,1000000100); d('shared/inner',0o750,1000000200); f('shared/inner/g.txt')\n"
        "d('ro',0o555,1000000300); f('ro/h.txt'); f('ro/i.txt')\n"
        "f('late/x.txt'); d('late',0o711,1000000400)\n"
        "d('twice',0o777,1000000500); f('twice/y.txt'); d('twice',0o701,1000000600)\n"
        "t.close()\n"));
    // umask can only be read by setting it, so it is set and at once restored; the expected modes
    // are the stored ones less this mask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    UgtCommand u(UGT_UNTAR);
    u.file = Path("d.tar");
    u.dest = Out();
    u.filespec = "*.*";
    u.c.bRecurseFlag = -1;
    // Folder stamps are applied only after the members are written, which is how ro, at 0555, can
    // still receive h.txt and i.txt.
    ASSERT_EQ(u.Run(), 0);
    struct Case {
        const char* folder;
        mode_t mode;
        time_t mtime;
    };
    // late's folder member comes after its file and twice's folder is met twice; both take the
    // values of the last folder member, so twice gets 0701.
    const Case cases[] = {
        {"private", 0700, 1000000000}, {"shared", 0755, 1000000100}, {"shared/inner", 0750, 1000000200},
        {"ro", 0555, 1000000300},      {"late", 0711, 1000000400},   {"twice", 0701, 1000000600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        struct stat st {};
        ASSERT_EQ(::lstat((Out() + "/" + c.folder).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode & ~mask);
        EXPECT_EQ(st.st_mtime, c.mtime);
    }
    for (const char* file : {"private/f.txt", "shared/inner/g.txt", "ro/h.txt", "ro/i.txt", "late/x.txt", "twice/y.txt"})
        EXPECT_EQ(ReadFile(Out() + "/" + file), "xx") << file;
    ::chmod((Out() + "/ro").c_str(), 0755);  // so that the test folder can be removed
}

// A member whose path the run already wrote in a folder it made itself still meets the overwrite rules: the
// run remembers what it put there (a file, or a link) instead of looking.
TEST_F(UgtTarTest, AMemberMetTwiceInAFreshFolderMeetsTheOverwriteRules) {
    // The archive holds d/a.txt twice, then d/l as a symlink to a.txt and then d/l again as a
    // regular file, all inside a folder the run creates.
    ASSERT_TRUE(test::Python(
        "import tarfile,io\n"
        "t=tarfile.open('" + Path("twice.tar") + "','w',format=tarfile.USTAR_FORMAT)\n"
        "def f(n,b):\n"
        "  i=tarfile.TarInfo(n); i.size=len(b); t.addfile(i,io.BytesIO(b))\n"
        "f('d/a.txt',b'one'); f('d/a.txt',b'two')\n"
        "l=tarfile.TarInfo('d/l'); l.type=tarfile.SYMTYPE; l.linkname='a.txt'; t.addfile(l)\n"
        "f('d/l',b'file')\n"
        "t.close()\n"));
    struct Case {
        const char* what;
        bool overwrite;
        int32_t code;
        const char* a;
        bool linkLeft;
    };
    // Without overwrite the second a.txt and the file version of d/l are skipped, so the first
    // content and the link stay; with overwrite the last member wins each time.
    const Case cases[] = {
        {"quiet, no overwrite: the first stays", false, UGTE_SKIP, "one", true},
        {"overwrite: the last wins", true, 0, "two", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Out());
        UgtCommand u(UGT_UNTAR);
        u.file = Path("twice.tar");
        u.dest = Out();
        u.filespec = "*.*";
        u.c.bRecurseFlag = -1;
        u.c.bAllQuiet = -1;
        u.c.bOverWriteFlag = c.overwrite ? -1 : 0;
        EXPECT_EQ(u.Run(), c.code);
        EXPECT_EQ(ReadFile(Out() + "/d/a.txt"), c.a);
        EXPECT_EQ(std::filesystem::is_symlink(Out() + "/d/l"), c.linkLeft);
        if (!c.linkLeft) {
            // d/l holds "file" while d/a.txt holds "two", so the file replaced the link instead of
            // being written through it into a.txt.
            EXPECT_EQ(ReadFile(Out() + "/d/l"), "file");
        }
    }
}

// Small files going into fresh folders are written beside the walk (several at a time); with LF to CR LF
// every member is written by the walk itself. Both runs give the same files, links, log lines, count and
// code, also when a member fails among files still being written: nothing stands under its name and no
// file after it is left.
TEST_F(UgtTarTest, FilesWrittenBesideTheWalkComeOutAsWhenWrittenOneByOne) {
    struct Case {
        const char* what;
        bool failing;  // a member whose name is too long for the folder, among the files of d2
        int32_t code;
        int32_t count;
    };
    // Each of 4 folders holds 40 files, plus 4 hard links and one symlink, so 165 entries are
    // made. With the long name placed before d2/f20, d0 and d1 complete (80 files, 2 links, the
    // symlink) and 20 files of d2 come out before UGTE_CREATE ends the run: 103.
    const Case cases[] = {
        {"every member written", false, 0, 4 * 40 + 4 + 1},
        {"a name the folder refuses ends the run", true, UGTE_CREATE, 2 * 40 + 2 + 1 + 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::Python(
            "import tarfile,io\n"
            "t=tarfile.open('" + Path("many.tar") + "','w',format=tarfile.GNU_FORMAT)\n"
            "def f(n,b):\n"
            "  i=tarfile.TarInfo(n); i.size=len(b); i.mtime=1000000+len(n); t.addfile(i,io.BytesIO(b))\n"
            "for k in range(4):\n"
            "  d=tarfile.TarInfo('d%d' % k); d.type=tarfile.DIRTYPE; d.mode=0o755; t.addfile(d)\n"
            "  for i in range(40):\n"
            "    if " + (c.failing ? "True" : "False") + " and k==2 and i==20: f('d2/'+'x'*300, b'long')\n"
            "    f('d%d/f%02d' % (k,i), bytes([65+k])*(100*i+k))\n"
            "  l=tarfile.TarInfo('h%d' % k); l.type=tarfile.LNKTYPE; l.linkname='d%d/f07' % k; t.addfile(l)\n"
            "  if k==0:\n"
            "    s=tarfile.TarInfo('d0/s'); s.type=tarfile.SYMTYPE; s.linkname='f01'; t.addfile(s)\n"
            "t.close()\n"));
        struct Run {
            int32_t code = -1;
            int32_t count = -1;
            std::string events;
            std::vector<std::string> files;  // each file's name, size and first byte; each link's name and target
        };
        // The same archive is unpacked twice into a cleared destination, and only the log text
        // added by this run is kept, so the two runs can be compared exactly.
        auto untar = [&](bool one_by_one) {
            std::filesystem::remove_all(Out());
            const std::string before = env.Events();
            UgtCommand u(UGT_UNTAR);
            u.file = Path("many.tar");
            u.dest = Out();
            u.filespec = "*.*";
            u.c.bRecurseFlag = -1;
            // LF to CR LF makes the walk write every member itself; the data are runs of a single
            // letter with no LF, so the bytes come out the same either way.
            u.c.bLFtoCRLF = one_by_one ? -1 : 0;  // the data hold no LF
            u.c.dwUGTSubOptions = UGTSO_LOGGTRESULTS;
            Run r;
            r.code = u.Run();
            r.count = u.c.lReturnCount;
            r.events = env.Events().substr(before.size());
            for (const auto& e : std::filesystem::recursive_directory_iterator(Out())) {
                // Folders are left out, but a symlink to a folder is kept, since is_symlink is
                // checked first.
                if (e.is_directory() && !e.is_symlink()) continue;
                const std::string rel = std::filesystem::relative(e.path(), Out());
                const std::string bytes = e.is_symlink() ? std::string() : ReadFile(e.path());
                r.files.push_back(rel + (e.is_symlink() ? " -> " + std::filesystem::read_symlink(e.path()).string()
                                                        : " " + std::to_string(bytes.size()) + bytes.substr(0, 1)));
            }
            std::sort(r.files.begin(), r.files.end());
            return r;
        };
        const Run beside = untar(false);
        const Run alone = untar(true);
        EXPECT_EQ(beside.code, c.code);
        EXPECT_EQ(beside.count, c.count);
        EXPECT_EQ(beside.code, alone.code);
        EXPECT_EQ(beside.count, alone.count);
        EXPECT_EQ(beside.events, alone.events);
        EXPECT_EQ(beside.files, alone.files);
        // Every counted member stands on disk as a file or link, and nothing else does.
        EXPECT_EQ(beside.files.size(), static_cast<std::size_t>(c.count));
        // The last file of d1 is logged, so the log does not stop early while files are still
        // being written beside the walk.
        EXPECT_NE(beside.events.find("/d1/f39 [Extracted]"), std::string::npos) << beside.events;
        // The refused name, a run of x characters, is never logged as written.
        EXPECT_EQ(beside.events.find("xxx"), std::string::npos) << beside.events;
        // No partly written file is left under a temporary .part name, even when the run ends with
        // an error.
        for (const std::string& f : beside.files) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
        if (!c.failing) {
            // h3 links to d3/f07, which holds 100*7+3 = 703 bytes of the letter 65+3, 'D'.
            EXPECT_EQ(ReadFile(Out() + "/h3"), std::string(703, 'D'));
            // d0/s points to f01 in the same folder: 100*1+0 = 100 bytes of 'A'.
            EXPECT_EQ(ReadFile(Out() + "/d0/s"), std::string(100, 'A'));
        }
    }
}

// A folder that is a link when the modes are restored (or lies below one) is left alone: what the link leads
// to keeps its mode and time.
TEST_F(UgtTarTest, RestoringFolderModesNeverGoesThroughALink) {
    const std::string dest = Out(), outside = Path("outside");
    std::filesystem::create_directories(dest + "/real");
    std::filesystem::create_directories(outside + "/sub");
    ::chmod(outside.c_str(), 0755);
    ::chmod((outside + "/sub").c_str(), 0755);
    // dest/link leads to a folder outside the destination that already has its own mode and time.
    std::filesystem::create_directory_symlink(outside, dest + "/link");
    // TarRestoreFolders is called directly with stamps for the link, for a folder below it and for
    // a real folder, all private and with the same old time.
    std::vector<TarFolderStamp> folders = {{"link", 0700, 1000000000}, {"link/sub", 0700, 1000000000},
                                           {"real", 0700, 1000000000}};
    TarRestoreFolders(dest, folders);
    struct stat st {};
    for (const std::string& p : {outside, outside + "/sub"}) {
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The folders behind the link keep their 0755 and their current time.
        EXPECT_EQ(st.st_mode & 0777, 0755u) << p;
        EXPECT_NE(st.st_mtime, 1000000000) << p;
    }
    ASSERT_EQ(::stat((dest + "/real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The real folder still gets its stamp, so the link skip does not stop the other folders.
    EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST_F(UgtTarTest, CorruptHeaderIsAStructureError) {
    const std::string tar = GnuTar({{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    std::string bytes = ReadFile(tar);
    // Each member takes 512 header bytes plus its data padded to 512, so the second header starts
    // at 1024; the checksum field spans bytes 148 to 155, so byte 150 lies inside it.
    bytes[1024 + 150] = '7';  // the second member's checksum digits
    WriteFile(Path("bad.tar"), bytes);
    UgtCommand u(UGT_UNTAR);
    u.file = Path("bad.tar");
    u.dest = Out();
    u.filespec = "*.*";
    // A bad checksum is a structure error both when extracting and when counting.
    EXPECT_EQ(u.Run(), UGTE_STRUCT);
    UgtCommand count(UGT_UNTAR_COUNTALLMEMBERS);
    count.file = Path("bad.tar");
    count.c.tarInfo = &count.tarInfo;
    EXPECT_EQ(count.Run(), UGTE_STRUCT);
}

// An archive that ends inside a member, or inside a header, is never reported as a success, and the file
// the member would have replaced stays exactly as it was, with nothing else left in its folder.
TEST_F(UgtTarTest, TruncatedArchiveFailsAndKeepsTheExistingFile) {
    // Each member takes 512 header bytes plus 3000 data bytes padded to 3072, so the second header
    // starts at 3584.
    const std::string tar = GnuTar({{"a.txt", std::string(3000, 'a')}, {"b.txt", std::string(3000, 'b')}});
    const std::string bytes = ReadFile(tar);
    struct Case {
        const char* what;
        std::size_t size;
    };
    // The cuts fall inside data and inside headers of both members; a cut anywhere past 3584
    // leaves the first member whole.
    const Case cases[] = {
        {"cut inside the first member's data", 1024},
        {"cut inside the first header", 300},
        {"cut inside the second member's data", 3584 + 1024},
        {"cut inside the second header", 3584 + 100},
        {"cut at the end of the first data block", 512 + 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Out());
        WriteFile(Path("cut.tar"), bytes.substr(0, c.size));
        WriteFile(Out() + "/a.txt", "old a");
        WriteFile(Out() + "/b.txt", "old b");
        UgtCommand u(UGT_UNTAR);
        u.file = Path("cut.tar");
        u.dest = Out();
        u.filespec = "*.*";
        u.c.bOverWriteFlag = -1;
        // Any nonzero code is accepted, as long as the run does not report success.
        EXPECT_NE(u.Run(), 0);
        const std::string a = ReadFile(Out() + "/a.txt");  // a complete first member may have come out
        // The first file may be the new one only when the cut lies past 3584, where its member is
        // complete.
        EXPECT_TRUE(a == "old a" || (c.size > 3584 && a == std::string(3000, 'a'))) << a.size();
        EXPECT_EQ(ReadFile(Out() + "/b.txt"), "old b");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Out())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        // Only the two original names stand in the folder: no partial or temporary file is left
        // beside them.
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

TEST_F(UgtTarTest, FreshenAndUpdateCompareMemberAndFileTimes) {
    const std::string tar = GnuTar({{"old.txt", "new content"}, {"new.txt", "new content"}, {"absent.txt", "x"}});
    // The second tar run rewrites the archive, so old.txt and new.txt are stored with the touched
    // time and absent.txt with the time it was written.
    ASSERT_TRUE(gtlib_test::Run({"touch", "-d", "2020-01-01 00:00:00 UTC", Path("src/old.txt"), Path("src/new.txt")}));
    ASSERT_TRUE(gtlib_test::Run({"tar", "-cf", tar, "-C", Path("src"), "old.txt", "new.txt", "absent.txt"}));
    struct Case {
        bool freshen;
        std::vector<std::string> written;
    };
    const Case cases[] = {{true, {"old.txt"}}, {false, {"old.txt", "absent.txt"}}};
    for (const auto& c : cases) {
        test::ScratchDir out;
        WriteFile(out / "old.txt", "older");
        WriteFile(out / "new.txt", "newer");
        // The existing old.txt is older than its member and the existing new.txt is newer, so only
        // old.txt may be replaced.
        ASSERT_TRUE(gtlib_test::Run({"touch", "-d", "2019-01-01 00:00:00 UTC", out / "old.txt"}));
        ASSERT_TRUE(gtlib_test::Run({"touch", "-d", "2021-01-01 00:00:00 UTC", out / "new.txt"}));
        UgtCommand u(UGT_UNTAR);
        u.file = tar;
        u.dest = out.path();
        u.filespec = "*.*";
        u.c.bOverWriteFlag = -1;
        (c.freshen ? u.c.bFreshenFlag : u.c.bUpdateFlag) = -1;
        ASSERT_EQ(u.Run(), 0);
        EXPECT_EQ(ReadFile(out / "old.txt"), "new content");
        EXPECT_EQ(ReadFile(out / "new.txt"), "newer");
        EXPECT_EQ(Exists(out / "absent.txt"), !c.freshen);
        // Only files that were written are counted; new.txt, kept because it is newer, is not.
        EXPECT_EQ(u.c.lReturnCount, static_cast<int32_t>(c.written.size()));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Overwrite prompts answered by a scripted host
// ---------------------------------------------------------------------------------------------------------

TEST_F(UgtTarTest, OverwritePromptAnswers) {
    const std::string tar = GnuTar({{"a.txt", "new a"}, {"b.txt", "new b"}});
    struct Case {
        const char* what;
        std::vector<int32_t> answers;
        std::string rename;
        int32_t code;
        std::string a, b;
        std::size_t prompts;
    };
    // The answers are taken in turn, one for each prompt: yes to all covers both files after a
    // single prompt, cancel stops at the first, and a rename with no path given leaves a.txt
    // untouched.
    const Case cases[] = {
        {"yes, yes", {6, 6}, "", 0, "new a", "new b", 2},
        {"yes to all", {kAnswerYesToAll}, "", 0, "new a", "new b", 1},
        {"no, yes", {7, 6}, "", UGTE_SKIP, "old a", "new b", 2},
        {"cancel", {2}, "", UGTE_ABORT, "old a", "old b", 1},
        {"rename, no", {kAnswerRename, 7}, "renamed.txt", UGTE_SKIP, "old a", "old b", 2},
        {"rename cancelled, yes", {kAnswerRename, 6}, "", UGTE_SKIP, "old a", "new b", 2},
        {"not an answer", {42, 6}, "", UGTE_SKIP, "old a", "new b", 2},
    };
    for (const auto& c : cases) {
        test::ScratchDir out;
        WriteFile(out / "a.txt", "old a");
        WriteFile(out / "b.txt", "old b");
        ::chmod((out / "b.txt").c_str(), 0444);
        test::RecordingUi ui;
        // Only the rename cases script a target path; without one the rename dialog gives nothing
        // back.
        if (!c.rename.empty()) ui.renameAnswers = {out / c.rename};
        ui.dialogAnswers = {7, 7, 7};  // an answer that does not fit falls to the dialog
        ui.Install(env.context);
        UgtCommand u(UGT_UNTAR);
        u.file = tar;
        u.dest = out.path();
        u.filespec = "*.*";
        u.host.answers = c.answers;
        EXPECT_EQ(u.Run(), c.code) << c.what;
        EXPECT_EQ(ReadFile(out / "a.txt"), c.a) << c.what;
        EXPECT_EQ(ReadFile(out / "b.txt"), c.b) << c.what;
        std::size_t prompts = 0;
        // Only overwrite prompts are counted and checked; other host calls are ignored.
        for (const auto& call : u.host.calls) {
            if (call.kind != MSGID_GTOVERWRT) continue;
            ++prompts;
            EXPECT_EQ(call.style, 15);
            const bool isB = call.text1.find("b.txt") != std::string::npos;
            EXPECT_EQ(call.number1, isB ? 1 : 0) << c.what;
            EXPECT_EQ(call.text1, (out / (isB ? "b.txt" : "a.txt")).string() +
                                      (isB ? " exists and is Read Only, do you want to overwrite it?"
                                           : " exists, do you want to overwrite it?"));
        }
        EXPECT_EQ(prompts, c.prompts) << c.what;
        if (!c.rename.empty()) {
            EXPECT_EQ(ReadFile(out / c.rename), "new a") << c.what;
            EXPECT_EQ(ui.renameAsked, std::vector<std::string>{out / "a.txt"});
        }
        if (c.b == "new b") {
            // A read-only file replaced after a yes is no longer read-only.
            EXPECT_FALSE(ReadOnly(out / "b.txt")) << c.what;
        }
    }
    // The recording UI is removed from the shared context so it cannot answer in later code.
    env.context.ui = {};
}

TEST_F(UgtTarTest, QuietAndOverwriteFlagDecideWithoutAsking) {
    const std::string tar = GnuTar({{"a.txt", "new a"}});
    struct Case {
        bool quiet, overwrite;
        int32_t code;
        std::string content;
        std::string event;
    };
    const Case cases[] = {{true, false, UGTE_SKIP, "old a", "[Skipped] (exists and was kept)"},
                          {true, true, 0, "new a", "[Overwritten]"},
                          {false, true, 0, "new a", "[Overwritten]"}};
    for (const auto& c : cases) {
        // A fresh LogEnvironment for each case keeps the search to that case's log lines.
        test::LogEnvironment logs;
        test::ScratchDir out;
        WriteFile(out / "a.txt", "old a");
        UgtCommand u(UGT_UNTAR);
        u.file = tar;
        u.dest = out.path();
        u.filespec = "*.*";
        u.c.bAllQuiet = c.quiet;
        u.c.bOverWriteFlag = c.overwrite;
        u.c.dwUGTSubOptions = UGTSO_LOGGTRESULTS;
        EXPECT_EQ(u.Run(), c.code);
        EXPECT_EQ(ReadFile(out / "a.txt"), c.content);
        // Quiet or overwrite alone decide, so the host is never asked in any case.
        EXPECT_TRUE(u.host.calls.empty());
        EXPECT_NE(logs.Events().find((out / "a.txt").string() + " " + c.event), std::string::npos) << logs.Events();
    }
}

TEST_F(UgtTarTest, GunzipPromptAndTheArchiveItself) {
    // The stored name equals the archive's own name and the destination is the archive's folder,
    // so the output would replace the archive itself.
    WriteFile(Path("same.gz"), GzipBuilder::With(0x08, "same.gz").Build("self"));
    UgtCommand self(UGT_GUNZIP);
    self.file = Path("same.gz");
    self.dest = env.dir.path();
    self.c.bOverWriteFlag = -1;
    EXPECT_EQ(self.Run(), UGTE_SKIP);
    ASSERT_EQ(self.Errors().size(), 1u);
    // The run stops with UGTE_SKIP and exactly one error, and the archive keeps its compressed
    // bytes.
    EXPECT_EQ(self.Errors()[0], UgtErrorText(UGTE_SKIP, FindMessage(895)));
    EXPECT_NE(ReadFile(Path("same.gz")), "self");

    WriteFile(Path("x.gz"), GzipBuilder::With(0x08, "x.txt").Build("fresh"));
    WriteFile(Out() + "/x.txt", "stale");
    UgtCommand yes(UGT_GUNZIP);
    yes.file = Path("x.gz");
    yes.dest = Out();
    // The scripted yes lets the stale file be overwritten.
    yes.host.answers = {6};
    EXPECT_EQ(yes.Run(), 0);
    EXPECT_EQ(ReadFile(Out() + "/x.txt"), "fresh");
    UgtCommand no(UGT_GUNZIP);
    no.file = Path("x.gz");
    no.dest = Out();
    no.host.answers = {7};
    // A no skips the file and, unlike the self-overwrite case, records no error.
    EXPECT_EQ(no.Run(), UGTE_SKIP);
    EXPECT_TRUE(no.Errors().empty());
}

TEST_F(UgtTarTest, RenameProcedureChoosesTheOutputPathAndTime) {
    WriteFile(Path("r.gz"), GzipBuilder::With(0x08, "r.txt").Build("renamed"));
    struct Renamer {
        std::string to;
        std::string seenName, seenOrig, seenDate;
        uint32_t seenOptions = 0;
        // The procedure records what the engine offered, then writes a new path and time back into
        // the same struct, returning 0 to accept.
        static int32_t Proc(RENAMESTRUCT* r, void* user) {
            auto* self = static_cast<Renamer*>(user);
            self->seenName = FieldText(r->szItemName);
            self->seenOrig = FieldText(r->szOrigItemName);
            self->seenDate = FieldText(r->szDateTime);
            self->seenOptions = r->dwOptions;
            CopyToField(r->szItemName, self->to);
            CopyToField(r->szDateTime, "12/31/2001 23:59:59");
            return 0;
        }
    } renamer;
    renamer.to = Out() + "/elsewhere/r2.txt";
    UgtCommand u(UGT_GUNZIP);
    u.file = Path("r.gz");
    u.dest = Out();
    u.c.lpRenameProc = &Renamer::Proc;
    u.c.lpRenameUserData = &renamer;
    ASSERT_EQ(u.Run(), 0);
    // The procedure sees the full default output path and, apart from it, the bare name the stream
    // stores.
    EXPECT_EQ(renamer.seenName, Out() + "/r.txt");
    EXPECT_EQ(renamer.seenOrig, "r.txt");
    EXPECT_EQ(renamer.seenDate, "01/01/1970 00:00:00");
    EXPECT_EQ(renamer.seenOptions, 2u);
    // The data go to the path the procedure chose, in a folder that did not exist before.
    EXPECT_EQ(ReadFile(renamer.to), "renamed");
    struct stat st;
    ASSERT_EQ(::stat(renamer.to.c_str(), &st), 0);
    // The file's time is the one the procedure wrote into szDateTime, taken as UTC.
    EXPECT_EQ(st.st_mtime, 1009843199);

    // A TAR member goes to the path the procedure chose as well, its folders made first.
    const std::string tar = GnuTar({{"t.txt", "tar member"}});
    renamer.to = Out() + "/altrove/dentro/t2.txt";
    UgtCommand t(UGT_UNTAR);
    t.file = tar;
    t.dest = Out();
    t.filespec = "*.*";
    t.c.lpRenameProc = &Renamer::Proc;
    t.c.lpRenameUserData = &renamer;
    ASSERT_EQ(t.Run(), 0);
    // A TAR member reaches the procedure with a different dwOptions value than the GZIP member.
    EXPECT_EQ(renamer.seenOptions, 1u);
    EXPECT_EQ(ReadFile(renamer.to), "tar member");
    // Nothing is written at the default path once the procedure has picked another.
    EXPECT_FALSE(Exists(Out() + "/t.txt"));
}

}  // namespace
}  // namespace gtlib
