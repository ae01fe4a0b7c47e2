// Whole sessions through SceltaChiamata against the fake wholesaler (TCP) and the modem emulator: the order
// on the line record by record with its checks, the shortage answer in the three entry layouts and with a
// message, the answer files byte for byte, the markers, the logs and the steps the session went through.
#include <gtest/gtest.h>

#include <functional>

#include "client/presenters/request_dialogs.h"
#include "client/session/call_driver.h"
#include "tests/client/session/session_harness.h"
#include "tests/client/session/session_scripts.h"

namespace morven {
namespace {

using testing::Riga;
using testing::SessionHarness;
namespace peers = morven::peers;
using namespace morven::testing;

std::vector<std::string> ImpostazioniTcp(int porta, const std::string& interfaccia) {
    return {Riga("Connect", "Grossista Prova"), Riga("Code", kCodice),       Riga("Mode", "INTERNET"),
            Riga("Ip1", "127.0.0.1"),         Riga("Porta", std::to_string(porta)), Riga("AutoIncPor", "NO"),
            Riga("Interface", interfaccia),   Riga("ModeIFCK", "NO"),        Riga("DispOrdine", "NO")};
}

// One entry layout: the settings "Interface" value, the family passed to OrdineAccettato and
// RecordAttesi, the width of one answer entry, and the step the session is expected to show
// between 20 and 999.
struct Layout {
    const char* interfaccia;
    const char* famiglia;
    int lunghezza;  // entry length
    int passoFine;
};

// One whole session over TCP for an entry layout.
void SessioneConLayout(const Layout& l) {
    // The entry widths come from these pieces: code 9 + quantity 4 = 13; 13 + corta (28 + 1) = 42;
    // 42 + lunga (20) = 62. The blanks b29 and b20 pad narrower entries to those widths.
    const std::string b20(20, ' '), b29(29, ' ');
    const std::string corta1 = PadRight("NON DISPONIBILE", 28) + "3";
    const std::string corta2 = PadRight("SOSTITUITO", 28) + "5";
    const std::string lunga = PadRight("ARRIVO PREVISTO LUNEDI", 20);
    const std::string o1 = PadRight("PRD2", 9) + "0006", o2 = PadRight("PRD7", 9) + "0021";
    const std::string o3 = PadRight("PRD9", 9) + "0027";

    std::string e1, e2, e3, rst, man, ma1;
    // The files get different lines: ordseq.rst holds only the first 13 columns of each entry,
    // ordseq.man a header line and 42-column entries, and ordseq.ma1 the same header and entries
    // widened to 62 columns.
    const std::string testataMan = kCodice + kRif + b29;
    man = testataMan + "\r\n";
    ma1 = testataMan + b20 + "\r\n";
    // A 13-column entry is the whole line in rst; man pads it with 29 blanks (13 → 42) and ma1
    // with 20 more (→ 62).
    if (l.lunghezza == 13) {
        e1 = o1, e2 = o2, e3 = o3;
        for (const auto& o : {o1, o2, o3}) {
            rst += o + "\r\n";
            man += o + b29 + "\r\n";
            ma1 += o + b29 + b20 + "\r\n";
        }
    } else if (l.lunghezza == 42) {
        // A 42-column entry is cut to 13 for rst, kept whole in man, and padded with 20 blanks for
        // ma1.
        e1 = o1 + corta1, e2 = o2 + corta2, e3 = o3 + corta1;
        for (const auto& e : {e1, e2, e3}) {
            rst += e.substr(0, 13) + "\r\n";
            man += e + "\r\n";
            ma1 += e + b20 + "\r\n";
        }
    } else {
        // The third entry's column 42 is "@": it belongs to the long answer file only.
        e1 = o1 + corta1 + lunga, e2 = o2 + corta2 + lunga, e3 = o3 + corta1.substr(0, 28) + "@" + lunga;
        // Only e1 and e2 reach rst and man, so those files hold two entries while ma1 holds all
        // three at full width.
        for (const auto& e : {e1, e2}) {
            rst += e.substr(0, 13) + "\r\n";
            man += e.substr(0, 42) + "\r\n";
        }
        for (const auto& e : {e1, e2, e3}) ma1 += e + "\r\n";
    }

    // Record 0001 carries two entries back to back and record 0002 carries one, so the session has
    // to split records by the layout's width. Records 0003 and 0004 are the message text that ends
    // up in msgrx.txt.
    peers::Script script;
    OrdineAccettato(script, l.famiglia);
    Risposta(script, Testata(4));
    Risposta(script, "0001" + e1 + e2);
    Risposta(script, "0002" + e3);
    Risposta(script, "0003INIZIO MESSAGGIO DA GROSSISTA");
    Risposta(script, "0004Consegna anticipata domani");
    Risposta(script, "9999" + kCodice);
    peers::FakeWholesaler w({script});
    // The settings get the relay's port, not the wholesaler's own.
    testing::LowPortRelay relay(w.Port());

    SessionHarness h;
    h.UsaTcp();
    h.Impostazioni(ImpostazioniTcp(relay.Port(), l.interfaccia));
    h.Ordine(FileOrdine());
    // A message file that is already waiting; the call is expected to consume it (it must be gone
    // afterwards).
    h.Scrivi("msgtx.txt", "messaggio gia' spedito\r\n");

    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    // On failure the message shows the steps, the peer's errors and received lines, and both logs,
    // because a stalled session gives no other trace.
    ASSERT_TRUE(w.WaitScripts(1)) << ::testing::PrintToString(h.Passi()) << ::testing::PrintToString(w.Errors())
                                  << ::testing::PrintToString(w.Lines()) << h.LogSessione() << h.LogFunzioni();
    EXPECT_TRUE(w.Errors().empty()) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(w.Connections(), 1);
    // Passi records the current step first, so the final 999 is included even if the recorder has
    // not polled since the session reached it.
    EXPECT_EQ(h.Passi(), (std::vector<int>{5, 15, 30, 20, l.passoFine, 999}));

    EXPECT_EQ(h.Leggi("ordseq.rst"), rst);
    EXPECT_EQ(h.Leggi("ordseq.man"), man);
    EXPECT_EQ(h.Leggi("ordseq.ma1"), ma1);
    const std::string msg = h.Leggi("msgrx.txt");
    // The message file with its time of day, any minute and second after 10 o'clock.
    const std::string testa = "Messaggio da :CLI001\r\nData:10/12/2026 Time:10:";
    const std::string coda = "\r\nINIZIO MESSAGGIO DA GROSSISTA\r\nConsegna anticipata domani\r\n";
    // Accepts exactly "mm:ss" from 00:00 to 59:59. For example "07:42" passes, while "7:42 " fails
    // because its first character is above '5'.
    auto minutoSecondo = [](const std::string& t) {
        return t.size() == 5 && t[0] >= '0' && t[0] <= '5' && t[1] >= '0' && t[1] <= '9' && t[2] == ':' &&
               t[3] >= '0' && t[3] <= '5' && t[4] >= '0' && t[4] <= '9';
    };
    // The file must be the fixed head, then five characters of minute and second, then the fixed
    // tail; the sizes must add up, so nothing extra can appear anywhere.
    EXPECT_TRUE(msg.size() == testa.size() + 5 + coda.size() && msg.compare(0, testa.size(), testa) == 0 &&
                minutoSecondo(msg.substr(testa.size(), 5)) && msg.compare(testa.size() + 5, coda.size(), coda) == 0)
        << msg;

    EXPECT_FALSE(h.Esiste("abort.dat"));  // removed once the answer was in
    EXPECT_FALSE(h.Esiste("msgtx.txt"));
    EXPECT_TRUE(h.p.sessione.bMancantiRicevuti);
    EXPECT_EQ(h.t.end.calls, 1);  // step 999 ends the program
    EXPECT_TRUE(h.Esiste("MorvenClient.end"));
    // No message box was opened during the whole session.
    EXPECT_TRUE(h.t.msgbox.calls.empty());
    // LogErrori drops only the outcome lines, so anything left over is a logged problem.
    EXPECT_EQ(h.LogErrori(), "");

    const std::string log = h.LogSessione();
    EXPECT_NE(log.find(" <<< Trasmissione Ordine >>>\r\n"), std::string::npos);
    EXPECT_NE(log.find(" <<< Ricezione mancanti >>>\r\n"), std::string::npos);
    // Index 1 is the second record the order sends, and it must appear in the log exactly as
    // transmitted.
    EXPECT_NE(log.find("TX:" + RecordAttesi(l.famiglia)[1] + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("RX:SI\r\n"), std::string::npos);
}

TEST(SessionRoadTest, OrderOverTcpAndAnswerFilesByteForByteInEveryLayout) {
    for (const Layout& l : {Layout{"ORDINE", "020001****", 13, 45}, Layout{"DESCRIZ-MAN", "020003****", 42, 46},
                            Layout{"DESCRIZ-ALL", "020006****", 62, 46}}) {
        // The interface name appears in any failure, since all three layouts run in one test.
        SCOPED_TRACE(l.interfaccia);
        SessioneConLayout(l);
    }
}

// The message composer of the program, on a recording view, as the call driver opens it: what it showed
// each time, and what the pharmacist then does.
struct Compositore : DialoghiRichiesta {
    FakeView form;
    // What Imessaggio showed right after Form_Load, one entry for each time the composer opened.
    std::vector<std::string> mostrati;
    std::function<void(EventiFrmMessaggio&)> azione;
    void RicDocumenti(Programma&) override {}
    // Returning false here keeps this hook out of the call's path.
    bool OrdinePht(Programma&) override { return false; }
    void Messaggio(Programma& p) override {
        EventiFrmMessaggio e(p, form);
        e.Form_Load();
        mostrati.push_back(form.Text("Imessaggio"));
        if (azione) azione(e);
    }
};

// A message belongs to the call it was confirmed for. Slot 01's message, whose call did not go, waits for
// slot 01: a call to slot 06 (which sends no messages) does not carry it; the composer of slot 01's next
// call shows it, and Escape there lets what it shows go; once that order was taken the message is gone.
TEST(SessionRoadTest, AMessageReachesOnlyTheWholesalerItWasWrittenFor) {
    const std::string famiglia = "020003****";  // DESCRIZ-MAN
    const int righe = 2;
    // Builds one call's script: the expected order records with any message records inserted just
    // before the last one, each answered "SI", followed by an empty answer header and the closing
    // 9999 record.
    auto ordine = [&](const std::vector<std::string>& messaggio) {
        peers::Script s;
        std::vector<std::string> record = RecordAttesi(famiglia, righe);
        std::vector<std::string> mes;
        for (const std::string& m : messaggio) mes.push_back(peers::Record(m));
        record.insert(record.end() - 1, mes.begin(), mes.end());
        for (const auto& r : record) {
            s.push_back(peers::Expect(r));
            s.push_back(peers::Send("SI"));
        }
        Risposta(s, Testata(0));
        Risposta(s, "9999" + kCodice);
        return s;
    };
    // The first record keeps its trailing blank, matching sMes1 below.
    const std::vector<std::string> mes = {"MES1Messaggio A solo per grossista 01 ", "MES2seconda riga", "MES3", "MES4"};
    // The scripts are played in connection order. The calls go to 06, 01, 01, so only the second
    // connection, the first call to slot 01, expects the message.
    peers::FakeWholesaler w({ordine({}), ordine(mes), ordine({})});
    SessionHarness h;
    h.UsaTcp();
    for (const char* slot : {"01", "06"}) {
        auto impostazioni = ImpostazioniTcp(w.Port(), "DESCRIZ-MAN");
        // Both slots point at the same wholesaler; only slot 01 is set to send messages.
        impostazioni.push_back(Riga("SendMes", slot == std::string("01") ? "YES" : "NO"));
        h.Impostazioni(impostazioni, slot);
    }
    h.Ordine(FileOrdine(righe));
    const std::string testo = "Messaggio A solo per grossista 01\r\nseconda riga";
    // The message is set up as confirmed for slot 01 whose call never went out: two lines, with
    // the joined text the composer should show.
    h.p.messaggio.sMes1 = "Messaggio A solo per grossista 01 ";
    h.p.messaggio.sMes2 = "seconda riga";
    h.p.messaggio.sGrossista = "01";
    h.p.messaggio.sTesto = testo;

    Compositore c;
    // Escape in every composer, so nothing typed replaces what it shows.
    c.azione = [&](EventiFrmMessaggio& e) { e.CmdAnnulla_Click(); };  // Escape
    for (const char* slot : {"06", "01", "01"}) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(SceltaChiamata(h.p, slot, &c));
    }
    w.Stop();
    EXPECT_TRUE(w.Errors().empty()) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(w.Connections(), 3);
    // The second slot 01 call opens the composer with nothing in it, because the message went with
    // the first one.
    EXPECT_EQ(c.mostrati, (std::vector<std::string>{testo, ""}));  // slot 06 opens no composer
    EXPECT_TRUE(h.t.msgbox.calls.empty());                           // Escape asked nothing: nothing typed
    EXPECT_TRUE(h.p.messaggio.sMes1.empty());
}

TEST(SessionRoadTest, OrderOverTheModemEmulator) {
    peers::Script script;
    OrdineAccettato(script, "020001****");
    // The peer holds after accepting the order until released, so its answer cannot arrive before
    // the client's line drain.
    script.push_back(peers::Hold());
    Risposta(script, Testata(1));
    Risposta(script, "0001" + PadRight("PRD4", 9) + "0012");
    Risposta(script, "9999" + kCodice);
    peers::ModemEmulator modem({peers::ModemCall{"CONNECT 31200", script}});

    SessionHarness h;
    h.UsaModem(modem.DevicePath());
    // The release waits for the drain of step 20 itself rather than a time delay, however slow the
    // client is to get there.
    h.DopoSvuotamento(20, [&] { modem.Release(); });
    h.Impostazioni({Riga("Connect", "Grossista Modem"), Riga("Code", kCodice), Riga("Mode", "NORMALE"),
                    Riga("Phone 1", " 0212345 "), Riga("CommPort", "1"), Riga("Interface", "ORDINE"),
                    Riga("ModeIFCK", "NO"), Riga("DispOrdine", "NO")});
    h.Ordine(FileOrdine());

    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    ASSERT_TRUE(modem.WaitCalls(1)) << ::testing::PrintToString(modem.Errors()) << h.LogSessione() << h.LogFunzioni();
    EXPECT_TRUE(modem.Errors().empty()) << ::testing::PrintToString(modem.Errors());
    // Over the modem the steps begin with 3, before the 5 a TCP call starts with.
    EXPECT_EQ(h.Passi(), (std::vector<int>{3, 5, 15, 30, 20, 45, 999})) << h.LogSessione();
    const auto cmds = modem.Commands();
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], "ATH0");
    EXPECT_EQ(cmds[1], "AT&FE0V1&D2X1");
    // The blanks around the configured number do not reach the dial command.
    EXPECT_EQ(cmds[2], "ATDT0212345");
    // The line speed is taken from the CONNECT reply.
    EXPECT_EQ(h.p.impostazioni.sSpeedComm, "31200");
    EXPECT_EQ(h.Leggi("ordseq.rst"), PadRight("PRD4", 9) + "0012\r\n");
    EXPECT_FALSE(h.Esiste("abort.dat"));
    EXPECT_EQ(h.t.end.calls, 1);
    EXPECT_FALSE(h.p.MSComm().PortOpen());  // closed at the end over the modem
    EXPECT_EQ(h.LogErrori(), "");
}

}  // namespace
}  // namespace morven

