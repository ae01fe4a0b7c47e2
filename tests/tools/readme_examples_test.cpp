// The README's examples that carry the mark "<!-- checked: NAME -->" before their shell block run as written,
// from a folder where build/ is this build, and give what the README says they give. A README that changes
// such an example, or a program that no longer does what the example shows, fails here. The program runs
// on a clock twenty times faster, as in the other end-to-end tests. The host program's example is compiled
// against what scripts/install puts in a folder of the test's own (from this build, with stand-ins for the
// package check and the build, which have run already).
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "tests/platform/core/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morven {
namespace {

// The checked shell blocks of the README by name.
std::map<std::string, std::string> EsempiVerificati() {
    std::string readme;
    EXPECT_TRUE(ReadWholeFile(std::string(MORVEN_SOURCE_DIR) + "/README.md", readme));
    std::map<std::string, std::string> esempi;
    const std::string segno = "<!-- checked: ";
    for (std::size_t at = readme.find(segno); at != std::string::npos; at = readme.find(segno, at + 1)) {
        const std::size_t nomeDa = at + segno.size(), nomeA = readme.find(" -->", nomeDa);
        const std::size_t blocco = readme.find("```sh\n", nomeA);
        const std::size_t fine = readme.find("\n```", blocco);
        if (nomeA == std::string::npos || blocco == std::string::npos || fine == std::string::npos) break;
        esempi[readme.substr(nomeDa, nomeA - nomeDa)] = readme.substr(blocco + 6, fine + 1 - blocco - 6);
    }
    return esempi;
}

// scripts/install into `prefisso` from this build: the machine's packages and the build are taken as they
// are (stand-ins of dpkg-query and cmake on PATH answer for them).
void Installa(const std::string& prefisso, const std::string& sostituti) {
    std::filesystem::create_directories(sostituti);
    const std::pair<const char*, const char*> programmi[] = {
        {"dpkg-query", "#!/bin/sh\necho 'install ok installed'\n"},
        {"cmake", "#!/bin/sh\nexit 0\n"},
    };
    for (const auto& [nome, testo] : programmi) {
        const std::string percorso = sostituti + "/" + nome;
        ASSERT_TRUE(ReplaceFileAtomically(percorso, testo));
        std::filesystem::permissions(percorso, std::filesystem::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    const std::string vecchio = path ? path : "/usr/bin:/bin";
    setenv("PATH", (sostituti + ":" + vecchio).c_str(), 1);
    setenv("BUILD_DIR", MORVEN_BINARY_DIR, 1);
    ProcessOptions o;
    o.wait = true;
    o.timeoutMs = 60000;
    o.captureOutput = true;
    const ProcessResult r = StartProcess({std::string(MORVEN_SOURCE_DIR) + "/scripts/install", prefisso}, o);
    setenv("PATH", vecchio.c_str(), 1);
    unsetenv("BUILD_DIR");
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* file : {"lib/libsbgtactx.so", "include/sbgtactx_host.h", "include/sbgtactx_numbers.h"})
        ASSERT_TRUE(std::filesystem::exists(prefisso + "/" + file)) << file << "\n" << r.output;
}

TEST(ReadmeExamples, RunAsWritten) {
    const struct {
        const char* nome;
        std::vector<std::string> attesi;  // in the example's output
        bool installato = false;          // runs with PREFIX naming an installation of this build
    } casi[] = {
        // The simulator's slot: the three lines answered, the message with its accented letters in plain
        // letters (the TCP line cannot carry them).
        {"simulator-slot",
         {"0127451680002TACHIPIRINA 500MG 20CPR     @", "0047631140010ASPIRINA C 10CPR EFF", "0234510940001",
          "Messaggio da :CLIENTE01", "Lunedi' chiuso, consegne martedi'"}},
        // The management software's own IFCK order: the answer file names both products.
        {"ifck-order", {"T000", "\nP012745168    00002", "\nP004763114    00010"}},
        // A C and C++ host built from the installed files alone: both controls, the results and their texts.
        {"host-program", {"GT_TAR: 0 -\nUGT_UNTAR: 0 -, 2 files\nGT_TAR: 0 -\nUGT_UNTAR: 0 -, 2 files\nbeta\nalfa\n"}, true},
        // A caller that removes the old end marker, starts the run and waits for the marker: the outcome line,
        // the answer kept, and ordseq.man's first line as long as the client code and the reference, plus 29.
        {"batch-wait", {"Esito :inviato SI, risposta completa SI\r\n", "risposta conservata\n", "42\n"}},
        // The Comproject form: the code goes out as 7 characters and its check, the files begin with its first
        // 9 characters, ordseq.rst lists the delivered product too, msgrx.txt names the code whole.
        {"comproject-availability",
         {"0127451680002\r\n0047631140010\r\n123456707" + std::string(33, ' ') + "\r\n",
          "Messaggio da :12345670720000\r\n", "Consegna domani\r\n"}},
    };
    const auto esempi = EsempiVerificati();
    ASSERT_EQ(esempi.size(), std::size(casi));
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        ASSERT_TRUE(esempi.count(c.nome)) << "no checked example " << c.nome;
        morven::testing::TempDir cartella;
        std::filesystem::create_symlink(MORVEN_BINARY_DIR, cartella / "build");
        const std::string prefisso = cartella / "prefix";
        if (c.installato) {
            ASSERT_NO_FATAL_FAILURE(Installa(prefisso, cartella / "stand-ins"));
        }
        // mktemp -d in the example makes its folder here, removed with the test's folder; the component
        // registry stays in it too, and the program's pauses run on a clock twenty times faster.
        const std::vector<std::pair<const char*, std::string>> ambiente = {
            {"TMPDIR", cartella.path()},
            {"MORVEN_COM_REGISTRY", cartella / "com-registry.reg"},
            {"MORVEN_CLOCK_SCALE", "20"},
            {"PREFIX", prefisso},
        };
        for (const auto& [nome, valore] : ambiente) setenv(nome, valore.c_str(), 1);
        // The example's host is built with plain flags; in a sanitized build of the project the installed
        // library brings the sanitizer's runtime after the host's C library, which the runtime accepts only
        // when told (elsewhere the option is not read).
        const char* asan = std::getenv("ASAN_OPTIONS");
        const bool conAsan = asan != nullptr;
        const std::string asanPrima = conAsan ? asan : "";
        if (c.installato)
            setenv("ASAN_OPTIONS", (asanPrima + (conAsan ? ":" : "") + "verify_asan_link_order=0").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        ProcessOptions o;
        o.workingDirectory = cartella.path();
        o.wait = true;
        o.timeoutMs = 180000;
        o.captureOutput = true;
        const ProcessResult r = StartProcess({"/bin/bash", "-euo", "pipefail", "-c", esempi.at(c.nome)}, o);
        for (const auto& [nome, valore] : ambiente) unsetenv(nome);
        if (conAsan) setenv("ASAN_OPTIONS", asanPrima.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const std::string& atteso : c.attesi) EXPECT_NE(r.output.find(atteso), std::string::npos) << atteso << "\n" << r.output;
    }
}

}  // namespace
}  // namespace morven
