// The IFCK exchange file names: what the builders write, what the start switch reads back, and the patterns
// that find a kind's files, all agree.
#include "client/engine/exchange_files.h"

#include "client/engine/state.h"
#include "platform/core/files.h"
#include "tests/platform/core/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace morven {
namespace {

TEST(ExchangeFileNames, BuiltForEveryKindAndSource) {
    struct Caso {
        const char* tipo;
        const char* sorgente;
        const char* in;
        const char* out;
    } casi[] = {
        {"01", kSorgenteIFCK, "IFCK01_IN_MORVEN.DAT", "IFCK01_OUT_MORVEN.DAT"},
        {"03", "ABCDE", "IFCK03_IN_ABCDE.DAT", "IFCK03_OUT_ABCDE.DAT"},
        {"06", "AB.CD", "IFCK06_IN_AB.CD.DAT", "IFCK06_OUT_AB.CD.DAT"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FileIFCKIn(c.tipo, c.sorgente), c.in);
        EXPECT_EQ(FileIFCKOut(c.tipo, c.sorgente), c.out);
        // What is built is read back as the same pair: the start switch and the builders agree.
        const auto letto = LeggiFileRichiestaIFCK(c.in);
        ASSERT_TRUE(letto);
        EXPECT_EQ(letto->sSorgenteIFCK, c.sorgente);
        EXPECT_EQ(letto->sFileIFCKIn, c.in);
        EXPECT_EQ(letto->sFileIFCKOut, c.out);
    }
    const FileScambio proprio = FileScambioProprio("02");
    EXPECT_EQ(proprio.sSorgenteIFCK, "MORVEN");
    EXPECT_EQ(proprio.sFileIFCKIn, "IFCK02_IN_MORVEN.DAT");
    EXPECT_EQ(proprio.sFileIFCKOut, "IFCK02_OUT_MORVEN.DAT");
}

TEST(ExchangeFileNames, RequestNamesRead) {
    struct Caso {
        const char* nome;
        bool scambio;
        const char* sorgente;
        const char* out;
    } casi[] = {
        {"IFCK01_IN_NOEXT", true, "NOEXT", "IFCK01_OUT_NOEXT"},
        // The source runs to the last ".", and every "_IN_" of the name becomes "_OUT_".
        {"IFCK02_IN_A_IN_B.X.DAT", true, "A_IN_B.X", "IFCK02_OUT_A_OUT_B.X.DAT"},
        // An empty source is read as such: the start switch refuses it.
        {"IFCK01_IN_.DAT", true, "", "IFCK01_OUT_.DAT"},
        {"IFCK01_IN_", true, "", "IFCK01_OUT_"},
        // Not a request name.
        {"ORDINE.TXT", false, "", ""},
        {"IFCK01_OUT_MORVEN.DAT", false, "", ""},
        {"IFCK10_IN_MORVEN.DAT", false, "", ""},
        {"IFCK01IN_MORVEN.DAT", false, "", ""},
        {"ifck01_in_morven.dat", false, "", ""},
        {"", false, "", ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const auto letto = LeggiFileRichiestaIFCK(c.nome);
        ASSERT_EQ(letto.has_value(), c.scambio);
        if (!letto) continue;
        EXPECT_EQ(letto->sSorgenteIFCK, c.sorgente);
        EXPECT_EQ(letto->sFileIFCKIn, c.nome);
        EXPECT_EQ(letto->sFileIFCKOut, c.out);
    }
}

TEST(ExchangeFileNames, KindChangedKeepsTheSource) {
    EXPECT_EQ(CambiaTipoScambio("IFCK01_IN_GESTIONALE.DAT", "02"), "IFCK02_IN_GESTIONALE.DAT");
    EXPECT_EQ(CambiaTipoScambio("IFCK01_OUT_X.DAT", "02"), "IFCK02_OUT_X.DAT");
    EXPECT_EQ(DocumentiDaNotizie("IFCK03_OUT_00000.DAT", "GESTIONALE"), "IFCK03_OUT_GESTIONALE.DAT");
    EXPECT_EQ(DocumentiDaNotizie("IFCK03_OUT_12345.DAT", "GESTIONALE"), "IFCK03_OUT_12345.DAT");
}

// The patterns find the answers of their kind whatever the source and case, and never a request.
TEST(ExchangeFileNames, PatternsFindTheirKind) {
    morven::testing::TempDir dir;
    for (const std::string& f : {FileIFCKOut("01", "X"), std::string("ifck01_out_y.dat"), FileIFCKIn("01"),
                                 FileIFCKOut("02"), FileIFCKOut("03", "00000")})
        ReplaceFileAtomically(dir / f, "x");
    const auto nomi = [&](const std::string& modello) {
        std::string r;
        for (const DirEntry& e : ListFolder(dir.path(), modello)) r += e.name + " ";
        return r;
    };
    EXPECT_EQ(nomi(ModelloRisposteIFCK(1)), "IFCK01_OUT_X.DAT ifck01_out_y.dat ");
    EXPECT_EQ(nomi(ModelloRisposteIFCK(2)), "IFCK02_OUT_MORVEN.DAT ");
    EXPECT_EQ(nomi(ModelloRisposteIFCK(kUltimoTipoIFCK)), "");
    EXPECT_EQ(nomi(ModelloFileIFCK("03")), "IFCK03_OUT_00000.DAT ");
}

TEST(ExchangeFileNames, StartOptionsTakeAPairOrTheOwnSource) {
    OpzioniAvvio o;
    EXPECT_EQ(o.sSorgenteIFCK, "MORVEN");
    ImpostaFileScambio(o, *LeggiFileRichiestaIFCK("IFCK01_IN_GESTIONALE.DAT"));
    EXPECT_EQ(o.sSorgenteIFCK, "GESTIONALE");
    EXPECT_EQ(o.sFileIFCKOut, "IFCK01_OUT_GESTIONALE.DAT");
    FileScambioPredefinito(o);
    EXPECT_EQ(o.sSorgenteIFCK, "MORVEN");
    EXPECT_TRUE(o.sFileIFCKIn.empty());
    EXPECT_TRUE(o.sFileIFCKOut.empty());
}

}  // namespace
}  // namespace morven