namespace morven {
namespace {

TEST(SessionRoadTest, ComprojectOrderOverTheModem) {
    // On the line an entry is code 9 + quantity 3 + a one-character code + description 28 = 41
    // columns.
    const std::string e1 = PadRight("PRD1", 9) + "003" + "3" + PadRight("NON DISPONIBILE", 28);
    const std::string e2 = PadRight("PRD3", 9) + "009" + "5" + PadRight("SOSTITUITO", 28);
    peers::Script script = {
        peers::Expect("2" + testing::kCodice),
        peers::Send("ACK"),
        peers::Expect("303" + PadRight("PRD1", 9) + "003" + PadRight("PRD2", 9) + "006" + PadRight("PRD3", 9) + "009" +
                      "0018"),
        peers::Send("ACK"),
        peers::Expect("5000"),
        peers::Send("ACK"),
        peers::Send(testing::kCodice + " ORDINE RICEVUTO"),
        peers::Expect("ACK"),
        peers::Send("902" + e1 + e2),
        peers::Expect("ACK"),
        peers::Send("5000Grazie"),
        peers::Expect("ACK"),
    };
    peers::ModemEmulator modem({peers::ModemCall{"CONNECT 9600", script}});
    testing::SessionHarness h;
    h.UsaModem(modem.DevicePath());
    h.Impostazioni({Riga("Connect", "Grossista CPJ"), Riga("Code", testing::kCodice), Riga("Mode", "NORMALE"),
                    Riga("Phone 1", "555"), Riga("Interface", "CPJ"), Riga("ModeIFCK", "NO"),
                    Riga("DispOrdine", "NO")});
    h.Ordine(testing::FileOrdine(3));
    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    ASSERT_TRUE(modem.WaitCalls(1));
    EXPECT_TRUE(modem.Errors().empty()) << ::testing::PrintToString(modem.Errors());
    // The order's records are acknowledged with "ACK" rather than "SI", and this call ends at step
    // 46.
    EXPECT_EQ(h.Passi(), (std::vector<int>{3, 5, 15, 30, 20, 46, 999}));
    // In the answer files the same entry becomes 42 columns: quantity widened to four digits
    // ("003" → "0003") and the one-character code moved after the description.
    const std::string m1 = PadRight("PRD1", 9) + "0003" + PadRight("NON DISPONIBILE", 28) + "3";
    const std::string m2 = PadRight("PRD3", 9) + "0009" + PadRight("SOSTITUITO", 28) + "5";
    EXPECT_EQ(h.Leggi("ordseq.rst"), m1.substr(0, 13) + "\r\n" + m2.substr(0, 13) + "\r\n");
    // The man header for this interface is the customer code followed by 33 blanks.
    EXPECT_EQ(h.Leggi("ordseq.man"), testing::kCodice + std::string(33, ' ') + "\r\n" + m1 + "\r\n" + m2 + "\r\n");
    EXPECT_NE(h.Leggi("msgrx.txt").find("\r\nGrazie\r\n"), std::string::npos);
    EXPECT_FALSE(h.Esiste("abort.dat"));
    EXPECT_EQ(h.t.end.calls, 1);
}

}  // namespace
}  // namespace morven

