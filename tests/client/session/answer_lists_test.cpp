/*
 * Tests that turn wholesaler answer files into list models and check what a list would show: the
 * column headers and sizes, the fixed-width cell texts, row keys, images and the blue colour, the
 * header fields, the sort order and the lines sent to the log. Each file or text goes through a
 * Display… or Modello… function, which returns one ModelloLista. That model holds the columns, the
 * rows and the order reference and note. OrdinaLista then re-sorts that model in place, and
 * RigaPerChiave finds a row in it by key. LogRegistrato collects every reported line so that its
 * prefixes can be counted. DisplayMancanti chooses between the IFCK and the older layout from a
 * SorgenteRisposta and wraps the list with a phase, a title and the messages.
 */
#include "client/session/answer_lists.h"

#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "tests/client/session/answer_test_support.h"

namespace morven {
namespace {

using test::Fixture;
using test::LeggiTutto;
using test::LogRegistrato;

// Gathers each column's header in order, so that a whole header row can be compared in one check.
std::vector<std::string> Intestazioni(const ModelloLista& m) {
    std::vector<std::string> out;
    for (const auto& c : m.colonne) out.push_back(c.intestazione);
    return out;
}

// The eight headers of an IFCK order list; the availability list shows the same eight after a
// leading blank image column.
const std::vector<std::string> kColonneOrdine = {"Codice", "Descrizione", "Rich.",      "Manc.",
                                                 "Cons.",  "Prezzo",      "Data Disp.", "Nota"};

// resize both fills with blanks and cuts, so the result is exactly n characters: Pad("A1", 13)
// gives "A1" followed by eleven blanks. The expected fixed-width cells are built this way.
std::string Pad(std::string_view s, std::size_t n) {
    std::string out(s);
    out.resize(n, ' ');
    return out;
}

// The row's colour: every cell of a filled row carries the same one.
std::optional<std::uint32_t> ColoreRiga(const RigaLista& r) {
    // Every text cell must have one colour entry, and all entries must match the first; a row with
    // no colours returns nullopt, which means it keeps the list's colour.
    EXPECT_EQ(r.colori.size(), r.testi.size());
    for (const auto& c : r.colori) EXPECT_EQ(c, r.colori.front());
    return r.colori.empty() ? std::nullopt : r.colori.front();
}

TEST(ShortageList, OrderAnswerRowsColoursAndOrder) {
    LogRegistrato log;
    // The sink records each reported line, so the counts at the end can account for every one of
    // them.
    const ModelloLista m = DisplayMancanti2006(Fixture("IFCK02_OUT_T000.DAT"), log.Sink());
    ASSERT_TRUE(m.riuscito);
    EXPECT_EQ(Intestazioni(m), kColonneOrdine);
    EXPECT_EQ(m.listaImmagini, "");
    // The reference stays at its 20-character width with trailing blanks, while the note compares
    // without padding.
    EXPECT_EQ(m.rifOrdineGrossista, "ORD-2006-000123     ");
    EXPECT_EQ(m.noteOrdine, "Consegna prevista domani mattina");

    struct Attesa {
        std::string chiave;
        std::vector<std::string> testi;
        bool blu;
    };
    // Sorted on "Descrizione"; the line cut before its description sorts first.
    const Attesa attese[] = {
        {"KEY_056789012", {Pad("056789012", 13), "", "00001", "00001", "", "", "", ""}, false},
        {"KEY_012345678",
         {Pad("012345678", 13), Pad("ASPIRINA 500MG 20CPR", 28), "00010", "00000", "00010", "1,2345", "31/12/2006",
          Pad("", 20)},
         true},
        // The same product again: shown, but the key stays with the first row.
        {"",
         {Pad("012345678", 13), Pad("ASPIRINA 500MG 20CPR BIS", 28), "00002", "00002", "00000", "", "28/02/2007",
          Pad("Sprovvisto.Temp.", 20)},
         false},
        // State "@": not coloured in an IFCK list; no money and a bad date show nothing.
        {"KEY_045678901",
         {Pad("045678901", 13), Pad("AUGMENTIN 875MG", 28), "00003", "00003", "00000", "", "",
          Pad("Sospeso/Revocato", 20)},
         false},
        {"KEY_023456789",
         {Pad("023456789", 13), Pad("BENTELAN 1MG 10CPR", 28), "00005", "00005", "00000", "", "",
          Pad("Fornitore Sprov.", 20)},
         false},
        // State "*" is coloured like an available row; 12345 delivered divides the amount.
        {"KEY_034567890",
         {Pad("034567890", 13), Pad("ZIRTEC GOCCE", 28), "12345", "00000", "12345", "10,0000", "15/01/2007",
          Pad("Consegna parziale", 20)},
         true},
    };
    // ASSERT rather than EXPECT, so that attese[i] below is never read past its end.
    ASSERT_EQ(m.righe.size(), std::size(attese));
    for (std::size_t i = 0; i < m.righe.size(); ++i) {
        const RigaLista& r = m.righe[i];
        EXPECT_EQ(r.chiave, attese[i].chiave) << i;
        EXPECT_EQ(r.testi, attese[i].testi) << i;
        // Blue rows carry kColoreBlu in each cell; every other row has no colour at all.
        EXPECT_EQ(ColoreRiga(r), attese[i].blu ? std::optional<std::uint32_t>(kColoreBlu) : std::nullopt) << i;
        EXPECT_EQ(r.immagine, "") << i;
    }
    EXPECT_TRUE(m.ordinata);
    // Index 1 is "Descrizione", the column the rows above are sorted on.
    EXPECT_EQ(m.colonnaOrdinamento, 1u);

    // The repeat is reported, the rest of the list is still whole; bad fields report under their helper.
    EXPECT_EQ(log.Conta("DisplayMancanti2006 :"), 1u);
    for (const auto& riga : log.righe) {
        if (riga.rfind("DisplayMancanti2006 :", 0) == 0) {
            EXPECT_NE(riga.find("012345678"), std::string::npos) << riga;
        }
    }
    EXPECT_EQ(log.Conta("VerificaData :"), 3u);
    EXPECT_EQ(log.Conta("CalcolaPrezzoSingolo :"), 2u);
    // Three date lines, two price lines and the one repeat make six, so nothing else was logged.
    EXPECT_EQ(log.righe.size(), 6u);
}

TEST(ShortageList, SortIgnoresCaseAndKeepsTiesInFileOrder) {
    // Builds a 127-character product line: 'P' at 0, the code from 1 and the description from 99,
    // all else blank.
    auto riga = [](std::string_view codice, std::string_view descrizione) {
        std::string r(127, ' ');
        r[0] = 'P';
        r.replace(1, codice.size(), codice);
        r.replace(99, descrizione.size(), descrizione);
        return r + "\r\n";
    };
    const std::string dati = "T000\r\n" + riga("3", "alfa") + riga("1", "Gamma") + riga("4", "ZETA") +
                             riga("2", "Beta") + riga("5", "gamma");
    // From the initial sort on description, ignoring case, the order is alfa(3), Beta(2),
    // Gamma(1), gamma(5), ZETA(4), that is "32154"; the tied Gamma and gamma keep file order, 1
    // before 5.
    ModelloLista m = ModelloMancanti2006(dati, {});
    auto codici = [&m]() {
        std::string out;
        // TogliSpazi drops the padding of the 13-character code cell, so each row adds one digit.
        for (const auto& r : m.righe) out += TogliSpazi(r.testi[0]);
        return out;
    };
    EXPECT_EQ(codici(), "32154");
    // Sorting on the code column gives "12345", and the model records 0 as its sort column.
    OrdinaLista(m, 0);  // a click on the first column
    EXPECT_EQ(codici(), "12345");
    EXPECT_EQ(m.colonnaOrdinamento, 0u);
}

TEST(ShortageList, ColumnSizingData) {
    const ModelloLista m = DisplayMancanti2006(Fixture("IFCK02_OUT_T000.DAT"), {});
    ASSERT_TRUE(m.dimensionata);
    struct Attesa {
        std::string_view misura;
        std::size_t larghezza;
    };
    // The widths match the padded cells of the order test: code 13, description 28, quantities 5,
    // price 7 as in "10,0000", date 10 and note 20.
    const Attesa attese[] = {{"CODICEXXX", 13}, {"DESCRIZIONE", 28}, {"RICH.", 5},       {"MANC.", 5},
                             {"CONS.", 5},      {"PREZZO", 7},       {"DATA DISP.", 10}, {"NOTA", 20}};
    ASSERT_EQ(m.colonne.size(), std::size(attese));
    for (std::size_t i = 0; i < m.colonne.size(); ++i) {
        EXPECT_EQ(m.colonne[i].testoMisura, attese[i].misura) << i;
        EXPECT_EQ(m.colonne[i].larghezzaCaratteri, attese[i].larghezza) << i;
    }
    // With no rows the headers alone size the columns.
    const ModelloLista vuota = ModelloDisponibilita2006("T000\r\n", {});
    ASSERT_TRUE(vuota.riuscito);
    // Column 0 is the blank image column of the availability layout; column 7, "Data Disp.", gets
    // the 10 characters of its own header.
    EXPECT_EQ(vuota.colonne[0].testoMisura, "XXX");
    EXPECT_EQ(vuota.colonne[0].larghezzaCaratteri, 3u);
    EXPECT_EQ(vuota.colonne[7].larghezzaCaratteri, 10u);
}

TEST(ShortageList, HeaderVariants) {
    struct Caso {
        std::string_view file;
        std::optional<std::string> rif;
        std::optional<std::string> note;
        std::vector<std::string> codici;
    };
    // Each case gives a fixture, the reference and note expected (nullopt when absent) and the
    // product codes in list order.
    const Caso casi[] = {
        {"IFCK02_OUT_T000.DAT", Pad("ORD-2006-000123", 20), "Consegna prevista domani mattina",
         {"056789012", "012345678", "012345678", "045678901", "023456789", "034567890"}},
        {"IFCK02_OUT_T115.DAT", Pad("RIF-T115", 20), "Nota della risposta T115", {"111111111"}},
        {"IFCK02_OUT_T116.DAT", Pad("RIF-T116", 20), "Ordine non accettato", {"222222222"}},
        {"IFCK02_OUT_BLANKHDR.DAT", std::string(20, ' '), std::string(22, ' '), {"333333333"}},
        // The first line is in the header's place even when it looks like a product: no fields, no row.
        {"IFCK02_OUT_NOHDR.DAT", std::nullopt, std::nullopt, {"555555555"}},
    };
    for (const auto& c : casi) {
        const ModelloLista m = DisplayMancanti2006(Fixture(c.file), {});
        EXPECT_TRUE(m.riuscito) << c.file;
        // With the blank header the fields come back as blanks, not as nullopt; only a missing
        // header leaves them unset.
        EXPECT_EQ(m.rifOrdineGrossista, c.rif) << c.file;
        EXPECT_EQ(m.noteOrdine, c.note) << c.file;
        std::vector<std::string> codici;
        for (const auto& r : m.righe) codici.push_back(TogliSpazi(r.testi[0]));
        EXPECT_EQ(codici, c.codici) << c.file;
    }
}

TEST(AvailabilityList, OffersMarkTheirRowAndOrphansAreSkipped) {
    LogRegistrato log;
    const ModelloLista m = DisplayDisponibilita2006(Fixture("IFCK01_OUT_MORVEN.DAT"), log.Sink());
    ASSERT_TRUE(m.riuscito);
    // The availability layout is the order layout with an extra first column, whose header is
    // empty.
    std::vector<std::string> colonne = {""};
    colonne.insert(colonne.end(), kColonneOrdine.begin(), kColonneOrdine.end());
    EXPECT_EQ(Intestazioni(m), colonne);
    // Only the availability list names an image list, used for the "INFO" mark.
    EXPECT_EQ(m.listaImmagini, "ImageListLvW");
    EXPECT_EQ(m.rifOrdineGrossista, Pad("DISP-0001", 20));

    struct Attesa {
        std::string_view chiave;
        std::string_view descrizione;
        std::string_view prezzo;
        std::string_view data;
        bool info;
        bool blu;
    };
    // Sorted on "Codice"; the repeated product keeps file order after the first one.
    const Attesa attese[] = {
        {"KEY_600000007", "CEROTTI 20PZ", "", "", false, false},
        {"KEY_600000008", "GARZE STERILI", "5,0000", "20/01/2007", false, true},  // its offer came first
        {"KEY_700000006", "VIVIN C 20CPR", "10,0000", "10/01/2007", true, true},
        {"KEY_800000004", "FLUIFORT SCIROPPO", "10,0000", "10/01/2007", true, true},
        {"KEY_800000005", "ENTEROGERMINA 10FL", "10,0000", "10/01/2007", true, true},
        {"KEY_900000001", "ASPIRINA C 10CPR EFF", "10,0000", "10/01/2007", true, true},
        {"", "ASPIRINA C 10CPR EFF", "", "01/02/2007", false, false},
        {"KEY_900000002", "BENAGOL PASTIGLIE", "10,0000", "10/01/2007", true, true},
        {"KEY_900000003", "TACHIPIRINA 500MG 20CPR", "10,0000", "10/01/2007", true, true},
    };
    ASSERT_EQ(m.righe.size(), std::size(attese));
    for (std::size_t i = 0; i < m.righe.size(); ++i) {
        const RigaLista& r = m.righe[i];
        // Nine cells: the image column, then the eight order columns.
        ASSERT_EQ(r.testi.size(), 9u) << i;
        EXPECT_EQ(r.chiave, attese[i].chiave) << i;
        // The first cell's text is always empty; the mark goes in immagine instead.
        EXPECT_EQ(r.testi[0], "") << i;
        // Mid(key, 5) drops the four-character "KEY_" prefix, so KEY_900000001 shows 900000001;
        // the repeat has no key but shows the same code.
        EXPECT_EQ(r.testi[1], Pad(r.chiave.empty() ? "900000001" : Mid(r.chiave, 5), 13)) << i;
        EXPECT_EQ(r.testi[2], Pad(attese[i].descrizione, 28)) << i;
        EXPECT_EQ(r.testi[6], attese[i].prezzo) << i;
        EXPECT_EQ(r.testi[7], attese[i].data) << i;
        // "INFO" marks exactly the rows expected to have an offer with its price and date.
        EXPECT_EQ(r.immagine, attese[i].info ? "INFO" : "") << i;
        EXPECT_EQ(ColoreRiga(r), attese[i].blu ? std::optional<std::uint32_t>(kColoreBlu) : std::nullopt) << i;
    }
    EXPECT_EQ(m.righe[0].testi[8], Pad("Sospeso/Revocato", 20));
    // The pointer goes into m.righe itself, and the key finds the first row (index 5), not the
    // repeat at 6.
    EXPECT_EQ(m.RigaPerChiave("KEY_900000001"), &m.righe[5]);
    // A key with no row gives nullptr.
    EXPECT_EQ(m.RigaPerChiave("KEY_099999999"), nullptr);

    // Two offers without a row yet and one repeated product; nothing else.
    EXPECT_EQ(log.Conta("DisplayDisponibilita2006 :"), 3u);
    std::size_t orfani = 0;
    for (const auto& riga : log.righe) {
        if (riga.find("099999999") != std::string::npos || riga.find("600000008") != std::string::npos) ++orfani;
    }
    EXPECT_EQ(orfani, 2u);
    EXPECT_EQ(log.Conta("VerificaData :"), 1u);
    // With the single date line that makes four, so nothing else was logged.
    EXPECT_EQ(log.righe.size(), 4u);
}

TEST(AvailabilityList, OfferLinesAreIgnoredByTheOrderList) {
    // The same file read as an order answer takes no image and reports no orphan offer.
    LogRegistrato log;
    const ModelloLista m = DisplayMancanti2006(Fixture("IFCK01_OUT_MORVEN.DAT"), log.Sink());
    ASSERT_TRUE(m.riuscito);
    // All nine product rows are still read, but no row takes the INFO image.
    EXPECT_EQ(m.righe.size(), 9u);
    for (const auto& r : m.righe) EXPECT_EQ(r.immagine, "");
    EXPECT_EQ(log.Conta("DisplayMancanti2006 :"), 1u);  // only the repeated product
}

TEST(AnswerListFailures, MissingEmptyAndOversizedFiles) {
    test::CartellaTemporanea cartella;
    using Display = ModelloLista (*)(const std::filesystem::path&, const LogFunzione&, std::uintmax_t);
    struct Caso {
        std::string_view nome;
        Display display;
        std::size_t colonne;
    };
    const Caso casi[] = {
        {"DisplayMancanti2006", &DisplayMancanti2006, 8},
        {"DisplayDisponibilita2006", &DisplayDisponibilita2006, 9},
    };
    // The full availability fixture is used as the oversized file: it is refused at one byte under
    // its size and accepted at its size.
    const std::string grande = LeggiTutto(Fixture("IFCK01_OUT_MORVEN.DAT"));
    test::Scrivi(cartella / "vuoto.DAT", "");
    test::Scrivi(cartella / "grande.DAT", grande);
    for (const auto& c : casi) {
        // A missing answer is not an error: headers only, and the list is not a confirmable answer.
        LogRegistrato mancante;
        // A missing file still yields the layout's headers (8 or 9) and logs nothing at all.
        const ModelloLista m = c.display(cartella / "assente.DAT", mancante.Sink(), kLimiteFileRisposta);
        EXPECT_FALSE(m.riuscito) << c.nome;
        EXPECT_EQ(m.colonne.size(), c.colonne) << c.nome;
        EXPECT_TRUE(m.righe.empty()) << c.nome;
        EXPECT_FALSE(m.rifOrdineGrossista) << c.nome;
        EXPECT_TRUE(mancante.righe.empty()) << c.nome;

        LogRegistrato vuoto;
        // An empty file fails, and the display reports it once under its own name.
        EXPECT_FALSE(c.display(cartella / "vuoto.DAT", vuoto.Sink(), kLimiteFileRisposta).riuscito) << c.nome;
        EXPECT_EQ(vuoto.Conta(std::string(c.nome) + " :"), 1u) << c.nome;

        // Past the limit nothing of the file is shown and the refusal is reported.
        LogRegistrato oltre;
        const ModelloLista g = c.display(cartella / "grande.DAT", oltre.Sink(), grande.size() - 1);
        EXPECT_FALSE(g.riuscito) << c.nome;
        EXPECT_TRUE(g.righe.empty()) << c.nome;
        EXPECT_FALSE(g.rifOrdineGrossista) << c.nome;
        ASSERT_EQ(oltre.righe.size(), 1u) << c.nome;
        EXPECT_EQ(oltre.Conta(std::string(c.nome) + " :"), 1u) << c.nome;
        // The one refusal line says "limite".
        EXPECT_NE(oltre.righe[0].find("limite"), std::string::npos) << c.nome;

        // A limit equal to the file's size is accepted, so the limit itself counts as within
        // bounds.
        EXPECT_TRUE(c.display(cartella / "grande.DAT", {}, grande.size()).riuscito) << c.nome;
    }
}

TEST(OldShortageList, LongFileWinsAndCarriesItsReasons) {
    LogRegistrato log;
    // Here the fixture is a folder, and the 2003 display reads its answer files from it.
    const ModelloLista m = DisplayMancanti2003(Fixture("app2003_ma1"), log.Sink());
    ASSERT_TRUE(m.riuscito);
    EXPECT_EQ(Intestazioni(m),
              (std::vector<std::string>{"Codice", "Descrizione", "Qta Mancante", "Qta Consegnata", "Nota"}));
    // The 2003 layout has no order reference.
    EXPECT_FALSE(m.rifOrdineGrossista);
    struct Attesa {
        std::vector<std::string> testi;
        bool blu;
    };
    // Descriptions are right-aligned in these files, so more leading blanks sort first.
    const Attesa attese[] = {
        {{"123456789", PadLeft("ZIRTEC GOCCE", 28), "0005", "", "Fornitore sprovvisto"}, false},
        {{"345678901", PadLeft("BENTELAN 1MG 10CPR", 28), "", "0002", "Consegna parziale   "}, true},
        {{"234567890", PadLeft("ASPIRINA 500MG 20CPR", 28), "", "0010", std::string(20, ' ')}, true},
    };
    ASSERT_EQ(m.righe.size(), std::size(attese));
    for (std::size_t i = 0; i < m.righe.size(); ++i) {
        // Rows of this layout carry no key, so RigaPerChiave cannot find them.
        EXPECT_EQ(m.righe[i].chiave, "") << i;
        EXPECT_EQ(m.righe[i].testi, attese[i].testi) << i;
        // Only the presence of colour is checked: the delivered rows are blue, the short one is
        // not.
        EXPECT_EQ(ColoreRiga(m.righe[i]).has_value(), attese[i].blu) << i;
    }
    // Nothing is reported for this folder.
    EXPECT_TRUE(log.righe.empty());
}

TEST(OldShortageList, ShortFileMapsReasonCodes) {
    const ModelloLista m = DisplayMancanti2003(Fixture("app2003_man"), {});
    ASSERT_TRUE(m.riuscito);
    struct Attesa {
        std::string_view codice;
        std::string_view mancante;
        std::string_view consegnata;
        std::string nota;
        bool blu;
    };
    // Each case gives the code, the missing and delivered cells (one of them empty) and the note
    // the reason code maps to.
    const Attesa attese[] = {
        {"444444444", "0003", "", "Scarsa Disponibilit\xE0", false},
        {"555555555", "0002", "", "Fornitore Sprov.", false},
        {"333333333", "", "0006", std::string(20, ' '), true},
        {"111111111", "0004", "", "Non Trattato    ", false},
        {"222222222", "0001", "", std::string(20, ' '), false},
    };
    ASSERT_EQ(m.righe.size(), std::size(attese));
    for (std::size_t i = 0; i < m.righe.size(); ++i) {
        EXPECT_EQ(m.righe[i].testi[0], attese[i].codice) << i;
        EXPECT_EQ(m.righe[i].testi[2], attese[i].mancante) << i;
        EXPECT_EQ(m.righe[i].testi[3], attese[i].consegnata) << i;
        EXPECT_EQ(m.righe[i].testi[4], attese[i].nota) << i;
        EXPECT_EQ(ColoreRiga(m.righe[i]).has_value(), attese[i].blu) << i;
    }

    test::CartellaTemporanea vuota;
    // A folder with no answer files fails yet still gives the five headers.
    const ModelloLista nessuno = DisplayMancanti2003(*vuota, {});
    EXPECT_FALSE(nessuno.riuscito);
    EXPECT_EQ(nessuno.colonne.size(), 5u);
    EXPECT_TRUE(nessuno.righe.empty());
}

// Blue says the product comes: available (" " or "*") and some of it delivered. A row with nothing delivered
// keeps the list's colour in either IFCK list, whatever its state says.
TEST(IfckLists, BlueOnlyForWhatIsDelivered) {
    // Builds a 240-character product line: 'P', a 13-character code, requested "00005", missing
    // "00000", the delivered quantity, ten blanks, an 11-digit field, the state character and a
    // date.
    auto prodotto = [](std::string_view codice, std::string_view consegnata, char stato) {
        std::string r = "P" + Pad(codice, 13) + "00005" + "00000" + std::string(consegnata) + std::string(10, ' ') +
                        "00000120000" + std::string(1, stato) + "20261231";
        return Pad(r, 240);
    };
    const std::string testata = Pad("T000", 60);
    const std::string righe = testata + "\r\n" + prodotto("A1", "00005", ' ') + "\r\n" +
                              prodotto("B2", "00000", ' ') + "\r\n" + prodotto("C3", "00003", '*') + "\r\n" +
                              prodotto("D4", "00000", '*') + "\r\n" + prodotto("E5", "00005", '1') + "\r\n";
    const struct {
        const char* codice;
        bool blu;
    } attese[] = {{"A1", true}, {"B2", false}, {"C3", true}, {"D4", false}, {"E5", false}};
    // The same text is read as both list kinds, and the colour rule must hold in each.
    for (const bool disponibilita : {false, true}) {
        SCOPED_TRACE(disponibilita);
        const ModelloLista m = disponibilita ? ModelloDisponibilita2006(righe, {}) : ModelloMancanti2006(righe, {});
        ASSERT_TRUE(m.riuscito);
        for (const auto& a : attese) {
            // The key is kPrefissoChiave followed by the code without its padding, so "A1" rather
            // than the 13-character cell.
            const RigaLista* r = m.RigaPerChiave(std::string(kPrefissoChiave) + a.codice);
            ASSERT_NE(r, nullptr) << a.codice;
            EXPECT_EQ(ColoreRiga(*r).has_value(), a.blu) << a.codice;
        }
    }
}

// "Nota" says why a product does not come: the wholesaler's reason text, or the text of the reason code in
// the state column where the text was left blank; an available product's blank note stays blank.
TEST(IfckLists, NotaFromTheReasonTextOrTheReasonCode) {
    const struct {
        char stato;
        const char* ragione;
        std::string nota;
    } casi[] = {
        {'2', "", "Sprovvisto.Temp."},
        {'8', "", "Scarsa Disponibilit\xE0"},
        {'8', "Arriva luned\xEC", Pad("Arriva luned\xEC", 20)},
        {' ', "", std::string(20, ' ')},
        {'*', "", std::string(20, ' ')},
        {'Z', "", std::string(20, ' ')},
    };
    for (const bool disponibilita : {false, true}) {
        for (const auto& c : casi) {
            SCOPED_TRACE(std::string(1, c.stato) + (disponibilita ? " availability" : " order"));
            // The common product part is padded to 99 characters before the reason text is placed.
            std::string r = Pad("P" + Pad("A1", 13) + "00005" + "00005" + "00000" + std::string(10, ' ') +
                                    "00000000000" + std::string(1, c.stato) + "20261231", 99);
            // The reason text starts at 164 in an availability line and at 219 in an order line,
            // 20 characters wide in both.
            r = disponibilita ? Pad(r, 164) + Pad(c.ragione, 20) : Pad(r, 219) + Pad(c.ragione, 20);
            const std::string testo = Pad("T000", 60) + "\r\n" + r + "\r\n";
            const ModelloLista m = disponibilita ? ModelloDisponibilita2006(testo, {}) : ModelloMancanti2006(testo, {});
            ASSERT_EQ(m.righe.size(), 1u);
            // The last cell is "Nota" in both layouts.
            EXPECT_EQ(m.righe[0].testi.back(), c.nota);
        }
    }
}

TEST(AnswerDisplay, ChoosesListLayoutAndMessages) {
    test::CartellaTemporanea app;
    // Files as they may arrive: the answer's name in lower case.
    test::Scrivi(app / "ifck02_out_morven.dat", LeggiTutto(Fixture("IFCK02_OUT_T000.DAT")));
    test::Scrivi(app / "IFCK01_OUT_MORVEN.DAT", LeggiTutto(Fixture("IFCK01_OUT_MORVEN.DAT")));
    // ordseq.man is the file the non-IFCK cases show, in the five-column 2003 layout.
    test::Scrivi(app / "ordseq.man", LeggiTutto(Fixture("app2003_man/ordseq.man")));
    // msgrx.txt is the wholesaler's message, appended after the session's own text.
    test::Scrivi(app / "msgrx.txt", "Messaggio di prova\r\n");
    struct Caso {
        bool disponibilita;
        bool ifck;
        std::string_view file;
        int fase;
        std::string_view titolo;
        std::size_t colonne;
        std::size_t righe;
        bool messaggi;
    };
    const Caso casi[] = {
        {false, true, "IFCK02_OUT_MORVEN.DAT", 3, "Fine", 8, 6, true},
        {false, false, "IFCK02_OUT_MORVEN.DAT", 3, "Fine", 5, 5, true},
        // The availability answer shows the wholesaler's message as well.
        {true, true, "IFCK01_OUT_MORVEN.DAT", 2, "Elenco Risposte", 9, 9, true},
        {true, false, "IFCK01_OUT_MORVEN.DAT", 2, "Elenco Risposte", 5, 5, true},
    };
    for (const auto& c : casi) {
        // The fields are the folder, the answer's file name, whether it is an availability answer,
        // whether it uses IFCK, and the connection description.
        const SorgenteRisposta s{*app, std::string(c.file), c.disponibilita, c.ifck, "Grossista Prova"};
        const VistaRisposta v = DisplayMancanti(s, {});
        EXPECT_TRUE(v.riuscito) << c.disponibilita << c.ifck;
        // Order answers end on phase 3 "Fine", and availability answers on phase 2 "Elenco
        // Risposte".
        EXPECT_EQ(v.fase, c.fase);
        EXPECT_EQ(v.titolo, c.titolo);
        EXPECT_EQ(v.descrizioneConnessione, "Grossista Prova");
        EXPECT_EQ(v.lista.colonne.size(), c.colonne);
        EXPECT_EQ(v.lista.righe.size(), c.righe);
        ASSERT_EQ(v.messaggi.has_value(), c.messaggi);
        if (c.messaggi) {
            EXPECT_EQ(v.messaggi->testo,
                      "Trasmissione Terminata Correttamente \r\n\r\nMessaggio da Grossista Prova\r\n"
                      "Messaggio di prova\r\n");
        }
    }
    // No answer file: the list is empty with its headers and the session's answer is not confirmable.
    const VistaRisposta nessuna = DisplayMancanti({*app, "IFCK03_OUT_MORVEN.DAT", true, true, "G"}, {});
    EXPECT_FALSE(nessuna.riuscito);
    EXPECT_EQ(nessuna.lista.colonne.size(), 9u);
    EXPECT_TRUE(nessuna.lista.righe.empty());
}

}  // namespace
}  // namespace morven
