// Faults on the line, whole sessions against the fake wholesaler and the modem emulator. Each row checks the
// steps the session went through, what the wholesaler received (the order never twice where it must not go
// twice), the messages and the files left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "client/session/call_driver.h"
#include "client/session/line_events.h"
#include "tests/client/session/session_harness.h"
#include "tests/client/session/session_scripts.h"

namespace morven {
namespace {

namespace peers = morven::peers;
using namespace morven::testing;

// Passed both to OrdineAccettato and to RecordAttesi, so the records the fake wholesaler expects
// are the ones the client builds from the order.
const std::string kFam = "020003****";  // DESCRIZ-MAN
// Also the count given to FileOrdine and OrdineAccettato; the two must agree, or the scripted
// Expect steps stop matching the records the client sends.
const int kRighe = 2;                   // header, one data record, end record
// Fixed-width fields of 9, 4, 28 and 1 characters, 42 in all: the entry sent after "0001" in an
// answer, and the text looked for in ordseq.man.
const std::string kVoce = PadRight("PRD1", 9) + "0003" + PadRight("NON DISPONIBILE", 28) + "3";

// Three hosts and three phone numbers let the attempt tables reach each of them: the modem test
// dials 111, 222 and 333 in turn, and the refused-port test connects on its third attempt. Ip2
// keeps spaces around its address. modo is INTERNET, MISTO or NORMALE in these tests, and autoInc
// writes YES or NO into AutoIncPor.
std::vector<std::string> Impostazioni(int porta, const std::string& modo = "INTERNET", bool autoInc = false) {
    return {Riga("Connect", "Grossista Prova"), Riga("Code", kCodice),
            Riga("Mode", modo),                 Riga("Ip1", "127.0.0.1"),
            Riga("Ip2", " 127.0.0.1 "),         Riga("Ip3", "127.0.0.1"),
            Riga("Porta", std::to_string(porta)), Riga("AutoIncPor", autoInc ? "YES" : "NO"),
            Riga("Phone 1", "111"),             Riga("Phone 2", "222"),
            Riga("Phone 3", "333"),             Riga("Interface", "DESCRIZ-MAN"),
            Riga("ModeIFCK", "NO"),             Riga("DispOrdine", "NO")};
}

// Only the accepted order, through OrdineAccettato; each row appends what the wholesaler does
// after it.
peers::Script Ordine() {
    peers::Script s;
    OrdineAccettato(s, kFam, kRighe);
    return s;
}

// The whole dialogue: order taken, answer of one entry.
peers::Script Completa() {
    auto s = Ordine();
    // Testata(1) announces one entry, so exactly one "0001" record and then the end record
    // carrying kCodice complete the answer.
    Risposta(s, Testata(1));
    Risposta(s, "0001" + kVoce);
    Risposta(s, "9999" + kCodice);
    return s;
}

// Exact whole-line matches, so a record that reached the wholesaler twice counts 2.
int Conta(const std::vector<std::string>& lines, const std::string& what) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), what));
}

// The order's header record. Every sending of the order starts with it, so its count in w.Lines()
// is how often the order went out.
const std::string kIntestazione = RecordAttesi(kFam, kRighe).front();

// Expected result of one table row; passi is compared with h.Passi() whole and in order.
struct Esito {
    std::vector<int> passi;
    // Connections the fake wholesaler accepted, one for each call that reached it.
    int connessioni;
    int ordiniInviati;  // how often the order's header record reached the wholesaler
    bool risposta;      // the answer files hold the entry
    bool fine;          // the program ended (TerminaProgramma)
    std::string messaggio;  // the one message box shown, "" for none
};

// One table row. It has one script for each connection. Rows that expect a new call give Completa
// as the second script.
struct Riga_ {
    const char* nome;
    std::vector<peers::Script> scripts;
    // Copied into h.p.opzioni.bRitentaMancanti before the call. The two silence rows differ only
    // here: without it there is one call and the kErrata box, and with it a second call sends the
    // order again.
    bool ritentaMancanti;
    Esito atteso;
};