namespace morven {
namespace {

TEST(SessionRoadTest, OutsideProgramOrderConvertedBeforeAndAnswerAfter) {
    const std::string codice = "CLI001234";
    // The same tail closes both the 0000 and 9999 records, so both must carry identical codes and
    // counts.
    const std::string coda = codice + "0042" + "0000" + "0002" + "020001****" + "      ";
    const std::string voce = PadRight("PRD1", 9) + "0003";
    peers::Script script;
    for (const auto& r : {peers::Record("0000" + coda), peers::Record("0001" + PadRight("PRD1", 9) + "0003" +
                                                                      PadRight("PRD2", 9) + "0006"),
                          peers::Record("9999" + coda)}) {
        script.push_back(peers::Expect(r));
        script.push_back(peers::Send("SI"));
    }
    testing::Risposta(script, "0000" + PadRight(codice, 17) + "0001");
    testing::Risposta(script, "0001" + voce);
    testing::Risposta(script, "9999" + codice);
    peers::FakeWholesaler w({script});
    testing::LowPortRelay relay(w.Port());

    testing::SessionHarness h;
    h.UsaTcp();
    auto righe = ImpostazioniTcp(relay.Port(), "ORDINE");
    righe[1] = Riga("Code", codice);
    // With CSF set to YES, the order is expected to be built from tra.dat and the answer written
    // to ric.000.
    righe.push_back(Riga("CSF", "YES"));
    h.Impostazioni(righe);
    h.Scrivi("tra.dat", "CCSFCOD001000042\r\nPPRD1     000003\r\nPPRD2     000006\r\n");
    h.Ordine({"stale"});  // replaced from tra.dat before it is read

    EXPECT_TRUE(SceltaChiamata(h.p, "01"));
    ASSERT_TRUE(w.WaitScripts(1));
    EXPECT_TRUE(w.Errors().empty()) << ::testing::PrintToString(w.Errors());
    EXPECT_EQ(h.Passi(), (std::vector<int>{5, 15, 30, 20, 45, 999}));
    // Converted from tra.dat: the six-digit quantities 000003 and 000006 become 0003 and 0006
    // behind 9-column codes.
    EXPECT_EQ(h.Leggi("ordseq.txt"), codice + "0042\r\n" + PadRight("PRD1", 9) + "0003\r\n" + PadRight("PRD2", 9) +
                                         "0006\r\n");
    const std::string ric = "CCSFCOD001000042" "PPRD1     " "0" "0" "0003" "Z" + codice;
    // The answer record is padded with '0' characters to 128 columns and ends with CRLF.
    EXPECT_EQ(h.Leggi("ric.000"), PadRight(ric, 128, "0") + "\r\n");
}

}  // namespace
}  // namespace morven
