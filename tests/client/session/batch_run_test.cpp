// Batch runs as the management software starts them: the switch line read as start-up reads it, then the
// call driver and the whole session against the fake wholesaler on the test clock. Whatever the settings,
// the switches, the order file and the folder, every run ends through the program-end procedure, leaves
// MorvenClient.end, sends the order whole once or not at all, and changes none of its input files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "client/engine/markers.h"
#include "client/session/call_driver.h"
#include "client/session/startup.h"
#include "tests/client/session/session_harness.h"
#include "tests/client/session/session_scripts.h"

namespace morven {
namespace {

namespace peers = morven::peers;
namespace fs = std::filesystem;
using namespace morven::testing;

const std::string kFam = "020003****";  // DESCRIZ-MAN
const int kRighe = 2;
const std::string kVoce = PadRight("PRD1", 9) + "0003" + PadRight("NON DISPONIBILE", 28) + "3";
const std::string kIntestazione = RecordAttesi(kFam, kRighe).front();

peers::Script Completa() {
    peers::Script s;
    OrdineAccettato(s, kFam, kRighe);
    Risposta(s, Testata(1));
    Risposta(s, "0001" + kVoce);
    Risposta(s, "9999" + kCodice);
    return s;
}

// The slot's settings; "{porta}" stands for the wholesaler's port.
std::map<std::string, std::string> Base() {
    return {{"Connect", "Grossista Prova"}, {"Code", kCodice},        {"Mode", "INTERNET"},
            {"Ip1", "127.0.0.1"},           {"Porta", "{porta}"},     {"AutoIncPor", "NO"},
            {"Interface", "DESCRIZ-MAN"},   {"ModeIFCK", "NO"},       {"DispOrdine", "NO"}};
}

std::string Crlf(const std::vector<std::string>& righe) {
    std::string s;
    for (const auto& r : righe) s += r + "\r\n";
    return s;
}

struct Caso {
    const char* nome;
    std::map<std::string, std::string> impostazioni;  // over Base(); an empty value writes the key with no value
    std::string opzioni;                              // first line of MorvenClient.opz ("" for no file)
    std::string argomenti;
    std::string ordine;                               // ordseq.txt as bytes
    std::function<void(SessionHarness&)> prepara;     // more of the folder
    int ordiniInviati;                                // how often the header record reached the wholesaler
    const char* messaggio;                            // part of the first message box, "" for none
    // The call's state abort.dat keeps ("Stato     :..."), when the row checks it; and, for a call refused
    // before its line opened, part of its outcome line.
    const char* stato = nullptr;
    const char* esito = nullptr;
};

const std::string kOrdine = Crlf(FileOrdine(kRighe));

std::map<std::string, std::string> Con(std::map<std::string, std::string> extra) {
    auto m = Base();
    for (auto& [k, v] : extra) m[k] = v;
    return m;
}

// A folder with a file in it where the program wants to write a file.
void Directory(SessionHarness& h, const std::string& rel) {
    fs::create_directories(fs::path(h.dir / rel) / "occupato");
}

const char* kSenzaFile = "Il File di Configurazione non esiste";
const char* kNonValida = "Impostazione non valida nel File di Configurazione";
const char* kOrdineErrato = "Il File Ordine non e' corretto";
const char* kRichiestaErrata = "Il File Richiesta non e' corretto";
// The management software's own request, handed in with /FILEIN:, over the line and by FTP.
const std::string kFileIn = "IFCK02_IN_GESTIONALE.DAT";
const std::map<std::string, std::string> kLineaIfck = {{"ModeIFCK", "YES"}, {"Comp-MVN", "NO"}};
const std::map<std::string, std::string> kFtp = {{"Mode", "FTP"}, {"Comp-MVN", "NO"}};

TEST(BatchRunTest, EveryBatchRunEndsAndSendsTheOrderAtMostOnce) {
    const std::vector<Caso> casi = {
        {"a plain batch run", Base(), "", "/BLKRUN:01", kOrdine, nullptr, 1, ""},
        {"a wholesaler that is not there", Con({{"Porta", "1"}}), "", "/BLKRUN:01", kOrdine, nullptr, 0,
         "Collegamento Impossibile", "INIZIATA", "connessione a 127.0.0.1:1 non riuscita (errore 10061"},
        // Ports.
        {"port 0", Con({{"Porta", "0"}}), "", "/BLKRUN:01", kOrdine, nullptr, 0, kNonValida},
        {"negative port", Con({{"Porta", "-5"}}), "", "/BLKRUN:01", kOrdine, nullptr, 0, kNonValida},
        {"empty port", Con({{"Porta", ""}}), "", "/BLKRUN:01", kOrdine, nullptr, 0, kNonValida},
        {"port that is not a number", Con({{"Porta", "abc"}}), "", "/BLKRUN:01", kOrdine, nullptr, 0, kNonValida},
        {"port above 65535", Con({{"Porta", "65536"}}), "", "/BLKRUN:01", kOrdine, nullptr, 0, kNonValida},
        {"a time limit that is not a number", Con({{"TimeMaxOrd", "dieci"}}), "", "/BLKRUN:01", kOrdine, nullptr,
         0, kNonValida},
        {"ports counted up past 65535", Con({{"Porta", "65535"}, {"AutoIncPor", "YES"}}), "", "/BLKRUN:01", kOrdine,
         nullptr, 0, "Collegamento Impossibile"},
        // Slot fields.
        {"another switch after the slot", Base(), "", "/BLKRUN:01 /NONUMBER", kOrdine, nullptr, 1, ""},
        {"a slash right after the slot", Base(), "", "/BLKRUN:01/DEBUG", kOrdine, nullptr, 1, ""},
        {"the options file alone", Base(), "/BLKRUN:01", "", kOrdine, nullptr, 1, ""},
        {"no slot at all", Base(), "", "/BLKRUN: /NONUMBER", kOrdine, nullptr, 0, kSenzaFile},
        {"a path for slot", Base(), "", "/BLKRUN:../x", kOrdine, nullptr, 0, kSenzaFile},
        {"a slot with no settings file", Base(), "", "/BLKRUN:07", kOrdine, nullptr, 0, kSenzaFile},
        // Order files.
        {"empty order file", Base(), "", "/BLKRUN:01", "", nullptr, 0, "Il File Ordine non e' corretto : "
         "trasmissione annullata.\r\nFile ordine vuoto", "ANNULLATA", "File ordine vuoto"},
        // An order of its header alone orders nothing, over the line and as an exchange-file request.
        {"order file of its header alone", Base(), "", "/BLKRUN:01", Crlf({"0000000000042"}), nullptr, 0,
         "Il File Ordine non e' corretto : trasmissione annullata.\r\nFile ordine senza prodotti", "ANNULLATA",
         "Il File Ordine non e' corretto : File ordine senza prodotti"},
        {"exchange request from an order file of its header alone", Con({{"ModeIFCK", "YES"}, {"Comp-MVN", "YES"}}),
         "", "/BLKRUN:01", Crlf({"0000000000042"}), nullptr, 0, "File ordine senza prodotti", "ANNULLATA",
         "File ordine senza prodotti"},
        // A request file named with /FILEIN: that cannot be sent: refused before the line (or the FTP
        // server) is reached, never sent as an empty request.
        {"missing request file over the line", Con(kLineaIfck), "", "/BLKRUN:01 /FILEIN:" + kFileIn, kOrdine,
         nullptr, 0, kRichiestaErrata, "ANNULLATA", "IFCK02_IN_GESTIONALE.DAT mancante"},
        {"empty request file over the line", Con(kLineaIfck), "", "/BLKRUN:01 /FILEIN:" + kFileIn, kOrdine,
         [](SessionHarness& h) { h.Scrivi(kFileIn, ""); }, 0, kRichiestaErrata, "ANNULLATA",
         "IFCK02_IN_GESTIONALE.DAT vuoto"},
        {"unreadable request file over the line", Con(kLineaIfck), "", "/BLKRUN:01 /FILEIN:" + kFileIn, kOrdine,
         [](SessionHarness& h) { Directory(h, kFileIn); }, 0, kRichiestaErrata, "ANNULLATA",
         "IFCK02_IN_GESTIONALE.DAT non leggibile"},
        {"missing request file by FTP", Con(kFtp), "", "/BLKRUN:01 /FILEIN:" + kFileIn, kOrdine, nullptr, 0,
         kRichiestaErrata, "ANNULLATA", "IFCK02_IN_GESTIONALE.DAT mancante"},
        {"empty request file by FTP", Con(kFtp), "", "/BLKRUN:01 /FILEIN:" + kFileIn, kOrdine,
         [](SessionHarness& h) { h.Scrivi(kFileIn, ""); }, 0, kRichiestaErrata, "ANNULLATA",
         "IFCK02_IN_GESTIONALE.DAT vuoto"},
        {"short order line", Base(), "", "/BLKRUN:01", Crlf({"0000000000042", "PRD1    0003"}), nullptr, 0,
         kOrdineErrato},
        {"order line the TCP line cannot carry", Base(), "", "/BLKRUN:01",
         Crlf({"0000000000042", "PRD\xc8     0003"}), nullptr, 0,
         "Carattere non trasmissibile (200) nell'ordine, riga 2"},
        {"client code the TCP line cannot carry", Con({{"Code", "CLI\xc8" "01"}}), "", "/BLKRUN:01", kOrdine,
         nullptr, 0, "Il Codice Cliente non e' corretto : trasmissione annullata.\r\nCarattere non trasmissibile "
                     "(200) nel codice cliente", "ANNULLATA", "Il Codice Cliente non e' corretto"},
        // The folder.
        {"work files cannot be created", Base(), "", "/BLKRUN:01", kOrdine,
         [](SessionHarness& h) { Directory(h, "MorvenClient.prova"); }, 0, "Impossibile scrivere nella cartella"},
        {"an answer file cannot be written", Base(), "", "/BLKRUN:01", kOrdine,
         [](SessionHarness& h) { Directory(h, "ordseq.man"); }, 1, "Risposta ricevuta ma non salvata", "INVIATO"},
        // Values no window can show.
        {"a description of 100 KB", Con({{"Connect", std::string(100000, 'x')}}), "", "/BLKRUN:01", kOrdine,
         nullptr, 1, ""},
        // A request file handed in is never deleted when no PHT window is there to write it again.
        {"PHT order handed in", Con({{"ModeIFCK", "YES"}, {"OrdinePht", "YES"}}), "",
         "/BLKRUN:01 /FILEIN:IFCK05_IN_ABCDE.DAT", kOrdine,
         [](SessionHarness& h) { h.Scrivi("IFCK05_IN_ABCDE.DAT", "richiesta PHT\r\n"); }, 0, ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        peers::FakeWholesaler w({Completa()});
        SessionHarness h;
        h.t.clock.SetScale(100);  // a table of whole calls: the protocol's pauses take a fraction of a second
        h.UsaTcp();
        std::string par;
        for (const auto& [k, v] : c.impostazioni)
            par += Riga(k, v == "{porta}" ? std::to_string(w.Port()) : v) + "\r\n";
        h.Scrivi("MvnConn01.par", par);
        h.Scrivi("ordseq.txt", c.ordine);
        if (!c.opzioni.empty()) h.Scrivi("MorvenClient.opz", c.opzioni + "\r\n");
        if (c.prepara) c.prepara(h);
        std::map<std::string, std::string> ingressi;
        for (const auto& e : ListFolder(h.dir.path()))
            if (e.kind == EntryKind::File) ingressi[e.name] = h.Leggi(e.name);

        const ComandoAvvio comando = AnalizzaRigaComando(RigaComandoAvvio(LeggiOpzioni(h.p), c.argomenti));
        ApplicaComandoAvvio(h.p, comando);
        ASSERT_TRUE(h.p.opzioni.bBlkRun);
        SceltaChiamata(h.p, h.p.opzioni.sGrossistaSelezionato);

        EXPECT_TRUE(h.p.sessione.bProgrammaTerminato);
        EXPECT_EQ(h.t.end.calls, 1);
        EXPECT_TRUE(h.Esiste("MorvenClient.end"));
        const auto righe = w.Lines();
        EXPECT_EQ(std::count(righe.begin(), righe.end(), kIntestazione), c.ordiniInviati);
        if (*c.messaggio) {
            ASSERT_FALSE(h.t.msgbox.calls.empty());
            EXPECT_NE(h.t.msgbox.calls[0].prompt.find(c.messaggio), std::string::npos) << h.t.msgbox.calls[0].prompt;
        }
        for (const auto& [nome, dati] : ingressi) EXPECT_EQ(h.Leggi(nome), dati) << nome;
        // Sent and answered: the answer is there and the session marker gone; otherwise the marker stays.
        const bool risposta = c.ordiniInviati == 1 && !*c.messaggio;
        EXPECT_EQ(h.Esiste("abort.dat"), !risposta);
        if (risposta) {
            EXPECT_NE(h.Leggi("ordseq.man").find(kVoce), std::string::npos);
        }
        if (c.stato) {
            EXPECT_NE(h.Leggi("abort.dat").find(std::string("\r\nStato     :") + c.stato + "\r\n"),
                      std::string::npos)
                << h.Leggi("abort.dat");
        }
        // The outcome line is the function log's last line: it says whether the order went out, and why not.
        const auto funzioni = SplitLines(h.LogFunzioni());
        ASSERT_FALSE(funzioni.empty());
        const std::string esito = funzioni.back();
        EXPECT_NE(esito.find(risposta ? "Esito :inviato SI, risposta completa SI"
                                      : (c.ordiniInviati ? "Esito :inviato SI, risposta completa NO :"
                                                         : "Esito :inviato NO, risposta completa NO :")),
                  std::string::npos) << esito;
        if (c.esito) {
            EXPECT_NE(esito.find(c.esito), std::string::npos) << esito;
        }
        // A call refused before its line opened is no call that broke off.
        if (c.stato && std::string(c.stato) == "ANNULLATA") {
            EXPECT_EQ(esito.find("Interrotto"), std::string::npos) << esito;
            const auto stato = SplitLines(h.Leggi("winstat.dat"));
            ASSERT_GE(stato.size(), 2u);
            EXPECT_EQ(Trim(stato[0]), "Trasmissione Annullata");
            EXPECT_EQ(Trim(stato[1]), "Nulla Inviato");
            EXPECT_NE(h.LogSessione().find("Trasmissione Annullata"), std::string::npos);
        }
        EXPECT_LE(h.p.impostazioni.sConnect.size(), 255u);
    }
}

TEST(BatchRunTest, AnAnswerToShowWaitsOnlyWhereSomeoneCanSeeIt) {
    for (const bool senzaSchermo : {false, true}) {
        SCOPED_TRACE(senzaSchermo ? "no screen" : "screen");
        peers::FakeWholesaler w({Completa()});
        SessionHarness h;
        h.UsaTcp();
        std::vector<std::string> righe;
        for (auto [k, v] : Con({{"DispOrdine", "YES"}}))
            righe.push_back(Riga(k, v == "{porta}" ? std::to_string(w.Port()) : v));
        h.Impostazioni(righe);
        h.Ordine(FileOrdine(kRighe));
        h.p.opzioni.bBlkRun = true;
        h.p.opzioni.bSenzaSchermo = senzaSchermo;
        EXPECT_TRUE(SceltaChiamata(h.p, "01"));
        EXPECT_EQ(h.Passi().back(), 50);  // the answer is laid out for display
        EXPECT_NE(h.Leggi("ordseq.man").find(kVoce), std::string::npos);
        // With a screen the pharmacist closes the window; without one the run ends by itself.
        EXPECT_EQ(h.t.end.calls, senzaSchermo ? 1 : 0);
        EXPECT_EQ(h.Esiste("MorvenClient.end"), senzaSchermo);
    }
}

// A batch run of the slot, with the order file and the folder as `prepara` leaves them.
SessionHarness& Esegui(SessionHarness& h, int porta, const std::function<void(SessionHarness&)>& prepara = {}) {
    h.UsaTcp();
    std::vector<std::string> righe;
    for (auto [k, v] : Base()) righe.push_back(Riga(k, v == "{porta}" ? std::to_string(porta) : v));
    h.Impostazioni(righe);
    h.Ordine(FileOrdine(kRighe));
    h.p.opzioni.bBlkRun = true;
    if (prepara) prepara(h);
    SceltaChiamata(h.p, "01");
    return h;
}

// An order file of its header alone that carries a message is a message call: it goes.
TEST(BatchRunTest, AHeaderWithAMessageIsAMessageCall) {
    peers::Script s;
    for (int r = 0; r < 7; ++r) {  // header, the empty data record, four message records, end
        s.push_back(peers::ExpectRecord());
        s.push_back(peers::Send("SI"));
    }
    Risposta(s, Testata(0));
    Risposta(s, "9999" + kCodice);
    peers::FakeWholesaler w({s});
    SessionHarness h;
    Esegui(h, w.Port(), [](SessionHarness& q) {
        q.Scrivi("ordseq.txt", "0000000000042\r\n");
        q.p.messaggio.sMes1 = "Consegna entro le dieci";
        q.p.messaggio.sGrossista = "01";  // confirmed for this slot's call
    });
    w.Stop();
    EXPECT_TRUE(w.Errors().empty()) << ::testing::PrintToString(w.Errors());
    const auto righe = w.Lines();
    EXPECT_NE(std::find_if(righe.begin(), righe.end(),
                           [](const std::string& r) { return r.find("MES1Consegna entro le dieci") != std::string::npos; }),
              righe.end());
    EXPECT_EQ(SplitLines(h.LogFunzioni()).back().substr(22), "Esito :inviato SI, risposta completa SI")
        << h.LogFunzioni();
    EXPECT_FALSE(h.Esiste("abort.dat"));
    EXPECT_TRUE(h.p.messaggio.sMes1.empty());  // it went: it is not sent again
}

// The abort.dat of a run killed after its order went out: the next run says so in both logs (and still makes
// its call, as the caller asked), and its own outcome stays the last line.
TEST(BatchRunTest, TheNextRunSaysThePreviousCallWasCutAfterItsOrderWentOut) {
    for (const char* stato : {"INVIATO", "INIZIATA"}) {
        SCOPED_TRACE(stato);
        peers::FakeWholesaler w({Completa()});
        SessionHarness h;
        Esegui(h, w.Port(), [&](SessionHarness& q) {
            q.Scrivi("abort.dat", std::string("Trasmissione Iniziata :12-09-2026 18:00:00\r\nNomeGrossista :Grossista "
                                              "Prova\r\nCodice    :") +
                                      kCodice + "\r\nStato     :" + stato + "\r\n");
        });
        const std::string riga = std::string(stato) == "INVIATO"
                                     ? "La chiamata precedente si e' interrotta dopo l'invio"
                                     : "La chiamata precedente non si e' conclusa e il grossista non ha ricevuto";
        EXPECT_NE(h.LogFunzioni().find(riga), std::string::npos) << h.LogFunzioni();
        EXPECT_NE(h.LogFunzioni().find("(Trasmissione Iniziata :12-09-2026 18:00:00)"), std::string::npos);
        EXPECT_NE(h.LogSessione().find(riga), std::string::npos) << h.LogSessione();
        EXPECT_EQ(SplitLines(h.LogFunzioni()).back().substr(22), "Esito :inviato SI, risposta completa SI");
        EXPECT_EQ(w.Connections(), 1);
    }
}

// The order's records taken up to its end record, then `dopo` in place of the "SI" to the end.
peers::Script FinoAllaFine(peers::Step dopo) {
    peers::Script s;
    const auto record = RecordAttesi(kFam, kRighe);
    for (std::size_t i = 0; i + 1 < record.size(); ++i) {
        s.push_back(peers::Expect(record[i]));
        s.push_back(peers::Send("SI"));
    }
    s.push_back(peers::Expect(record.back()));
    s.push_back(std::move(dopo));
    return s;
}

// Once the order's end record went out the wholesaler may hold the order, whether its "SI" came or not: the
// run never calls again with it (the wholesaler would hold it twice), and everything the caller and the
// pharmacist read says that the wholesaler must be asked before it is sent again, never that nothing went.
// The next run's note names the state the run left in abort.dat.
TEST(BatchRunTest, AnOrderWhoseEndWentOutIsNeverSentAgain) {
    peers::Script siPoiChiusa;
    OrdineAccettato(siPoiChiusa, kFam, kRighe);
    siPoiChiusa.push_back(peers::CloseLine());
    const struct {
        const char* caso;
        peers::Script prima;     // the first call; any further call gets the whole dialogue
        bool ritenta;            // /RITENTAMANCANTI
        int ordini;              // how often the order's header reached the wholesaler
        const char* stato;       // abort.dat's state, "" when a whole answer removed it
        const char* esito;       // the outcome line from "Esito :"
        const char* winstat;     // its two first lines, "|" between them
        const char* nota;        // part of the next run's note, "" for none
    } casi[] = {
        {"the line closed right after the end record was taken", FinoAllaFine(peers::CloseLine()), false, 1,
         "NON CONFERMATO", "Esito :inviato SENZA CONFERMA, risposta completa NO :",
         "Collegamento Interrotto|Ordine Non Confermato, Chiedere al Grossista",
         "dopo l'invio della fine dell'ordine (o della richiesta, o della posta), senza conferma del grossista"},
        {"the SI to the end record lost", FinoAllaFine(peers::Silence()), false, 1, "NON CONFERMATO",
         "Esito :inviato SENZA CONFERMA, risposta completa NO :",
         "Collegamento Interrotto|Ordine Non Confermato, Chiedere al Grossista",
         "dopo l'invio della fine dell'ordine (o della richiesta, o della posta), senza conferma del grossista"},
        {"the SI came, then the line closed", siPoiChiusa, false, 1, "INVIATO",
         "Esito :inviato SI, risposta completa NO :", "Collegamento Interrotto|Ordine Inviato, Nessuna Risposta",
         "dopo l'invio: il grossista ha ricevuto l'ordine"},
        {"the SI came and the answer", Completa(), false, 1, "", "Esito :inviato SI, risposta completa SI",
         "Fine Collegamento|Ricezione Ok", ""},
        {"the SI lost, and the settings ask for a new call", FinoAllaFine(peers::Silence()), true, 2, "",
         "Esito :inviato SI, risposta completa SI", "Fine Collegamento|Ricezione Ok", ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        peers::FakeWholesaler w({c.prima, Completa()});
        SessionHarness h;
        Esegui(h, w.Port(), [&](SessionHarness& q) { q.p.opzioni.bRitentaMancanti = c.ritenta; });
        w.Stop();
        const auto righe = w.Lines();
        EXPECT_EQ(std::count(righe.begin(), righe.end(), kIntestazione), c.ordini);
        EXPECT_EQ(w.Connections(), c.ordini);
        EXPECT_TRUE(h.Esiste("MorvenClient.end"));
        const std::string abort = h.Leggi("abort.dat");
        if (*c.stato) {
            EXPECT_NE(abort.find(std::string("\r\nStato     :") + c.stato + "\r\n"), std::string::npos) << abort;
        } else {
            EXPECT_FALSE(h.Esiste("abort.dat")) << abort;
        }
        const std::string esito = SplitLines(h.LogFunzioni()).back();
        EXPECT_EQ(esito.substr(22, std::string(c.esito).size()), c.esito) << esito;
        const auto stato = SplitLines(h.Leggi("winstat.dat"));
        ASSERT_GE(stato.size(), 2u);
        EXPECT_EQ(Trim(stato[0]) + "|" + Trim(stato[1]), c.winstat);
        if (std::string(c.stato) == "NON CONFERMATO") {
            // The pharmacist is told to ask the wholesaler before sending the order again.
            ASSERT_FALSE(h.t.msgbox.calls.empty());
            const std::string box = h.t.msgbox.calls.back().prompt;
            EXPECT_NE(box.find("Trasmissione Ordine Non Confermata !"), std::string::npos) << box;
            EXPECT_NE(box.find("Chiedere al grossista prima di inviarlo di nuovo."), std::string::npos) << box;
        }
        if (!*c.nota) continue;
        // The next run in the folder finds the abort.dat this run left and says what it means.
        peers::FakeWholesaler dopo({Completa()});
        SessionHarness poi;
        Esegui(poi, dopo.Port(), [&](SessionHarness& q) { q.Scrivi("abort.dat", abort); });
        EXPECT_NE(poi.LogFunzioni().find(c.nota), std::string::npos) << poi.LogFunzioni();
        EXPECT_NE(poi.LogSessione().find(c.nota), std::string::npos) << poi.LogSessione();
    }
}

// With /RITENTAMANCANTI a confirmed order may go again on a new call; when that call loses the "SI" to its end,
// the wholesaler still holds the order it confirmed: abort.dat and the outcome keep saying it was sent.
TEST(BatchRunTest, AConfirmedOrderStaysConfirmedWhenTheNewCallLosesItsSi) {
    peers::Script siPoiSilenzio;  // the order confirmed, then no answer: the time limit asks for a new call
    OrdineAccettato(siPoiSilenzio, kFam, kRighe);
    siPoiSilenzio.push_back(peers::Silence());
    peers::FakeWholesaler w({siPoiSilenzio, FinoAllaFine(peers::Silence())});
    SessionHarness h;
    Esegui(h, w.Port(), [](SessionHarness& q) { q.p.opzioni.bRitentaMancanti = true; });
    w.Stop();
    const auto righe = w.Lines();
    EXPECT_EQ(std::count(righe.begin(), righe.end(), kIntestazione), 2);
    EXPECT_NE(h.Leggi("abort.dat").find("\r\nStato     :INVIATO\r\n"), std::string::npos) << h.Leggi("abort.dat");
    const std::string esito = SplitLines(h.LogFunzioni()).back();
    EXPECT_EQ(esito.substr(22, 32), "Esito :inviato SI, risposta comp") << esito;
    EXPECT_TRUE(h.Esiste("MorvenClient.end"));
}

// A wholesaler that takes every connection and closes it at once: the line opened each time, so the call is
// no "Collegamento Impossibile"; it says that nothing went out whole.
TEST(BatchRunTest, AWholesalerThatClosesEveryConnectionAtOnceIsNoImpossibleCall) {
    peers::FakeWholesaler w({});
    SessionHarness h;
    Esegui(h, w.Port());
    EXPECT_GE(w.Connections(), 1);
    ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
    EXPECT_EQ(h.t.msgbox.calls[0].prompt, "Collegamento Riuscito , Trasmissione Ordine ERRATA !");
    const std::string esito = SplitLines(h.LogFunzioni()).back();
    EXPECT_NE(esito.find("Esito :inviato NO, risposta completa NO :"), std::string::npos) << esito;
    EXPECT_EQ(esito.find("Impossibile"), std::string::npos) << esito;
    EXPECT_NE(h.Leggi("abort.dat").find("Stato     :INIZIATA\r\n"), std::string::npos);
    EXPECT_TRUE(h.Esiste("MorvenClient.end"));
}

TEST(BatchRunTest, ARefusedSettingIsNamedAndNeverSavedOver) {
    peers::FakeWholesaler w({Completa()});
    SessionHarness h;
    h.UsaTcp();
    h.Impostazioni({Riga("Connect", "Grossista Prova"), Riga("Mode", "INTERNET"), Riga("Porta", "0")});
    h.Ordine(FileOrdine(kRighe));
    h.p.opzioni.bBlkRun = true;
    EXPECT_FALSE(SceltaChiamata(h.p, "01"));
    ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
    EXPECT_NE(h.t.msgbox.calls[0].prompt.find("PORTA :0"), std::string::npos);
    EXPECT_NE(h.LogFunzioni().find("SceltaChiamata :impostazione non valida PORTA :0"), std::string::npos);
    EXPECT_EQ(w.Connections(), 0);
}

}  // namespace
}  // namespace morven
