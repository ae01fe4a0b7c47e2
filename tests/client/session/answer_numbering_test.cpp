// The numbering of the numbered answers, whole sessions over TCP and over the modem emulator: the order
// answer, the news after a news-class order answer and the IFCK answer, each with one table of rows.
// - The header's count, as wholesalers write it: the records after the header without the end record or with
//   it, with records and with nothing short (count 0 and 1, then the end), gives a whole answer and no note;
//   a count two or more away keeps the answer and names the count; the end right after a header that
//   announced two is incomplete.
// - A wrong check once, on each position (the header, the first record, a middle one, the last data record, the end),
//   the record sent again whole: the answer is kept whole. Records refused and then skipped, or a number
//   skipped, leave the answer incomplete: nothing of it is kept and the outcome says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "client/session/call_driver.h"
#include "tests/client/session/ifck_session_scripts.h"
#include "tests/client/session/session_harness.h"
#include "tests/client/session/session_line.h"
#include "tests/client/session/session_scripts.h"

namespace morven {
namespace {

namespace peers = morven::peers;
using namespace morven::testing;

constexpr long kFine = 9999;

// What the wholesaler sends after the header, and what the client must do with it.
enum class Arrivo {
    Preso,      // sent whole: taken
    Guasto,     // sent with a wrong check: refused
    Rifiutato,  // sent whole out of its turn (a number skipped, or the end after a hole): refused
};
struct Evento {
    long numero;
    Arrivo arrivo;
};
Evento P(long n) { return {n, Arrivo::Preso}; }
Evento G(long n) { return {n, Arrivo::Guasto}; }
Evento R(long n) { return {n, Arrivo::Rifiutato}; }

// In `motivo`, "{1}" stands for the name of one record of the answer ("record", "blocco"), "{n}" for more.
struct Caso {
    const char* nome;
    long conteggio;  // the header's count
    std::vector<Evento> eventi;
    bool completa;
    std::string motivo;  // incomplete: why, as the outcome says it; whole: the note on the count ("" none)
    bool testataGuasta = false;  // the header first comes with a wrong check (nothing taken yet: no answer)
};

std::vector<Caso> Casi() {
    return {
        // The header's count.
        {"counted without the end record", 2, {P(1), P(2), P(kFine)}, true, ""},
        {"counted with the end record", 3, {P(1), P(2), P(kFine)}, true, ""},
        {"nothing short, count 0", 0, {P(kFine)}, true, ""},
        {"nothing short, count 1", 1, {P(kFine)}, true, ""},
        {"count two more", 4, {P(1), P(2), P(kFine)}, true, "{n} ricevuti 2 diversi dalla testata 4"},
        {"count two less", 0, {P(1), P(2), P(kFine)}, true, "{n} ricevuti 2 diversi dalla testata 0"},
        {"the end right after a header that announced two", 2, {R(kFine)}, false,
         "nessun {1} dopo la testata, che ne annunciava 2"},
        // A wrong check once, then the record whole.
        {"wrong check on the header", 3, {P(1), P(2), P(3), P(kFine)}, true, "", true},
        {"wrong check on the first record", 3, {G(1), P(1), P(2), P(3), P(kFine)}, true, ""},
        {"wrong check on a middle record", 3, {P(1), G(2), P(2), P(3), P(kFine)}, true, ""},
        {"wrong check on the last data record", 3, {P(1), P(2), G(3), P(3), P(kFine)}, true, ""},
        {"wrong check on the end", 3, {P(1), P(2), P(3), G(kFine), P(kFine)}, true, ""},
        {"wrong check on the end, header counting it", 4, {P(1), P(2), P(3), G(kFine), P(kFine)}, true, ""},
        // Refused and never sent right.
        {"a middle record refused, then skipped", 3, {P(1), G(2), R(3), R(kFine)}, false, "{1} 0002 mai ricevuto"},
        {"the last data record refused, then the end", 3, {P(1), P(2), G(3), R(kFine)}, false,
         "{1} 0003 mai ricevuto"},
        // (Twice: the news pause ten seconds before each refusal, and the record limit is thirty.)
        {"a record refused twice, then the end", 2, {P(1), G(2), G(2), R(kFine)}, false,
         "{1} 0002 mai ricevuto"},
        {"a number skipped", 3, {P(1), R(3), R(kFine)}, false, "{1} 0002 mai ricevuto"},
    };
}

// One kind of numbered answer: how its records look on the line and how the client answers them.
struct Forma {
    std::string singolare, plurale;
    std::function<std::string(long conteggio)> testata;
    std::function<std::string(long n)> dati;  // the record or block n (1 to 9998, or the end)
    std::function<std::string(const std::string&)> integro, guasto;
    std::function<std::vector<std::string>(long n)> preso;  // the client's lines for a record taken
    std::function<std::string(long ultimo)> rifiuto;        // the client's line for a refusal
    std::string Testo(std::string t) const {
        const std::pair<std::string, std::string> parole[] = {{"{1}", singolare}, {"{n}", plurale}};
        for (const auto& [segno, parola] : parole)
            for (auto at = t.find(segno); at != std::string::npos; at = t.find(segno))
                t.replace(at, segno.size(), parola);
        return t;
    }
};

std::string Voce(long n) {
    return PadRight("PRD" + std::to_string(n), 9) + "0003" + PadRight("NON DISPONIBILE", 28) + "3";
}
// Data of a block: letters only, so no frame mark and no line end.
std::string Pezzo(long n) { return std::string(40, static_cast<char>('a' + n)) + "-" + std::to_string(n); }

Forma RispostaOrdine() {
    return {"record",
            "record",
            [](long c) { return Testata(static_cast<int>(c)); },
            [](long n) { return n == kFine ? "9999" + kCodice : PadLeft(n, 4, "0") + Voce(n); },
            [](const std::string& d) { return peers::Record(d); },
            [](const std::string& d) { return RecordGuasto(d); },
            [](long) { return std::vector<std::string>{"SI"}; },
            [](long) { return std::string("NO"); }};
}

Forma Notizie() {
    return {"blocco",
            "blocchi",
            [](long c) { return TestataPosta(c, true, kTag); },
            [](long n) { return n == kFine ? std::string("9999") : PadLeft(n, 4, "0") + Pezzo(n); },
            [](const std::string& d) { return peers::Frame(d); },
            [](const std::string& d) { return peers::FrameWithBadSums(d); },
            [](long n) {
                return n == kFine ? std::vector<std::string>{"SI 9999", "SI9999"}
                                  : std::vector<std::string>{"SI " + std::to_string(n)};
            },
            [](long ultimo) { return "NO " + std::to_string(ultimo); }};
}

Forma RispostaIfck() {
    return {"blocco",
            "blocchi",
            [](long c) { return "0000" + PadLeft(c, 4, "0") + "MORVEN2006" + kCodice + " ON" + std::string(13, '*'); },
            [](long n) { return n == kFine ? kFineTx : PadLeft(n, 4, "0") + Pezzo(n); },
            [](const std::string& d) { return peers::Frame(d); },
            [](const std::string& d) { return peers::FrameWithBadSums(d); },
            [](long n) {
                return n == kFine ? std::vector<std::string>{"SI9999", "SI9999"}
                                  : std::vector<std::string>{"SI" + std::to_string(n)};
            },
            [](long ultimo) { return "NO" + std::to_string(ultimo); }};
}

// The wholesaler's answer as the row says, each line of the client checked as it comes.
void Risposta(peers::Script& s, const Forma& f, const Caso& c) {
    if (c.testataGuasta) s.push_back(peers::Send(f.guasto(f.testata(c.conteggio))));
    s.push_back(peers::Send(f.integro(f.testata(c.conteggio))));
    for (const auto& l : f.preso(0)) s.push_back(peers::Expect(l));
    long ultimo = 0;
    for (const Evento& e : c.eventi) {
        const std::string d = f.dati(e.numero);
        s.push_back(peers::Send(e.arrivo == Arrivo::Guasto ? f.guasto(d) : f.integro(d)));
        if (e.arrivo != Arrivo::Preso) {
            s.push_back(peers::Expect(f.rifiuto(ultimo)));
            continue;
        }
        for (const auto& l : f.preso(e.numero)) s.push_back(peers::Expect(l));
        if (e.numero != kFine) ultimo = e.numero;
    }
}

// The records the answer holds once it is taken: those taken, in order.
std::vector<long> Presi(const Caso& c) {
    std::vector<long> v;
    for (const Evento& e : c.eventi)
        if (e.arrivo == Arrivo::Preso && e.numero != kFine && std::find(v.begin(), v.end(), e.numero) == v.end())
            v.push_back(e.numero);
    return v;
}

// Hold before an answer over the modem: the client drains its line first.
void Attesa(peers::Script& s, bool modem) {
    if (modem) s.push_back(peers::Hold());
}

// Whole or incomplete as the row says: the note on the count in both logs only when the row names one, the
// reason of a hole in both logs.
void VerificaLog(const Caso& c, const Forma& f, SessionHarness& h, const std::string& procedura) {
    const std::string motivo = f.Testo(c.motivo);
    if (c.completa) {
        const std::string nota = motivo.empty() ? "diversi dalla testata" : motivo.substr(1);
        EXPECT_EQ(h.LogSessione().find(nota) != std::string::npos, !motivo.empty()) << h.LogSessione();
        EXPECT_EQ(h.LogFunzioni().find(nota) != std::string::npos, !motivo.empty()) << h.LogFunzioni();
        EXPECT_EQ(h.LogSessione().find("risposta incompleta"), std::string::npos) << h.LogSessione();
    } else {
        EXPECT_NE(h.LogSessione().find("RX: risposta incompleta, " + motivo), std::string::npos) << h.LogSessione();
        EXPECT_NE(h.LogFunzioni().find(procedura + " :risposta incompleta, " + motivo), std::string::npos)
            << h.LogFunzioni();
    }
}

// What the session kept, and the program's end: whole, `file` holds what the records taken carried and no
// box came; incomplete, there is no `file` and the one box says `errata`.
void VerificaRisposta(const Caso& c, SessionHarness& h, const std::string& file, const std::string& contenuto,
                      const std::string& errata) {
    if (c.completa) {
        EXPECT_EQ(h.Leggi(file), contenuto);
        EXPECT_TRUE(h.t.msgbox.calls.empty());
    } else {
        EXPECT_FALSE(h.Esiste(file));
        ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
        EXPECT_EQ(h.t.msgbox.calls[0].prompt, errata);
    }
    EXPECT_EQ(h.t.end.calls, 1);
    EXPECT_TRUE(h.Esiste("MorvenClient.end"));
}

const std::string kFam = "020003****";  // DESCRIZ-MAN
const int kRighe = 2;

void OrdineUna(const Caso& c, bool modem) {
    SCOPED_TRACE(std::string(c.nome) + (modem ? " (modem)" : " (TCP)"));
    const Forma f = RispostaOrdine();
    peers::Script script;
    OrdineAccettato(script, kFam, kRighe);
    Attesa(script, modem);
    Risposta(script, f, c);
    LineaSessione linea{modem};
    SessionHarness h;
    std::vector<std::string> righe{Riga("Connect", "Grossista Prova"), Riga("Code", kCodice),
                                   Riga("Interface", "DESCRIZ-MAN"), Riga("ModeIFCK", "NO"), Riga("DispOrdine", "NO")};
    linea.Avvia(h, script, righe, {20});
    h.Ordine(FileOrdine(kRighe));
    EXPECT_TRUE(SceltaChiamata(h.p, "01")) << h.LogFunzioni();
    const auto ricevute = linea.Fine(h);
    EXPECT_EQ(std::count(ricevute.begin(), ricevute.end(), RecordAttesi(kFam, kRighe).front()), 1);  // sent once

    VerificaLog(c, f, h, "RxLORQ");
    const std::string esito = SplitLines(h.LogFunzioni()).back();
    ASSERT_NE(esito.find("Esito :"), std::string::npos) << h.LogFunzioni();
    const std::string motivo = f.Testo(c.motivo);
    std::string man = kCodice + kRif + std::string(29, ' ') + "\r\n";
    for (long n : Presi(c)) man += Voce(n) + "\r\n";
    VerificaRisposta(c, h, "ordseq.man", man, "Trasmissione Ordine Corretta , Ricezione Mancanti ERRATA !");
    if (c.completa) {
        EXPECT_EQ(esito.substr(esito.find("Esito :")),
                  "Esito :inviato SI, risposta completa SI" + (motivo.empty() ? "" : " :" + motivo));
        EXPECT_FALSE(h.Esiste("abort.dat"));
    } else {
        EXPECT_EQ(esito.find("Esito :inviato SI, risposta completa NO :"), esito.find("Esito :")) << esito;
        EXPECT_NE(esito.find(motivo), std::string::npos) << esito;
        for (const char* file : {"ordseq.rst", "ordseq.ma1"}) EXPECT_FALSE(h.Esiste(file)) << file;
        // The caller and the next run can tell that the order went out and its answer did not come.
        EXPECT_NE(h.Leggi("abort.dat").find("Stato     :INVIATO\r\n"), std::string::npos) << h.Leggi("abort.dat");
    }
}

// The news of a news-class order: the order and its answer whole, then the news as the row says.
void NotizieUna(const Caso& c, bool modem) {
    SCOPED_TRACE(std::string(c.nome) + (modem ? " (modem)" : " (TCP)"));
    const Forma f = Notizie();
    peers::Script script;
    for (std::size_t i = 0; i < RecordAttesi("", kRighe).size(); ++i) {
        script.push_back(peers::ExpectRecord());
        script.push_back(peers::Send("SI"));
    }
    Attesa(script, modem);
    testing::Risposta(script, Testata(1));
    testing::Risposta(script, "0001" + Voce(1));
    testing::Risposta(script, "9999" + kCodice);
    Attesa(script, modem);
    Risposta(script, f, c);
    LineaSessione linea{modem};
    SessionHarness h;
    std::vector<std::string> righe{Riga("Connect", "Grossista Notizie"), Riga("Code", kCodice),
                                   Riga("Interface", "NOTIZIE"), Riga("ModeIFCK", "NO"), Riga("DispOrdine", "NO")};
    linea.Avvia(h, script, righe, {20, 33});
    h.Ordine(FileOrdine(kRighe));
    h.p.opzioni.bBlkRun = true;
    EXPECT_TRUE(SceltaChiamata(h.p, "01")) << h.LogFunzioni();
    linea.Fine(h);

    VerificaLog(c, f, h, "RxPosta");
    EXPECT_EQ(h.p.sessione.bNotizieRicevute, c.completa);
    std::string archivio;
    for (long n : Presi(c)) archivio += Pezzo(n);
    VerificaRisposta(c, h, "news/notizie.gz", archivio, "Trasmissione Ordine Corretta , Ricezione Notizie ERRATA !");
    if (c.completa) {
        EXPECT_EQ(h.Passi().back(), 999) << ::testing::PrintToString(h.Passi());
    }
}

void IfckUna(const Caso& c, bool modem) {
    SCOPED_TRACE(std::string(c.nome) + (modem ? " (modem)" : " (TCP)"));
    const Forma f = RispostaIfck();
    // The request file as the management software left it: its header, one data block and the end, each
    // taken.
    peers::Script script{peers::ExpectBlock(), peers::Send("SI0"),         peers::ExpectBlock(),
                         peers::Send("SI1"),   peers::ExpectBlock(kFineTx), peers::Send("SI9999")};
    Attesa(script, modem);
    Risposta(script, f, c);
    LineaSessione linea{modem};
    SessionHarness h;
    std::vector<std::string> righe{Riga("Connect", "Grossista IFCK"), Riga("Code", kCodice),
                                   Riga("Interface", "DESCRIZ-MAN"), Riga("ModeIFCK", "YES"), Riga("Comp-MVN", "NO"),
                                   Riga("DispOrdine", "NO"),         Riga("TimeMaxOrd", "120")};
    linea.Avvia(h, script, righe, {401});
    h.Scrivi("IFCK02_IN_MORVEN.DAT", "T200200102" + kCodice + "\r\nP" + PadRight("PRD1", 13) + "00003\r\nZ00001\r\n");
    EXPECT_TRUE(SceltaChiamata(h.p, "01")) << h.LogFunzioni();
    linea.Fine(h);

    VerificaLog(c, f, h, "RxMorvenFCK");
    EXPECT_EQ(h.p.sessione.bMancantiRicevuti, c.completa);
    std::string risposta;
    for (long n : Presi(c)) risposta += Pezzo(n);
    VerificaRisposta(c, h, "IFCK02_OUT_MORVEN.DAT", risposta,
                     "Trasmissione Ordine Corretta , Ricezione Risposta ERRATA !");
    EXPECT_EQ(h.Esiste("abort.dat"), !c.completa);
}

TEST(AnswerNumberingTest, OrderAnswerOverTcp) {
    for (const Caso& c : Casi()) OrdineUna(c, false);
}

TEST(AnswerNumberingTest, OrderAnswerOverTheModemEmulator) {
    for (const Caso& c : Casi()) OrdineUna(c, true);
}

TEST(AnswerNumberingTest, NewsOverTcp) {
    for (const Caso& c : Casi()) NotizieUna(c, false);
}

TEST(AnswerNumberingTest, NewsOverTheModemEmulator) {
    for (const Caso& c : Casi()) NotizieUna(c, true);
}

TEST(AnswerNumberingTest, IfckAnswerOverTcp) {
    for (const Caso& c : Casi()) IfckUna(c, false);
}

TEST(AnswerNumberingTest, IfckAnswerOverTheModemEmulator) {
    for (const Caso& c : Casi()) IfckUna(c, true);
}

}  // namespace
}  // namespace morven
