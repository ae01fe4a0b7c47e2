// The numbering of the shortage answer, whole sessions over TCP and over the modem emulator: an answer kept
// is whole, one with a hole is never taken for one (no answer file, abort.dat kept, the outcome line says
// why), and the header's count that differs from a whole numbering is only named.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "client/session/call_driver.h"
#include "tests/client/session/session_harness.h"
#include "tests/client/session/session_scripts.h"

namespace morven {
namespace {

namespace peers = morven::peers;
using namespace morven::testing;

const std::string kFam = "020003****";  // DESCRIZ-MAN
const int kRighe = 2;
const std::string kVoce = PadRight("PRD1", 9) + "0003" + PadRight("NON DISPONIBILE", 28) + "3";

struct Caso {
    const char* nome;
    std::function<void(peers::Script&)> risposta;  // the wholesaler's answer once it took the order
    bool completa;
    std::string motivo;  // incomplete: the reason in the outcome line; complete: the count note ("" none)
};

std::vector<Caso> Casi() {
    return {
        {"a whole answer",
         [](peers::Script& s) {
             Risposta(s, Testata(1));
             Risposta(s, "0001" + kVoce);
             Risposta(s, "9999" + kCodice);
         },
         true, ""},
        {"whole numbering, another count in the header",
         [](peers::Script& s) {
             Risposta(s, Testata(3));
             Risposta(s, "0001" + kVoce);
             Risposta(s, "9999" + kCodice);
         },
         true, "record ricevuti 1 diversi dalla testata 3"},
        {"a record refused three times, then the end",
         [](peers::Script& s) {
             Risposta(s, Testata(2));
             Risposta(s, "0001" + kVoce);
             for (int i = 0; i < 3; ++i) {
                 s.push_back(peers::Send(RecordGuasto("0002" + kVoce)));
                 s.push_back(peers::Expect("NO"));
             }
             s.push_back(peers::Send(peers::Record("9999" + kCodice)));
             s.push_back(peers::Expect("NO"));
         },
         false, "record 0002 mai ricevuto"},
        {"a record number skipped",
         [](peers::Script& s) {
             Risposta(s, Testata(2));
             Risposta(s, "0001" + kVoce);
             s.push_back(peers::Send(peers::Record("0003" + kVoce)));
             s.push_back(peers::Expect("NO"));
             s.push_back(peers::Send(peers::Record("9999" + kCodice)));
             s.push_back(peers::Expect("NO"));
         },
         false, "record 0002 mai ricevuto"},
        {"the end right after a header that announced records",
         [](peers::Script& s) {
             Risposta(s, Testata(4));
             s.push_back(peers::Send(peers::Record("9999" + kCodice)));
             s.push_back(peers::Expect("NO"));
         },
         false, "nessun record dopo la testata, che ne annunciava 4"},
    };
}

void Verifica(const Caso& c, SessionHarness& h, int ordiniInviati) {
    EXPECT_EQ(ordiniInviati, 1);  // never sent again
    const std::string esito = SplitLines(h.LogFunzioni()).back();
    const std::string atteso =
        std::string("Esito :inviato SI, risposta completa ") + (c.completa ? "SI" : "NO") +
        (c.completa ? (c.motivo.empty() ? "" : " :" + c.motivo) : " :");
    ASSERT_NE(esito.find("Esito :"), std::string::npos) << h.LogFunzioni();
    if (c.completa) {
        EXPECT_EQ(esito.substr(esito.find("Esito :")), atteso);
        EXPECT_EQ(h.Leggi("ordseq.man"), kCodice + kRif + std::string(29, ' ') + "\r\n" + kVoce + "\r\n");
        EXPECT_FALSE(h.Esiste("abort.dat"));
        EXPECT_TRUE(h.t.msgbox.calls.empty());
        // The count is named in both logs only when it differs.
        const std::string nota = c.motivo.empty() ? "diversi dalla testata" : c.motivo.substr(1);
        EXPECT_EQ(h.LogSessione().find(nota) != std::string::npos, !c.motivo.empty()) << h.LogSessione();
        EXPECT_EQ(h.LogFunzioni().find(nota) != std::string::npos, !c.motivo.empty()) << h.LogFunzioni();
    } else {
        EXPECT_EQ(esito.find(atteso), esito.find("Esito :")) << esito;
        EXPECT_NE(esito.find(c.motivo), std::string::npos) << esito;
        EXPECT_NE(h.LogSessione().find("risposta incompleta, " + c.motivo), std::string::npos) << h.LogSessione();
        for (const char* f : {"ordseq.rst", "ordseq.man", "ordseq.ma1"}) EXPECT_FALSE(h.Esiste(f)) << f;
        // The caller and the next run can tell that the order went out and its answer did not come.
        EXPECT_NE(h.Leggi("abort.dat").find("Stato     :INVIATO\r\n"), std::string::npos) << h.Leggi("abort.dat");
        ASSERT_EQ(h.t.msgbox.calls.size(), 1u);
        EXPECT_EQ(h.t.msgbox.calls[0].prompt, "Trasmissione Ordine Corretta , Ricezione Mancanti ERRATA !");
    }
    EXPECT_EQ(h.t.end.calls, 1);
    EXPECT_TRUE(h.Esiste("MorvenClient.end"));
}

TEST(AnswerNumberingTest, OverTcp) {
    for (const Caso& c : Casi()) {
        SCOPED_TRACE(c.nome);
        peers::Script script;
        OrdineAccettato(script, kFam, kRighe);
        c.risposta(script);
        peers::FakeWholesaler w({script});
        LowPortRelay relay(w.Port());
        SessionHarness h;
        h.UsaTcp();
        h.Impostazioni({Riga("Connect", "Grossista Prova"), Riga("Code", kCodice), Riga("Mode", "INTERNET"),
                        Riga("Ip1", "127.0.0.1"), Riga("Porta", std::to_string(relay.Port())),
                        Riga("AutoIncPor", "NO"), Riga("Interface", "DESCRIZ-MAN"), Riga("ModeIFCK", "NO"),
                        Riga("DispOrdine", "NO")});
        h.Ordine(FileOrdine(kRighe));
        EXPECT_TRUE(SceltaChiamata(h.p, "01"));
        w.Stop();
        EXPECT_TRUE(w.Errors().empty()) << ::testing::PrintToString(w.Errors()) << h.LogSessione();
        EXPECT_EQ(w.Connections(), 1);
        const auto righe = w.Lines();
        Verifica(c, h, static_cast<int>(std::count(righe.begin(), righe.end(), RecordAttesi(kFam, kRighe).front())));
    }
}

TEST(AnswerNumberingTest, OverTheModemEmulator) {
    for (const Caso& c : Casi()) {
        SCOPED_TRACE(c.nome);
        peers::Script script;
        OrdineAccettato(script, kFam, kRighe);
        script.push_back(peers::Hold());  // the answer once the client drained its line
        c.risposta(script);
        peers::ModemEmulator modem({peers::ModemCall{"CONNECT 31200", script}});
        SessionHarness h;
        h.UsaModem(modem.DevicePath());
        h.DopoSvuotamento(20, [&] { modem.Release(); });
        h.Impostazioni({Riga("Connect", "Grossista Modem"), Riga("Code", kCodice), Riga("Mode", "NORMALE"),
                        Riga("Phone 1", "0212345"), Riga("CommPort", "1"), Riga("Interface", "DESCRIZ-MAN"),
                        Riga("ModeIFCK", "NO"), Riga("DispOrdine", "NO")});
        h.Ordine(FileOrdine(kRighe));
        EXPECT_TRUE(SceltaChiamata(h.p, "01"));
        ASSERT_TRUE(modem.WaitCalls(1)) << ::testing::PrintToString(modem.Errors()) << h.LogSessione();
        EXPECT_TRUE(modem.Errors().empty()) << ::testing::PrintToString(modem.Errors()) << h.LogSessione();
        EXPECT_EQ(modem.CallsPlayed(), 1);
        const auto righe = modem.Lines();
        Verifica(c, h, static_cast<int>(std::count(righe.begin(), righe.end(), RecordAttesi(kFam, kRighe).front())));
    }
}

}  // namespace
}  // namespace morven