// v is taken by value, so the caller's vector is untouched; volte of 0 returns v as given.
// Ripeti({}, {5, 3}, 16) gives 32 values.
std::vector<int> Ripeti(std::vector<int> v, const std::vector<int>& blocco, int volte) {
    for (int i = 0; i < volte; ++i) v.insert(v.end(), blocco.begin(), blocco.end());
    return v;
}

// The steps expected from a call that gets its whole answer; rows that make a new call expect
// their failed steps, then this sequence.
const std::vector<int> kRiuscita = {5, 15, 30, 20, 46, 999};
// Exact text of the single box expected when the answer stays incomplete and no new call follows.
const char* kErrata = "Trasmissione Ordine Corretta , Ricezione Mancanti ERRATA !";

TEST(SessionFaultTest, TcpFaultTable) {
    // Starts from Ordine() and lets f append the answer steps, so each row states only what
    // follows the accepted order.
    auto conRisposta = [](std::function<void(peers::Script&)> f) {
        auto s = Ordine();
        f(s);
        return s;
    };
    const std::vector<Riga_> rows = {
        {"bad checksum answered NO, good copy taken",
         {conRisposta([](peers::Script& s) {
             Risposta(s, Testata(1));
             // A damaged copy of the entry, which the client must refuse with NO before the good
             // copy is sent and accepted.
             s.push_back(peers::Send(RecordGuasto("0001" + kVoce)));
             s.push_back(peers::Expect("NO"));
             Risposta(s, "0001" + kVoce);
             Risposta(s, "9999" + kCodice);
         })},
         false,
         {kRiuscita, 1, 1, true, true, ""}},
        {"garbage before the header gets no answer",
         {conRisposta([](peers::Script& s) {
             // Not framed through peers::Record, and no Expect follows it: the client must send
             // nothing back before the header arrives.
             s.push_back(peers::Send("RUMORE SULLA LINEA"));
             Risposta(s, Testata(1));
             Risposta(s, "0001" + kVoce);
             Risposta(s, "9999" + kCodice);
         })},
         false,
         {kRiuscita, 1, 1, true, true, ""}},
        {"duplicate record acknowledged again, stored once",
         {conRisposta([](peers::Script& s) {
             Risposta(s, Testata(1));
             Risposta(s, "0001" + kVoce);
             // The same record twice; the exact ordseq.man check below still allows only one kVoce
             // line.
             Risposta(s, "0001" + kVoce);
             Risposta(s, "9999" + kCodice);
         })},
         false,
         {kRiuscita, 1, 1, true, true, ""}},
        {"out-of-order record refused",
         {conRisposta([](peers::Script& s) {
             // Two entries announced, then entry 0002 sent before 0001; the client must refuse it
             // and take both in order afterwards.
             Risposta(s, Testata(2));
             s.push_back(peers::Send(peers::Record("0002INIZIO MESSAGGIO DA GROSSISTA")));
             s.push_back(peers::Expect("NO"));
             Risposta(s, "0001" + kVoce);
             Risposta(s, "0002INIZIO MESSAGGIO DA GROSSISTA");
             Risposta(s, "9999" + kCodice);
         })},
         false,
         {kRiuscita, 1, 1, true, true, ""}},
        {"end record before the header refused",
         {conRisposta([](peers::Script& s) {
             // The end record before any header must be refused, and the answer then begins
             // normally.
             s.push_back(peers::Send(peers::Record("9999" + kCodice)));
             s.push_back(peers::Expect("NO"));
             Risposta(s, Testata(1));
             Risposta(s, "0001" + kVoce);
             Risposta(s, "9999" + kCodice);
         })},
         false,
         {kRiuscita, 1, 1, true, true, ""}},
        {"silence in the answer past the record limit, no retry",
         {conRisposta([](peers::Script& s) {
              Risposta(s, Testata(1));
              // The wholesaler stops after the header. The record limit passes, and the steps end
              // at 3 with no new call.
              s.push_back(peers::Silence());
          }),
          Completa()},
         false,
         {{5, 15, 30, 20, 3}, 1, 1, false, true, kErrata}},
        {"silence in the answer past the record limit, retry sends the order again",
         {conRisposta([](peers::Script& s) {
              Risposta(s, Testata(1));
              s.push_back(peers::Silence());
          }),
          Completa()},
         true,
         {{5, 15, 30, 20, 3, 5, 15, 30, 20, 46, 999}, 2, 2, true, true, ""}},
        {"wholesaler closes after the first order record: a new call",
         {[] {
              peers::Script s;
              // Only the header is taken and answered. The next record is taken without a reply
              // and the line closes, so the order is incomplete and a second call sends it whole.
              s.push_back(peers::Expect(kIntestazione));
              s.push_back(peers::Send("SI"));
              s.push_back(peers::ExpectAny());
              s.push_back(peers::CloseLine());
              return s;
          }(),
          Completa()},
         false,
         {{5, 15, 30, 3, 5, 15, 30, 20, 46, 999}, 2, 2, true, true, ""}},
        {"silence to the order past the record limit: a new call",
         {[] {
              peers::Script s;
              s.push_back(peers::Expect(kIntestazione));
              // No reply to the header: the record limit ends this call, and the order goes out
              // again on the next.
              s.push_back(peers::Silence());
              return s;
          }(),
          Completa()},
         false,
         {{5, 15, 30, 3, 5, 15, 30, 20, 46, 999}, 2, 2, true, true, ""}},
        {"wholesaler closes inside the answer: session aborted, program stays",
         {conRisposta([](peers::Script& s) {
             Risposta(s, Testata(1));
             // The line closes after the answer header. The steps end at 200, the program keeps
             // running, and no box is shown.
             s.push_back(peers::CloseLine());
         })},
         false,
         {{5, 15, 30, 20, 200}, 1, 1, false, false, ""}},
    };

    for (const auto& r : rows) {
        SCOPED_TRACE(r.nome);
        peers::FakeWholesaler w(r.scripts);
        // The settings point at the relay's port, not the wholesaler's, so every row's calls pass
        // through it.
        LowPortRelay relay(w.Port());
        SessionHarness h;
        h.UsaTcp();
        h.Impostazioni(Impostazioni(relay.Port()));
        h.Ordine(FileOrdine(kRighe));
        h.p.opzioni.bRitentaMancanti = r.ritentaMancanti;

        // True in every row, including the row whose session ends at 200.
        EXPECT_TRUE(SceltaChiamata(h.p, "01"));
        const Esito& e = r.atteso;
        EXPECT_EQ(h.Passi(), e.passi);
        EXPECT_EQ(w.Connections(), e.connessioni);
        EXPECT_EQ(Conta(w.Lines(), kIntestazione), e.ordiniInviati);
        EXPECT_EQ(h.Leggi("ordseq.man").find(kVoce) != std::string::npos, e.risposta);
        EXPECT_EQ(h.Esiste("abort.dat"), !e.risposta);  // the marker stays until an answer arrived
        EXPECT_EQ(h.t.end.calls, e.fine ? 1 : 0);
        if (e.messaggio.empty()) {
            EXPECT_TRUE(h.t.msgbox.calls.empty());
        } else {
            ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
            EXPECT_EQ(h.t.msgbox.calls[0].prompt, e.messaggio);
            EXPECT_EQ(h.t.msgbox.calls[0].style, 16);
            EXPECT_EQ(h.t.msgbox.calls[0].title, "Connessione con Grossista Prova");
        }
        if (e.risposta) {
            // Header line of kCodice, kRif and 29 spaces, then the one entry, each ending in CRLF;
            // a stored duplicate would add a second kVoce line.
            EXPECT_EQ(h.Leggi("ordseq.man"), kCodice + kRif + std::string(29, ' ') + "\r\n" + kVoce + "\r\n");
        }
    }
}

