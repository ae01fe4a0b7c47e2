// What a text field lets through to the line: the two filters, and every request window's field on its way
// into what the call sends (the message lines, the document references, a PHT row and the order file).
#include "client/presenters/text_fields.h"

#include "client/engine/programma.h"
#include "client/engine/testing/test_program.h"
#include "client/presenters/keys.h"
#include "client/presenters/pht_order_window.h"
#include "client/presenters/request_dialogs.h"
#include "client/session/answer_file.h"
#include "platform/core/files.h"
#include "tests/platform/core/temp_dir.h"

#include <gtest/gtest.h>

namespace morven {
namespace {

// Checks the two text filters on their own, then drives the message, document-request and PHT
// order windows through a fake form to see that typed control characters never reach the stored
// fields or the written order file. In the table, TestoSenzaControlli turns each byte below 0x20
// and DEL into one blank, so "A\r\nB" keeps its length as "A  B". RigheSenzaControlli turns a lone
// CR or LF into CRLF and keeps CRLF as it is. Bytes from 0x80 up pass both filters unchanged, and
// an empty text stays empty.
TEST(TextFields, ControlCharactersBecomeBlanksAndLineBreaksStayOnlyWhereLinesAre) {
    const struct {
        std::string testo, riga, righe;
    } casi[] = {
        {"Consegna\turgente", "Consegna urgente", "Consegna urgente"},
        {"A\r\nB", "A  B", "A\r\nB"},
        {"A\nB\rC", "A B C", "A\r\nB\r\nC"},
        {std::string("x\0y", 3), "x y", "x y"},
        {"\x1b[2J\x7f", " [2J ", " [2J "},
        {"Caff\xE8 \x80 10", "Caff\xE8 \x80 10", "Caff\xE8 \x80 10"},  // Windows-1252 letters stay
        {"", "", ""},
    };
    for (const auto& k : casi) {
        EXPECT_EQ(TestoSenzaControlli(k.testo), k.riga) << k.testo;
        EXPECT_EQ(RigheSenzaControlli(k.testo), k.righe) << k.testo;
    }
}

// dir is declared before t because members are built in declaration order and t is rooted at
// dir.path(). Each test gets a fresh directory and program, and the windows read what SetText put
// into form.
struct TextFieldsWindows : ::testing::Test {
    testing::TempDir dir;
    TestProgram t{dir.path()};
    Programma& p = t.p;
    FakeView form;
};

// Whatever is typed or pasted into a field, the message lines, the document references and the PHT order
// file hold no control character.
TEST_F(TextFieldsWindows, NoControlCharacterReachesWhatTheCallSends) {
    // Passes bytes from 0x80 up, matching the first test, where those bytes survive both filters.
    auto senzaControlli = [](const std::string& s) {
        for (unsigned char c : s)
            if (c < 0x20 || c == 0x7F) return false;
        return true;
    };

    EventiFrmMessaggio messaggio(p, form);
    messaggio.Form_Load();
    form.SetText("Imessaggio", "Consegna\turgente\x07\r\nentro\tle 12\n\x1b fine");
    messaggio.CmdConferma_Click();
    // The message lines come from the typed text split at its breaks. Tab, bell and escape show up
    // as blanks in the expected values, so the column count is kept rather than characters being
    // dropped.
    EXPECT_EQ(p.messaggio.sMes1, "Consegna urgente  ");
    EXPECT_EQ(p.messaggio.sMes2, "entro le 12 ");
    EXPECT_EQ(p.messaggio.sMes3, "  fine");
    // sMes4 is checked as well, so no line can carry a control character, whether or not text
    // reached it.
    for (const std::string* m : {&p.messaggio.sMes1, &p.messaggio.sMes2, &p.messaggio.sMes3, &p.messaggio.sMes4})
        EXPECT_TRUE(senzaControlli(*m)) << *m;

    EventiFrmRicDocumenti documenti(p, form);
    documenti.Form_Load();
    documenti.Opzione_Click("OptDDt");
    form.SetText("TxtNumeroOrdine", "12\t34");
    form.SetText("TxtSiglaDocumento", "A\x01");
    form.SetText("TxtNumeroDocumento", "\t99\r\n");
    documenti.CmdConferma_Click();
    // The expected values show the ends being trimmed after filtering: "\t99\r\n" gives "99" and
    // "A\x01" gives "A". The inner tab of "12\t34" stays as one blank.
    EXPECT_EQ(p.richiesta.sNumeroOrdine, "12 34");
    EXPECT_EQ(p.richiesta.sSiglaDocumento, "A");
    EXPECT_EQ(p.richiesta.sNumeroDocumento, "99");

    // The order window searches the copied PHT fixture, and it writes the order file next to it.
    // The settings path, order file name and customer code are set before Form_Load.
    std::filesystem::copy(std::string(MORVEN_SOURCE_DIR) + "/tests/fixtures/pht/PHT", dir / "PHT",
                          std::filesystem::copy_options::recursive);
    p.percorsi.sFileImpostazioni = dir / "MvnConn03.par";
    p.opzioni.sFileIFCKIn = "IFCK05_IN_MORVEN.DAT";
    p.impostazioni.sCodiceCliente = "12345";
    EventiFrmOrdinePht pht(p, form);
    pht.Form_Load();
    form.SetText("TxtCodice", "012345678");
    pht.CmdCerca_Click();
    pht.LvWProdotti_DblClick(0);
    pht.CmdRicConferma_Click();
    form.SetText("TxtQta", "2");
    form.SetText("TxtRicettaParte1", "RIC\tETTA");
    // The literal is split because a hex escape takes every following hex digit, so "\x1b1" would
    // be a single character.
    form.SetText("TxtRicettaParte2", "R\x1b" "1");
    pht.CmdConferma_Click();
    pht.CmdEmettiOrdine_Click();
    ASSERT_TRUE(pht.Emesso());
    std::string ordine;
    ASSERT_TRUE(ReadWholeFile(dir / "IFCK05_IN_MORVEN.DAT", ordine));
    for (const std::string& riga : DividiRighe(ordine)) EXPECT_TRUE(senzaControlli(riga)) << riga;
    // Both recipe parts reach the order file with their tab and escape replaced by blanks.
    EXPECT_NE(ordine.find("RIC ETTA  R 1  "), std::string::npos) << ordine;
}

}  // namespace
}  // namespace morven
