// The pieces of the IFCK block transfer that need no line: header and end payloads, the block count, the
// kind letters and the session-limit estimate of a slow answer; and the answer receiver on the in-memory
// socket, where each acknowledgement can be checked against the answer file as it stands when it goes out.
#include "client/session/ifck_blocks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/engine/programma.h"
#include "platform/core/text.h"
#include "tests/client/engine/engine_test_support.h"
#include "tests/client/engine/wholesaler_fake.h"
#include "tests/peers/codec.h"

namespace morven {
namespace {

TEST(IfckBlocks, PayloadsAndBlockCount) {
    EXPECT_EQ(PayloadTestataIFCK(3, "CLI001", "O", false), "00000003MORVEN2006CLI001 ON*************");
    EXPECT_EQ(PayloadTestataIFCK(0, "", "N", true), "00000000MORVEN2006 NS*************");
    // The client code starts at column 19, where the receiver reads it.
    EXPECT_EQ(PayloadTestataIFCK(12, "123456789", "D", false).substr(18, 9), "123456789");
    EXPECT_EQ(PayloadFineIFCK(), "9999FINE TX      ********************");
    const std::pair<std::size_t, int> totali[] = {{0, 1}, {1, 1}, {1023, 1}, {1024, 2}, {2048, 3}, {2049, 3}};
    for (const auto& [lunghezza, totale] : totali) EXPECT_EQ(TotaleBlocchi(lunghezza, 1024), totale) << lunghezza;
}

TEST(IfckBlocks, KindLetterByTheFirstFlagThatHolds) {
    struct Case {
        bool docs, listino, trattati, disp, pht;
        const char* lettera;
        const char* didascalia;
    };
    const Case cases[] = {
        {true, true, true, true, true, "F", "Richiesta Documenti"},
        {false, true, true, true, true, "L", "Richiesta Listino"},
        {false, false, true, true, true, "U", "Richiesta Trattati PHT"},
        {false, false, false, true, true, "D", "Richiesta Disponibilit\xe0"},
        {false, false, false, false, true, "H", "Trasmissione Ordine PHT"},
        {false, false, false, false, false, "O", "Trasmissione Ordine"},
    };
    for (const Case& c : cases) {
        Programma p;
        p.impostazioni.bRichDocs = c.docs;
        p.richiesta.bRichListino = c.listino;
        p.richiesta.bRichTrattatiPht = c.trattati;
        p.impostazioni.bDisponibilita = c.disp;
        p.impostazioni.bOrdinePht = c.pht;
        const TipoInvioIFCK t = TipoInvio(p);
        EXPECT_EQ(t.lettera, c.lettera);
        EXPECT_EQ(t.didascalia, c.didascalia);
    }
}

TEST(IfckBlocks, SessionLimitEstimateOfASlowAnswer) {
    struct Case {
        int blocco, totale, stima;
    };
    const Case cases[] = {
        {1, 5, 2250},      // 300 / 1 × 5 = 1500, and half of it again
        {2, 3, 675},       // 450 + 225
        {3, 1, 150},       // 100 + 50
        {7, 1, 64},        // 42.857 → 43; 43 + 21.5 = 64.5 → 64, a half to the even neighbour
        {1, 9998, 32767},  // 4,499,100 seconds: held to the 16-bit limit
        {0, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StimaTempoMassimo(c.blocco, c.totale), c.stima) << c.blocco << " " << c.totale;
}

// A request that cannot be numbered (more data blocks than the end block leaves) ends the transfer at step 3
// with its reason in the function log; nothing goes on the line and the step is not run again as it was.
TEST(IfckBlocks, UnexpectedErrorEndsAtStepThree) {
    testing::EngineFixture f;
    f.p.impostazioni.bModoInternet = true;
    f.p.sessione.nPassoSessione = kPassoInviaIFCK;
    f.Write("IFCK02_IN_MORVEN.DAT", std::string(9998, 'x'));
    EXPECT_FALSE(TxMorvenFCK(f.p, f.dir / "IFCK02_IN_MORVEN.DAT", 1, false, false));
    EXPECT_EQ(f.p.sessione.nPassoSessione, kPassoRitenta);
    EXPECT_NE(f.FunctionLog().find("TxMorvenFCK :File richiesta di 9998 byte: oltre 9998 blocchi"), std::string::npos)
        << f.FunctionLog();
    EXPECT_TRUE(f.t.socket.sent.empty());
}

// The end of an answer is acknowledged twice, both times once the answer file is stored whole; the header's
// block total is only shown, so an answer of another number of blocks than announced is kept, with a count
// more than one off in the session log.
TEST(IfckAnswerReceiver, EndAcknowledgedTwiceAfterTheWholeAnswerWhateverTheHeaderAnnounced) {
    struct Caso {
        int annunciati;
        const char* blocchi;  // shown at the end
        bool differenza;
    };
    const std::string dati1(1024, 'a'), dati2 = "seconda parte\r\n";
    // Counted without the end, with it, or as whole blocks of the file (one less): normal; further off: named.
    for (const Caso& c : {Caso{2, "2 di 2", false}, Caso{3, "2 di 3", false}, Caso{1, "2 di 1", false},
                          Caso{5, "2 di 5", true}, Caso{0, "2 di 0", true}}) {
        SCOPED_TRACE(c.annunciati);
        testing::EngineFixture f;
        f.t.clock.SetAutoStep(20);
        auto& st = f.p.sessione;
        f.p.impostazioni.bModoInternet = true;
        f.p.percorsi.sFileLogSessione = "s.log";
        st.nTimeMaxCorrente = 600;
        st.nTimeOutRecord = 30;
        st.nInizioCollegamento = static_cast<std::int32_t>(f.t.clock.MonotonicMs() / 1000);
        const std::string file = f.dir / "IFCK02_OUT_MORVEN.DAT";
        testing::GrossistaFinto g;
        std::vector<std::string> rispostaAlleFini;  // the answer file as each "SI9999" found it
        g.risponde = [&](const std::string& riga) {
            if (riga == "SI9999") rispostaAlleFini.push_back(f.Read("IFCK02_OUT_MORVEN.DAT"));
            return std::vector<std::string>{};
        };
        g.Collega(f.t.socket);
        for (const std::string& payload :
             {"0000" + PadLeft(c.annunciati, 4, "0") + "MORVEN2006CLI001    " + " ON" + std::string(13, '*'),
              "0001" + dati1, "0002" + dati2, std::string("9999FINE TX      ********************")})
            f.t.socket.Feed(peers::Frame(payload) + "\r\n");

        EXPECT_TRUE(RxMorvenFCK(f.p, file));
        EXPECT_EQ(st.nPassoSessione, kPassoFineOrdine);
        EXPECT_EQ(g.ricevute, (std::vector<std::string>{"SI0", "SI1", "SI2", "SI9999", "SI9999"}));
        EXPECT_EQ(rispostaAlleFini, (std::vector<std::string>{dati1 + dati2, dati1 + dati2}));
        EXPECT_EQ(f.t.main.Text("nblocchi"), c.blocchi);
        EXPECT_TRUE(st.bMancantiRicevuti);
        const std::string log = f.Read("log/20261210/s.log");
        EXPECT_EQ(log.find("Blocchi ricevuti 2 diversi dalla testata " + std::to_string(c.annunciati)) !=
                      std::string::npos,
                  c.differenza)
            << log;
        EXPECT_EQ(log.find("RX: ERRORE"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace morven

namespace morven {
namespace {

// An answer with a hole (a block refused and never sent right, a number skipped, the end right after a
// header that announced blocks) is never stored nor its end acknowledged; an answer for another client code
// is kept and said in both logs. The same numbering rule as the order answer and the news.
TEST(IfckAnswerReceiver, AnAnswerWithAHoleIsNeverStoredAndOneForAnotherCodeIsNamed) {
    const std::string dati1(1024, 'a'), dati2 = "seconda parte\r\n";
    auto testata = [](int blocchi, const std::string& codice) {
        return "0000" + PadLeft(blocchi, 4, "0") + "MORVEN2006" + codice + " ON" + std::string(13, '*');
    };
    const std::string fine = "9999FINE TX      ********************";
    struct Caso {
        const char* nome;
        std::vector<std::string> frame;
        std::vector<std::string> risposte;
        const char* motivo;  // in both logs; "" for none
        bool tenuta;
    };
    const Caso casi[] = {
        {"a block refused, then the end",
         {peers::Frame(testata(2, "CLI001")), peers::Frame("0001" + dati1), peers::FrameWithBadSums("0002" + dati2),
          peers::Frame(fine)},
         {"SI0", "SI1", "NO1", "NO1"}, "risposta incompleta, blocco 0002 mai ricevuto", false},
        {"a number skipped",
         {peers::Frame(testata(2, "CLI001")), peers::Frame("0002" + dati2), peers::Frame(fine)},
         {"SI0", "NO0", "NO0"}, "risposta incompleta, blocco 0001 mai ricevuto", false},
        {"the end at once",
         {peers::Frame(testata(2, "CLI001")), peers::Frame(fine)},
         {"SI0", "NO0"}, "risposta incompleta, nessun blocco dopo la testata, che ne annunciava 2", false},
        {"an answer for another client code",
         {peers::Frame(testata(2, "CLI999")), peers::Frame("0001" + dati1), peers::Frame("0002" + dati2),
          peers::Frame(fine)},
         {"SI0", "SI1", "SI2", "SI9999", "SI9999"}, "risposta per il codice cliente CLI999, non CLI001", true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        testing::EngineFixture f;
        f.t.clock.SetAutoStep(20);
        auto& st = f.p.sessione;
        f.p.impostazioni.bModoInternet = true;
        f.p.impostazioni.sCodiceCliente = "CLI001";
        f.p.percorsi.sFileLogSessione = "s.log";
        st.nTimeMaxCorrente = 600;
        st.nTimeOutRecord = 30;
        st.nInizioCollegamento = static_cast<std::int32_t>(f.t.clock.MonotonicMs() / 1000);
        testing::GrossistaFinto g;
        g.Collega(f.t.socket);
        for (const std::string& frame : c.frame) f.t.socket.Feed(frame + "\r\n");

        EXPECT_EQ(RxMorvenFCK(f.p, f.dir / "IFCK02_OUT_MORVEN.DAT"), c.tenuta);
        EXPECT_EQ(g.ricevute, c.risposte);
        EXPECT_EQ(std::filesystem::exists(f.dir / "IFCK02_OUT_MORVEN.DAT"), c.tenuta);
        EXPECT_EQ(st.bMancantiRicevuti, c.tenuta);
        EXPECT_EQ(st.nPassoSessione, c.tenuta ? kPassoFineOrdine : kPassoRitenta);
        EXPECT_NE(f.Read("log/20261210/s.log").find(c.motivo), std::string::npos) << f.Read("log/20261210/s.log");
        EXPECT_NE(f.FunctionLog().find("RxMorvenFCK :" + std::string(c.motivo)), std::string::npos)
            << f.FunctionLog();
    }
}

}  // namespace
}  // namespace morven