// The same close inside the answer as the last table row, but with bBlkRun set, so the program
// ends where the table row leaves it running.
TEST(SessionFaultTest, AbortedBatchRunStillEndsTheProgram) {
    auto s = Ordine();
    Risposta(s, Testata(1));
    s.push_back(peers::CloseLine());
    peers::FakeWholesaler w({s});
    LowPortRelay relay(w.Port());
    SessionHarness h;
    h.UsaTcp();
    // The second argument is the slot; the same "ABCD" is given to SceltaChiamata.
    h.Impostazioni(Impostazioni(relay.Port()), "ABCD");
    h.Ordine(FileOrdine(kRighe));
    h.p.opzioni.bBlkRun = true;
    EXPECT_TRUE(SceltaChiamata(h.p, "ABCD"));
    EXPECT_EQ(h.Passi().back(), 200);
    EXPECT_EQ(h.t.end.calls, 1);
    EXPECT_TRUE(h.Esiste("MorvenClient.end"));
    // The order went out: the window and the status file say so, and that the wholesaler must be asked
    // before it is sent again (a new call would send it twice); abort.dat says it for the caller.
    const std::string testo = h.t.main.Text("TextMess");
    EXPECT_NE(testo.find("l'ordine \xE8 stato ricevuto dal grossista. Chiedere al grossista prima di inviarlo di "
                         "nuovo."),
              std::string::npos)
        << testo;
    // No advice to repeat, since a repeat would send the order twice.
    EXPECT_EQ(testo.find("Ripetere"), std::string::npos) << testo;
    const auto stato = SplitLines(h.Leggi("winstat.dat"));
    ASSERT_GE(stato.size(), 6u);
    EXPECT_EQ(Trim(stato[0]), "Collegamento Interrotto");
    EXPECT_EQ(Trim(stato[1]), "Ordine Inviato, Nessuna Risposta");
    EXPECT_EQ(Trim(stato[4]) + Trim(stato[5]), "");  // no time counters of a phase that is over
    EXPECT_NE(h.Leggi("abort.dat").find("Stato     :INVIATO\r\n"), std::string::npos);
    EXPECT_NE(SplitLines(h.LogFunzioni()).back().find("Esito :inviato SI, risposta completa NO :"), std::string::npos)
        << h.LogFunzioni();
}

