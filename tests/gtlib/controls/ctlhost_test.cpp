// The control host program, run as a separate process against a registry of the test's own.
#ifdef CTLHOST
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tests/platform/com/temp_registry.h"

namespace {

// Runs the host binary whose path the CTLHOST macro supplies. The returned HostRun carries the
// exit status and both captured output streams, and every test below checks these.
HostRun RunHost(const std::vector<std::string>& args) { return RunProgram(CTLHOST, args); }

// The text must be directly followed by a newline, so "ErrorCode=1" does not match inside
// "ErrorCode=11". The start of the line is not anchored, so the text also matches as the tail of a
// longer line.
bool Has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

}  // namespace

TEST(CtlHost, RegistersCreatesSetsAndReadsBack) {
    TempRegistry reg;
    // The registry path comes before --register, so registration lands in the temporary registry
    // that --progid then creates from. A string, a boolean and a number are set. TarIndex is read
    // without being set, so its expected -1 is the control's starting value.
    const HostRun r = RunHost({"--registry", reg.path(), "--register", SBGTACTX_MODULE, "--progid", "ugtactx.ugtactx.1",
                           "--set", "GTFile=/tmp/notizie.tar", "--set", "bOverwriteFlag=true", "--set",
                           "ugtSubOptions=258", "--action", "0", "--get", "GTFile", "--get", "bOverwriteFlag",
                           "--get", "ugtSubOptions", "--get", "TarIndex"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "created ugtactx.ugtactx.1")) << r.out;
    // Two results follow an action: first the call's own result code in hex, then the control's
    // ErrorCode property read back.
    EXPECT_TRUE(Has(r.out, "action 0 UGT_NO_ACTION: 0x00000000")) << r.out;
    EXPECT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;
    // Strings are printed quoted, booleans as true or false, and numbers in decimal.
    EXPECT_TRUE(Has(r.out, "GTFile=\"/tmp/notizie.tar\"")) << r.out;
    EXPECT_TRUE(Has(r.out, "bOverwriteFlag=true")) << r.out;
    EXPECT_TRUE(Has(r.out, "ugtSubOptions=258")) << r.out;
    EXPECT_TRUE(Has(r.out, "TarIndex=-1")) << r.out;
}

TEST(CtlHost, HelpGoesToStandardOutputWithEverythingAHostNeeds) {
    // Both spellings must behave the same; SCOPED_TRACE labels any failure with the flag in use.
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const HostRun r = RunHost({flag});
        EXPECT_EQ(r.status, 0);
        // Help is written only to standard output, and standard error must stay completely empty.
        EXPECT_EQ(r.err, "");
        // rfind with position 0 checks that the output starts with the usage line, not merely that
        // it contains it.
        EXPECT_EQ(r.out.rfind("usage: ctlhost", 0), 0u) << r.out;
        // The list covers every option, both controls' action tables in their padded columns, the
        // value syntaxes and the exit status section. Action 15 of the unpacking control is
        // expected to be listed with no name.
        for (const char* text :
             {"--registry FILE", "--register LIB", "--unregister LIB", "--progid NAME", "--set NAME=VALUE",
              "--answer EVENT.ARG=VALUE", "--action ACTION", "--get NAME", "Actions of ugtactx.ugtactx.1",
              "Actions of gtactx.gtactx.1", " 1  UGT_GUNZIP ", " 2  UGT_UNTAR ", "14  UGT_UNTAR_GETNEXTNAMEDINFO ",
              "15  (no name) ", " 1  GT_GZIP ", " 2  GT_TAR ", " 7  GT_TAR_MEMTOFILE ", "true or false",
              "hex:0A1B", "--set GTFile=", "Exit status"})
            EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
}