TEST(SessionFaultTest, RefusedPortsFollowTheAttemptTable) {
    // Attempts 1 and 2 go to the two ports below the wholesaler's (nobody listens), attempt 3 to host 2 on
    // the base port + 2.
    peers::FakeWholesaler w({Completa()});
    LowPortRelay relay(w.Port());
    SessionHarness h;
    h.UsaTcp();
    // AutoIncPor YES with the base port two below the relay's: attempts 1 and 2 are refused, and
    // attempt 3 lands on relay.Port().
    h.Impostazioni(Impostazioni(relay.Port() - 2, "INTERNET", true));
    h.Ordine(FileOrdine(kRighe));
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    EXPECT_EQ(h.Passi(), (std::vector<int>{5, 3, 5, 3, 5, 15, 30, 20, 46, 999}));
    // Counted from 1, so 3 means the third attempt connected.
    EXPECT_EQ(h.p.sessione.nTentativo, 3);
    EXPECT_EQ(h.p.Winsock().RemotePort, relay.Port());
    EXPECT_EQ(w.Connections(), 1);
    EXPECT_NE(h.Leggi("ordseq.man").find(kVoce), std::string::npos);
}

// Each refused call gives the pair {5, 3}. After the sixteenth call there is one box, the program
// ends and abort.dat stays.
TEST(SessionFaultTest, SixteenRefusedCallsEndWithCollegamentoImpossibile) {
    LowPortRelay relay(1);  // only for a free port: nothing listens at relay.Port() - 1
    SessionHarness h;
    h.UsaTcp();
    h.Impostazioni(Impostazioni(relay.Port() - 1));
    h.Ordine(FileOrdine(kRighe));
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    EXPECT_EQ(h.Passi(), Ripeti({}, {5, 3}, 16));
    ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
    EXPECT_EQ(h.t.msgbox.calls[0].prompt, "Collegamento Impossibile");
    EXPECT_EQ(h.t.msgbox.calls[0].style, 16);
    // The box must have the main window as its owner.
    EXPECT_EQ(h.t.msgbox.calls[0].owner, &h.t.main);  // owned by the main window
    // On record after the box closed itself: the session log says it too.
    EXPECT_NE(h.LogSessione().find("Collegamento Impossibile\r\n"), std::string::npos);
    EXPECT_EQ(h.t.end.calls, 1);
    EXPECT_TRUE(h.Esiste("abort.dat"));
}

TEST(SessionFaultTest, TcpFallsBackToTheModemAfterSixteenRefusedCalls) {
    peers::Script script = Completa();
    // The first six steps are the three Expect/SI pairs for header, entry and end record; the Hold
    // goes right before the answer.
    script.insert(script.begin() + 2 * 3, peers::Hold());  // the answer waits for the modem's input drain
    peers::ModemEmulator modem({peers::ModemCall{"CONNECT 9600", script}});
    LowPortRelay relay(1);
    SessionHarness h;
    h.UsaTcp();
    h.UsaModem(modem.DevicePath());
    // Releases the Hold once the client drains its input at step 20, so the answer only arrives
    // after that drain.
    h.DopoSvuotamento(20, [&] { modem.Release(); });
    h.Impostazioni(Impostazioni(relay.Port() - 1, "MISTO"));
    h.Ordine(FileOrdine(kRighe));
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    // The size is 32, never zero, so the expected vector is the 32 refused steps followed by a
    // successful call.
    EXPECT_EQ(h.Passi(), Ripeti({}, {5, 3}, 16).size() ? [] {
        auto v = Ripeti({}, {5, 3}, 16);
        v.insert(v.end(), {5, 15, 30, 20, 46, 999});
        return v;
    }() : std::vector<int>{});
    // The fallback leaves the session in modem mode, and it dialled the first phone number.
    EXPECT_FALSE(h.p.impostazioni.bModoInternet);
    const auto cmds = modem.Commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "ATDT111"), cmds.end());
    EXPECT_NE(h.Leggi("ordseq.man").find(kVoce), std::string::npos);
    EXPECT_TRUE(h.t.msgbox.calls.empty());
}

TEST(SessionFaultTest, AfterSixteenSilentTcpCallsTheModemGetsTheSlotsSpeed) {
    // A wholesaler that takes every call and never says a word: each TCP call connects (the connect speed
    // "NET  " is stored), then its first record times out.
    peers::FakeWholesaler w(std::vector<peers::Script>(16, peers::Script{peers::Silence()}));
    LowPortRelay relay(w.Port());
    peers::Script script = Completa();
    script.insert(script.begin() + 2 * 3, peers::Hold());
    peers::ModemEmulator modem({peers::ModemCall{"CONNECT 9600", script}});
    SessionHarness h;
    h.UsaTcp();
    h.UsaModem(modem.DevicePath());
    h.DopoSvuotamento(20, [&] { modem.Release(); });
    // Sixteen 30-second record limits: the TCP calls run on a faster clock, the modem at the usual pace.
    double scala = 50;
    ScopedPoller ritmo(h.t.pump, [&] {
        const double s = h.p.impostazioni.bModoInternet ? 1000 : 50;
        if (s != scala) h.t.clock.SetScale(scala = s);
    });
    auto impostazioni = Impostazioni(relay.Port(), "MISTO");
    // The slot's speed. The check below expects it in the modem settings even though every TCP
    // call stored "NET  ".
    impostazioni.push_back(Riga("SpeedComm", "19200"));
    h.Impostazioni(impostazioni);
    h.Ordine(FileOrdine(kRighe));
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    auto attesi = Ripeti({}, {5, 15, 30, 3}, 16);
    attesi.insert(attesi.end(), {5, 15, 30, 20, 46, 999});
    EXPECT_EQ(h.Passi(), attesi);
    EXPECT_EQ(w.Connections(), 16);
    EXPECT_EQ(h.p.MSComm().Settings, "19200,N,8,1");
    EXPECT_NE(h.Leggi("ordseq.man").find(kVoce), std::string::npos);
    // gtest evaluates the streamed message only on failure, so calls[0] is read only when a box
    // exists.
    EXPECT_TRUE(h.t.msgbox.calls.empty()) << h.t.msgbox.calls[0].prompt;
    EXPECT_EQ(h.LogFunzioni().find("Errore Procedura"), std::string::npos);
}