// Bad arguments name what is wrong, exit 2, and nothing is set or run.
TEST(CtlHost, UnknownOptionsActionsAndPropertiesAreNamed) {
    TempRegistry reg;
    // Registration is done once; each case then reuses the registry path r without --register.
    ASSERT_EQ(RunHost({"--registry", reg.path(), "--register", SBGTACTX_MODULE}).status, 0);
    const std::string r = reg.path();
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    // Each case pairs its arguments with a fragment of the expected standard error. "UGT_UNTAR" is
    // an action of the other control, so action names are resolved per control. Fragments are
    // partial matches, so "for gtactx" also matches the full progid.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--registry", r, "--progid", "ugtactx.ugtactx.1", "--action", "abc"}, "unknown action 'abc' for ugtactx.ugtactx.1"},
        {{"--registry", r, "--progid", "gtactx.gtactx.1", "--action", "UGT_UNTAR"}, "unknown action 'UGT_UNTAR' for gtactx"},
        {{"--registry", r, "--progid", "gtactx.gtactx.1", "--set", "bGrowExistingFlag=true", "--action", "0"},
         "gtactx.gtactx.1 has no property 'bGrowExistingFlag'"},
        {{"--registry", r, "--progid", "ugtactx.ugtactx.1", "--get", "NoSuch"}, "has no property 'NoSuch'"},
        {{"--registry", r, "--progid", "ugtactx.ugtactx.1", "--set", "GTFile"}, "--set takes NAME=VALUE, not 'GTFile'"},
        {{"--registry", r, "--progid"}, "option --progid needs a value"},
        {{"--registry", r, "--action", "1"}, "need --progid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const HostRun h = RunHost(c.args);
        EXPECT_EQ(h.status, 2);
        EXPECT_NE(h.err.find(c.said), std::string::npos) << h.err;
        // Set and action reports start with these words, so their absence shows the host reported
        // no set and no action before rejecting the arguments.
        EXPECT_EQ(h.out.find("set "), std::string::npos) << h.out;
        EXPECT_EQ(h.out.find("action "), std::string::npos) << h.out;
    }
    // An unregistered progid is a different failure from a bad argument. It exits 1, not 2, prints
    // the creation result on standard output and prints a readable reason on standard error.
    const HostRun unknown = RunHost({"--registry", r, "--progid", "nothing.here"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(Has(unknown.out, "create nothing.here: 0x80040154")) << unknown.out;
    EXPECT_NE(unknown.err.find("cannot create nothing.here: the class is not registered"), std::string::npos) << unknown.err;
}

// A number is set whole: MaxOutputSize takes 64 bits; a number a property cannot hold, or a bound below zero,
// fails the set with its reason instead of being cut to 32 bits.
TEST(CtlHost, NumbersAreSetWholeOrRefused) {
    TempRegistry reg;
    ASSERT_EQ(RunHost({"--registry", reg.path(), "--register", SBGTACTX_MODULE}).status, 0);
    struct Case {
        const char* set;
        int status;
        const char* said;  // on standard output when the set holds, else on standard error
    };
    // The first two values do not fit a signed 32-bit integer (2147483648 is 2^31), and both must
    // come back unchanged. WaitSeconds is given the same large number and must refuse it as too
    // large. A negative MaxOutputSize must be refused as a value the property rejects.
    const Case cases[] = {
        {"MaxOutputSize=4399824896", 0, "MaxOutputSize=4399824896"},
        {"MaxOutputSize=2147483648", 0, "MaxOutputSize=2147483648"},
        {"WaitSeconds=4399824896", 1, "set WaitSeconds failed: 0x8002000A (a number too large for the property)"},
        {"MaxOutputSize=-1", 1, "set MaxOutputSize failed: 0x80070057 (a value the property refuses)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // The property name is the text before '='. For "MaxOutputSize=-1" it is "MaxOutputSize",
        // which is then read back with --get.
        const std::string name = std::string(c.set).substr(0, std::string(c.set).find('='));
        const HostRun h =
            RunHost({"--registry", reg.path(), "--progid", "ugtactx.ugtactx.1", "--set", c.set, "--get", name});
        EXPECT_EQ(h.status, c.status) << h.out << h.err;
        // A successful set is confirmed by the --get line on standard output; a failed set is
        // confirmed by its message on standard error.
        EXPECT_NE((c.status == 0 ? h.out : h.err).find(c.said), std::string::npos) << h.out << h.err;
    }
}

// An action is given by number or by name; one that fails exits 1 and says its result code, the code's
// name and the library's text for it.
TEST(CtlHost, AFailedActionExitsNonZeroWithItsCodeNameAndText) {
    TempRegistry reg;
    ASSERT_EQ(RunHost({"--registry", reg.path(), "--register", SBGTACTX_MODULE}).status, 0);
    // The archive path lies inside the test's own folder and is never created, so opening it
    // fails.
    const std::string missing = std::string(reg.dir()) + "/missing.tar";
    struct Case {
        const char* progId;
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;  // "" : nothing on standard error
    };
    // The action is given by number ("2"), by a lower-case name ("ugt_untar") and by an upper-case
    // name of the packing control. The call itself returns 0x00000000 even when ErrorCode is
    // nonzero, so exit status 1 follows from the ErrorCode property, not from the call's result.
    const Case cases[] = {
        {"ugtactx.ugtactx.1", {"--set", "GTFile=" + missing, "--set", "Destination=/tmp", "--action", "2"}, 1,
         "action 2 UGT_UNTAR: 0x00000000\nErrorCode=7\n",
         "ctlhost: action 2 UGT_UNTAR failed: ErrorCode 7 UGTE_OPEN: File open error\n"},
        {"ugtactx.ugtactx.1", {"--set", "bAllQuiet=true", "--action", "ugt_untar"}, 1,  // no GTFile
         "ErrorCode=11\n", "failed: ErrorCode 11 UGTE_PARMS: Parameters missing or bad\n"},
        {"gtactx.gtactx.1", {"--set", "GTFile=" + missing, "--set", "bAllQuiet=true", "--action", "GT_TAR"}, 1,
         "action 2 GT_TAR: 0x00000000\nErrorCode=6\n",
         "action 2 GT_TAR failed: ErrorCode 6 GTE_NONE: ItemList does not match any file names\n"},
        {"ugtactx.ugtactx.1", {"--action", "UGT_NO_ACTION"}, 0, "action 0 UGT_NO_ACTION: 0x00000000\nErrorCode=0\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"--registry", reg.path(), "--progid", c.progId};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HostRun h = RunHost(args);
        EXPECT_EQ(h.status, c.status) << h.out << h.err;
        EXPECT_NE(h.out.find(c.out), std::string::npos) << h.out;
        // An empty err means standard error must be completely empty, not just missing a fragment.
        if (*c.err) {
            EXPECT_NE(h.err.find(c.err), std::string::npos) << h.err;
        } else {
            EXPECT_EQ(h.err, "");
        }
    }
}

// ---- interop: archives made by GNU tar, gzip and Python, unpacked by ugtactx through the host ----

namespace {
namespace fs = std::filesystem;

// Missing parent folders are created first; the temporary ofstream writes and closes at the end of
// the statement.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Interop : public ::testing::Test {
protected:
    // Each test gets a fresh registry with the controls registered, plus a source tree. The tree
    // holds a small text file ending in CRLF and a 70005-byte binary file (5 + 70000) in a
    // subfolder with a non-ASCII name.
    void SetUp() override {
        ASSERT_EQ(RunHost({"--registry", reg.path(), "--register", SBGTACTX_MODULE}).status, 0);
        root = fs::path(reg.dir());
        Write(root / "src" / "oggi.htm", "<html>notizie del giorno</html>\r\n");
        Write(root / "src" / "perch\xC3\xA9" / "dati.bin", std::string("\x00\x01\xFF\x1F\x8B", 5) + std::string(70000, 'z'));
        fs::create_directories(root / "out");
    }
    // Adds the registry and the unpacking control's progid, so callers pass only sets, answers,
    // actions and gets.
    HostRun Unpack(const std::vector<std::string>& extra) {
        std::vector<std::string> args{"--registry", reg.path(), "--progid", "ugtactx.ugtactx.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunHost(args);
    }
    // The registry lives as long as the fixture, so SetUp and every test body can use its path and
    // folder.
    TempRegistry reg;
    fs::path root;
};
}  // namespace

TEST_F(Interop, UntarsWhatGnuTarMakes) {
    // tar runs from inside src, so member names are relative to it, and the subfolder is archived
    // together with its file.
    ASSERT_EQ(RunProgram("tar", {"-C", (root / "src").string(), "-cf", (root / "n.tar").string(), "oggi.htm",
                                 "perch\xC3\xA9"}).status, 0);
    const HostRun r = Unpack({"--set", "GTFile=" + (root / "n.tar").string(), "--set",
                              "Destination=" + (root / "out").string(), "--set", "bRecurseFlag=true", "--set",
                              "bMajorStatus=true", "--action", "2", "--get", "ReturnCount"});
    ASSERT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;
    // With bMajorStatus on, the host prints each event with its arguments. "Item 3 of 3" at 100
    // percent is the last status event: three members, namely the text file, the folder entry and
    // the binary file.
    EXPECT_TRUE(Has(r.out, "event UGTMajorStatus UGTItemName=\"Item 3 of 3\" UGTPercent=100 UGTStatType=1 UGTCancel=0")) << r.out;
    EXPECT_EQ(Read(root / "out" / "oggi.htm"), Read(root / "src" / "oggi.htm"));
    EXPECT_EQ(Read(root / "out" / "perch\xC3\xA9" / "dati.bin"), Read(root / "src" / "perch\xC3\xA9" / "dati.bin"));
}

TEST_F(Interop, CancelFromTheFirstStatusEventStopsTheRun) {
    ASSERT_EQ(RunProgram("tar", {"-C", (root / "src").string(), "-cf", (root / "n.tar").string(), "oggi.htm"}).status, 0);
    // --answer sets UGTCancel to 1 in the UGTMajorStatus event, so the first status event cancels
    // the run.
    const HostRun r = Unpack({"--set", "GTFile=" + (root / "n.tar").string(), "--set",
                              "Destination=" + (root / "out").string(), "--set", "bMajorStatus=true", "--answer",
                              "UGTMajorStatus.UGTCancel=1", "--action", "2"});
    EXPECT_TRUE(Has(r.out, "ErrorCode=5")) << r.out;
    EXPECT_EQ(r.status, 1);  // a cancelled action did not do its work
    // The archive's only member must not be written, so the cancel took effect before any
    // extraction.
    EXPECT_FALSE(fs::exists(root / "out" / "oggi.htm"));
}

TEST_F(Interop, GunzipsWhatGzipAndPythonMake) {
    // -k keeps the original for comparison, and gzip writes oggi.htm.gz beside it.
    ASSERT_EQ(RunProgram("gzip", {"-k", "-9", (root / "src" / "oggi.htm").string()}).status, 0);
    HostRun r = Unpack({"--set", "GTFile=" + (root / "src" / "oggi.htm.gz").string(), "--set",
                        "Destination=" + (root / "out").string(), "--action", "1"});
    ASSERT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;
    EXPECT_EQ(Read(root / "out" / "oggi.htm"), Read(root / "src" / "oggi.htm"));

    const std::string py = (root / "py.gz").string();
    ASSERT_EQ(RunProgram("python3", {"-c", "import gzip,sys; open(sys.argv[1],'wb').write(gzip.compress(b'x'*10000))",
                                     py}).status, 0);
    // The block given is 20000 bytes for a 10000-byte payload. MemoryBlockSize is expected to come
    // back as the size actually produced, not the size asked for.
    r = Unpack({"--set", "GTFile=" + py, "--set", "MemoryBlockSize=20000", "--action", "3", "--get",
                "MemoryBlockSize"});
    EXPECT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;
    EXPECT_TRUE(Has(r.out, "MemoryBlockSize=10000")) << r.out;
    // The header read reports the original size, 10000 bytes, and method 8, the deflate method of
    // the gzip format.
    r = Unpack({"--set", "GTFile=" + py, "--action", "10", "--get", "gzi_oSizeL", "--get", "gzi_Method"});
    EXPECT_TRUE(Has(r.out, "gzi_oSizeL=10000")) << r.out;
    EXPECT_TRUE(Has(r.out, "gzi_Method=8")) << r.out;
}

// ---- interop: what gtactx packs, GNU tar, gzip and Python open ----

namespace {
// Same role as Unpack, but adds the packing control's progid; it takes the registry because it is
// a free function.
HostRun Pack(const TempRegistry& reg, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--registry", reg.path(), "--progid", "gtactx.gtactx.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHost(args);
}
}  // namespace

// A host with no handler for the memory event: the memory-to-memory actions of both controls end, with a
// result code (nothing to pack; no header to unpack), instead of taking the count asked for as data.
TEST_F(Interop, MemoryToMemoryEndsInAHostWithoutAMemoryHandler) {
    // No --answer supplies the memory event's data. Both controls must end with an ErrorCode
    // instead of treating the requested count as input.
    const HostRun packed = Pack(reg, {"--set", "ItemList=dati.bin", "--set", "bAllQuiet=true", "--action", "5"});
    EXPECT_EQ(packed.status, 1) << packed.out;
    EXPECT_TRUE(Has(packed.out, "ErrorCode=9")) << packed.out;
    const HostRun unpacked = RunHost({"--registry", reg.path(), "--progid", "ugtactx.ugtactx.1", "--set",
                                      "bAllQuiet=true", "--action", "4"});
    EXPECT_EQ(unpacked.status, 1) << unpacked.out;
    EXPECT_TRUE(Has(unpacked.out, "ErrorCode=3")) << unpacked.out;
}

TEST_F(Interop, GnuTarAndPythonOpenTheTarArchivesItMakes) {
    const std::string tarFile = (root / "made.tar").string();
    const HostRun r = Pack(reg, {"--set", "GTFile=" + tarFile, "--set", "ItemList=" + (root / "src").string() + "/*.*",
                                 "--set", "bRecurseFlag=true", "--set", "gtSubOptions=1", "--action", "2"});
    ASSERT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;
    // GNU tar extracts into out, and both files are then compared byte for byte with the sources.
    ASSERT_EQ(RunProgram("tar", {"-C", (root / "out").string(), "-xf", tarFile}).status, 0);
    EXPECT_EQ(Read(root / "out" / "oggi.htm"), Read(root / "src" / "oggi.htm"));
    EXPECT_EQ(Read(root / "out" / "perch\xC3\xA9" / "dati.bin"), Read(root / "src" / "perch\xC3\xA9" / "dati.bin"));
    // The expected names hold only the two files, so the archive has no separate member for the
    // folder.
    const HostRun py = RunProgram("python3", {"-c", "import tarfile,sys; print(sorted(tarfile.open(sys.argv[1]).getnames()))",
                                              tarFile});
    EXPECT_EQ(py.out, "['oggi.htm', 'perch\xC3\xA9/dati.bin']\n");
}

TEST_F(Interop, GzipAndPythonOpenTheMembersItMakes) {
    // The gzip file is written to Destination under the input's name with ".gz" added, as the read
    // below shows.
    HostRun r = Pack(reg, {"--set", "ItemList=" + (root / "src" / "perch\xC3\xA9" / "dati.bin").string(), "--set",
                           "Destination=" + (root / "out").string(), "--set", "CompFactor=9", "--action", "1"});
    ASSERT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;
    // -dc writes the decompressed bytes to standard output, and the comparison includes the binary
    // file's leading bytes.
    const HostRun unzipped = RunProgram("gzip", {"-dc", (root / "out" / "dati.bin.gz").string()});
    EXPECT_EQ(unzipped.status, 0);
    EXPECT_EQ(unzipped.out, Read(root / "src" / "perch\xC3\xA9" / "dati.bin"));

    // A memory input from GTString: "abc" and its terminating zero.
    const std::string gz = (root / "mem.gz").string();
    // With no ItemList file to read, the GTString text is compressed. ItemList gives the member's
    // name, and the input is four bytes: "abc" plus its terminating zero.
    r = Pack(reg, {"--set", "GTFile=" + gz, "--set", "GTString=abc", "--set", "ItemList=abc.txt", "--action", "4"});
    ASSERT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;
    const HostRun py = RunProgram("python3", {"-c", "import gzip,sys; print(gzip.open(sys.argv[1]).read())", gz});
    // The doubled backslash is C++ escaping; Python itself prints b'abc\x00'.
    EXPECT_EQ(py.out, "b'abc\\x00'\n");
}

TEST_F(Interop, NewsArchiveUnpackedWithTheClientsPropertyWrites) {
    // notizie.gz: a GZIP member wrapping a TAR.
    const fs::path src = root / "news-src", news = root / "news";
    Write(src / "IFCK0300000.DAT", "3documento\r\n");
    Write(src / "doc" / "extra.txt", "in a folder");
    Write(src / "oggi.htm", "<p>nuovo</p>");
    fs::create_directories(news);
    ASSERT_EQ(RunProgram("tar", {"-C", src.string(), "-cf", (news / "notizie").string(), "IFCK0300000.DAT", "doc", "oggi.htm"}).status, 0);
    ASSERT_EQ(RunProgram("gzip", {(news / "notizie").string()}).status, 0);
    ASSERT_TRUE(fs::exists(news / "notizie.gz"));
    Write(news / "oggi.htm", "vecchio");
    // Only read permissions are left, so bOverwriteFlag has to replace a file the owner cannot
    // write.
    fs::permissions(news / "oggi.htm", fs::perms::owner_read | fs::perms::group_read);  // read-only

    const std::string base = (news / "notizie").string(), dest = news.string() + "/";
    // The writes are replayed as a client makes them, including ugtSubOptions set to 0 and then to
    // 1.
    const std::vector<std::string> common{"--set", "Destination=" + dest, "--set", "bOverwriteFlag=true", "--set",
                                          "ugtSubOptions=0", "--set", "ugtSubOptions=1", "--set", "bRecurseFlag=false",
                                          "--set", "bNoDirectoryNames=true", "--set", "bMajorStatus=false", "--set",
                                          "bMinorStatus=false", "--set", "bAllQuiet=true"};
    // First step: action 1 gunzips notizie.gz into the same folder, which yields the tar file
    // notizie.
    std::vector<std::string> expand{"--set", "GTFile=" + base + ".gz"};
    expand.insert(expand.end(), common.begin(), common.end());
    expand.insert(expand.end(), {"--action", "1"});
    HostRun r = Unpack(expand);
    ASSERT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;

    // Second step: untar that file with Filespec "*.*" and TarIndex -1, together with the same
    // common settings.
    std::vector<std::string> extract{"--set", "GTFile=" + base, "--set", "Filespec=*.*", "--set", "TarIndex=-1"};
    extract.insert(extract.end(), common.begin(), common.end());
    extract.insert(extract.end(), {"--action", "2"});
    r = Unpack(extract);
    ASSERT_TRUE(Has(r.out, "ErrorCode=0")) << r.out;
    EXPECT_EQ(Read(news / "IFCK0300000.DAT"), "3documento\r\n");
    EXPECT_EQ(Read(news / "oggi.htm"), "<p>nuovo</p>");  // the read-only file was overwritten
    // The tar file from the first step is still present after extraction.
    EXPECT_TRUE(fs::exists(news / "notizie"));
    // "*.*" without recursion selects only the members outside folders.
    EXPECT_FALSE(fs::exists(news / "extra.txt"));
    // No "doc" folder is created either, so the member inside it was skipped, not flattened.
    EXPECT_FALSE(fs::exists(news / "doc"));
}
// ---- the README's host example, run as it stands (its /tmp paths moved into a folder of the test) ----

namespace {
// The shell lines of the first fenced code block of README.md's section `heading`.
std::vector<std::string> ReadmeBlockLines(const std::string& heading) {
    // Reads README.md from the source tree; if the file cannot be opened, the loop reads nothing
    // and lines stays empty.
    std::ifstream in(std::string(MORVEN_SOURCE_DIR) + "/README.md");
    std::vector<std::string> lines;
    std::string line;
    bool inSection = false, inBlock = false;
    while (std::getline(in, line)) {
        // A "## " line outside a block changes section. The match must be exact, so a heading with
        // extra text does not count. Lines inside a block are never taken as headings.
        if (!inBlock && line.rfind("## ", 0) == 0) {
            inSection = line == heading;
            continue;
        }
        if (!inSection) continue;
        // Fences toggle inBlock, and the closing fence of the section's first block ends reading.
        // A section with no block leaves lines empty, which the test asserts against.
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            if (!inBlock) break;  // the section's first block only
            continue;
        }
        if (inBlock) lines.push_back(line);
    }
    return lines;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains "from" is not
    // replaced again. For example, "a/tmp/b/tmp/" with "/tmp/" replaced by "@TMP@/" becomes
    // "a@TMP@/b@TMP@/".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out[it->path().lexically_relative(root).string()] = it->is_directory() ? "dir" : Read(it->path());
    return out;
}
}  // namespace

TEST(CtlHost, TheReadmesHostExamplePacksAFolderAndUnpacksItAsTarDoes) {
    const std::vector<std::string> lines = ReadmeBlockLines("## Hosting the library");
    ASSERT_FALSE(lines.empty()) << "README.md has no code block under \"## Hosting the library\"";
    // set -e stops the script at the first failing command, so a nonzero status points at that
    // step.
    std::string script = "set -e\n";
    for (const auto& l : lines) script += l + "\n";
    // The example's own paths, as a host author reads them.
    for (const char* kept : {"/tmp/a.tar.gz", "/tmp/out", "/tmp/src", "--action GT_TAR", "--action UGT_UNTAR"})
        ASSERT_NE(script.find(kept), std::string::npos) << kept;

    TempRegistry reg;
    const fs::path tmp = fs::path(reg.dir()) / "tmp";  // stands for /tmp
    Write(tmp / "src" / "oggi.htm", "<html>notizie del giorno</html>\r\n");
    Write(tmp / "src" / "listini" / "perch\xC3\xA9.dat", std::string("\x00\x01\xFF\x1F\x8B", 5) + std::string(70000, 'z'));
    // An empty file, to check that a zero-length member survives packing and unpacking.
    Write(tmp / "src" / "listini" / "vuoto", "");
    // Every "/tmp" that names the folder (not a longer name) goes to the test's own; the library and the
    // program are this build's.
    script = Replaced(script, "/opt/morven/lib/libsbgtactx.so", "@LIB@");
    script = Replaced(script, "/tmp/", "@TMP@/");
    // Covers a value that ends at the folder itself, such as "=/tmp" followed by a space, which
    // the "/tmp/" pattern misses.
    script = Replaced(script, "=/tmp ", "=@TMP@ ");
    ASSERT_EQ(script.find("/tmp"), std::string::npos) << "a /tmp path the test does not move:\n" << script;
    // The trailing space limits the match to the command word "ctlhost".
    script = Replaced(script, "ctlhost ", "@HOST@ ");
    script = Replaced(script, "@LIB@", SBGTACTX_MODULE);
    script = Replaced(script, "@TMP@", tmp.string());
    script = Replaced(script, "@HOST@", CTLHOST);
    // The registry is given through an exported environment variable, so the example's commands
    // run without an added --registry option.
    script = "MORVEN_COM_REGISTRY='" + reg.path() + "'; export MORVEN_COM_REGISTRY\n" + script;

    const HostRun run = RunProgram("sh", {"-c", script});
    ASSERT_EQ(run.status, 0) << script << "\n" << run.out << run.err;
    // Only the compressed archive must remain; the intermediate a.tar must not be left behind.
    EXPECT_FALSE(fs::exists(tmp / "a.tar"));
    ASSERT_TRUE(fs::exists(tmp / "a.tar.gz"));
    // What tar -xzf makes of the archive is what the example made, and that is the folder packed.
    const fs::path byTar = fs::path(reg.dir()) / "tar-out";
    fs::create_directories(byTar);
    ASSERT_EQ(RunProgram("tar", {"-xzf", (tmp / "a.tar.gz").string(), "-C", byTar.string()}).status, 0);
    const auto got = Tree(tmp / "out");
    // Matching tar's own extraction shows the host unpacks as tar does; matching src shows the
    // round trip kept every folder, file and byte.
    EXPECT_EQ(got, Tree(byTar));
    EXPECT_EQ(got, Tree(tmp / "src"));
}
#endif