// In MISTO mode the order goes out over TCP, then the answer stops after its header.
TEST(SessionFaultTest, OrderSentOverTcpIsNotResentOverTheModem) {
    auto s = Ordine();
    Risposta(s, Testata(1));
    s.push_back(peers::Silence());
    peers::FakeWholesaler w({s});
    LowPortRelay relay(w.Port());
    peers::ModemEmulator modem({peers::ModemCall{"CONNECT 9600", Completa()}});
    SessionHarness h;
    h.UsaTcp();
    h.UsaModem(modem.DevicePath());
    h.Impostazioni(Impostazioni(relay.Port(), "MISTO"));
    h.Ordine(FileOrdine(kRighe));
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    // The call ends at 3 with no new call, because the order already went out; so the modem is
    // never dialled.
    EXPECT_EQ(h.Passi(), (std::vector<int>{5, 15, 30, 20, 3}));
    EXPECT_TRUE(modem.Commands().empty());  // never dialled
    EXPECT_EQ(Conta(w.Lines(), kIntestazione), 1);
    ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
    EXPECT_EQ(h.t.msgbox.calls[0].prompt, kErrata);
    EXPECT_EQ(h.t.end.calls, 1);
}

// One number for each modem reply: BUSY on the first, NO CARRIER on the second, and a connection
// on the third.
TEST(SessionFaultTest, BusyAndNoCarrierOnTheModemThenTheThirdNumber) {
    peers::Script script = Completa();
    script.insert(script.begin() + 2 * 3, peers::Hold());
    peers::ModemEmulator modem({peers::ModemCall{"BUSY", {}}, peers::ModemCall{"NO CARRIER", {}},
                                peers::ModemCall{"CONNECT 9600", script}});
    SessionHarness h;
    h.UsaModem(modem.DevicePath());
    h.DopoSvuotamento(20, [&] { modem.Release(); });
    h.Impostazioni(Impostazioni(1, "NORMALE"));
    h.Ordine(FileOrdine(kRighe));
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    EXPECT_EQ(h.Passi(), (std::vector<int>{3, 5, 3, 5, 3, 5, 15, 30, 20, 46, 999}));
    std::vector<std::string> dials;
    for (const auto& c : modem.Commands())
        if (c.rfind("ATD", 0) == 0) dials.push_back(c);
    EXPECT_EQ(dials, (std::vector<std::string>{"ATDT111", "ATDT222", "ATDT333"}));
    // Five characters taken from the CONNECT 9600 reply, the same width as "NET  ".
    EXPECT_EQ(h.p.impostazioni.sSpeedComm, " 9600");
    EXPECT_NE(h.Leggi("ordseq.man").find(kVoce), std::string::npos);
}

// The emulator answers no command. Six hang-up commands are tried, then one box appears and the
// program ends.
TEST(SessionFaultTest, SilentModemEndsTheProgramAfterSixTries) {
    peers::ModemEmulator modem({}, peers::ModemOptions{false, 1000});
    SessionHarness h;
    h.UsaModem(modem.DevicePath());
    h.Impostazioni(Impostazioni(1, "NORMALE"));
    h.Ordine(FileOrdine(kRighe));
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
    EXPECT_EQ(h.t.msgbox.calls[0].prompt, "Il Modem Non Risponde !!!");
    EXPECT_EQ(h.t.msgbox.calls[0].title, "ERRORE MODEM");
    EXPECT_EQ(h.t.end.calls, 1);
    EXPECT_EQ(modem.Commands(), std::vector<std::string>(6, "ATH0"));
}

// The order is read before any call, so a bad line stops the session at 200 with no connection;
// the program stays and the log names LetturaOrdineMorven.
TEST(SessionFaultTest, MalformedOrderFileEndsBeforeAnyCall) {
    peers::FakeWholesaler w({Completa()});
    LowPortRelay relay(w.Port());
    SessionHarness h;
    h.UsaTcp();
    h.Impostazioni(Impostazioni(relay.Port()));
    h.Ordine({"0000000000000", "PRD1    0003"});  // 12 characters
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    EXPECT_EQ(h.Passi(), std::vector<int>{200});
    EXPECT_EQ(w.Connections(), 0);
    ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
    EXPECT_EQ(h.t.end.calls, 0);
    EXPECT_NE(h.LogFunzioni().find("LetturaOrdineMorven :"), std::string::npos);
}

// Slot 07 has no settings file, so SceltaChiamata returns false. Nothing connects, and the program
// keeps running after the error box.
TEST(SessionFaultTest, MissingSettingsFileRefusesTheCall) {
    peers::FakeWholesaler w({Completa()});
    SessionHarness h;
    h.UsaTcp();
    h.Ordine(FileOrdine(kRighe));
    h.Scrivi("ordseq.man", "old answer\r\n");
    EXPECT_FALSE(SceltaChiamata(h.p, "07"));
    EXPECT_EQ(w.Connections(), 0);
    ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
    EXPECT_EQ(h.t.msgbox.calls[0].title, "Errore di Trasmissione");
    EXPECT_EQ(h.t.end.calls, 0);
}

// The wholesaler takes the last record of the order and ends the line at once, the way a wholesaler that is
// done with a call may. The order it took whole never goes out again, over the whole run, unless the
// settings ask for a new call; the outcome line says it went out. The line goes straight to the wholesaler
// (the relay would turn its reset into an orderly close), with the program's own socket events.
TEST(SessionFaultTest, OrderTakenWholeThenTheLineEndsIsNeverSentAgain) {
    // The order taken whole, with each record answered, then the given way of ending the line.
    auto presoEPoi = [](peers::Step fine) {
        auto s = Ordine();
        s.push_back(std::move(fine));
        return s;
    };
    const struct {
        const char* caso;
        peers::Step fine;
        bool ritentaMancanti;
        std::vector<int> passi;
        int ordiniInviati;
        const char* esito;
    } casi[] = {
        {"closed in order after the last SI", peers::CloseLine(), false, {5, 15, 30, 20, 200}, 1,
         "Esito :inviato SI, risposta completa NO"},
        {"reset right after the last SI", peers::ResetLine(), false, {5, 15, 30, 20, 3}, 1,
         "Esito :inviato SI, risposta completa NO"},
        {"reset right after the last SI, the settings ask for a new call", peers::ResetLine(), true,
         {5, 15, 30, 20, 3, 5, 15, 30, 20, 46, 999}, 2, "Esito :inviato SI, risposta completa SI"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        // The second script, Completa, is used only by the row that makes a new call.
        peers::FakeWholesaler w({presoEPoi(c.fine), Completa()});
        SessionHarness h;
        h.UsaTcp();
        CollegaEventiLinea(h.p);
        // The wholesaler's own port, with no relay.
        h.Impostazioni(Impostazioni(w.Port()));
        h.Ordine(FileOrdine(kRighe));
        h.p.opzioni.bBlkRun = true;
        h.p.opzioni.bRitentaMancanti = c.ritentaMancanti;
        EXPECT_TRUE(SceltaChiamata(h.p, "01"));
        EXPECT_EQ(h.Passi(), c.passi);
        EXPECT_EQ(Conta(w.Lines(), kIntestazione), c.ordiniInviati);
        EXPECT_EQ(Conta(w.Lines(), RecordAttesi(kFam, kRighe).back()), c.ordiniInviati);
        EXPECT_EQ(h.t.end.calls, 1);
        const std::string log = h.LogFunzioni();
        EXPECT_NE(log.find(c.esito), std::string::npos) << log;
        // abort.dat stays exactly when the order went out only once, that is, when no answer
        // followed.
        EXPECT_EQ(h.Esiste("abort.dat"), c.ordiniInviati == 1);
    }
}

}  // namespace
}  // namespace morven
