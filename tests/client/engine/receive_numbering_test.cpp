// The numbering rule of the numbered receives on its own, for what the whole sessions cannot easily make: a
// damaged record that reads as some other number, an older number refused, a number past the next filled in
// later; and the number a damaged record or frame reads as.
#include "client/engine/frames.h"
#include "client/engine/receive_cycle.h"

#include "tests/peers/codec.h"

#include <gtest/gtest.h>

#include <functional>

namespace morven {
namespace {

TEST(ReceiveNumbering, AHoleOnlyWhereTheNumbersShowOne) {
    using N = NumerazioneRicezione;
    struct Caso {
        const char* nome;
        std::function<void(N&)> arrivi;  // after the header (count 3) and records 1 and 2 taken
        std::string buco;
    };
    const Caso casi[] = {
        {"a damaged record read as the next, never right", [](N& n) { n.Guasto(3); }, "record 0003 mai ricevuto"},
        {"a damaged record read as the next, then taken",
         [](N& n) {
             n.Guasto(3);
             n.Accetta(3);
         },
         ""},
        {"a damaged end", [](N& n) { n.Guasto(9999); }, ""},
        {"a damaged record read as a number further on", [](N& n) { n.Guasto(7); }, ""},
        {"a damaged record with no number to read", [](N& n) { n.Guasto(-1); }, ""},
        {"an older number refused", [](N& n) { n.Rifiuta(1); }, ""},
        {"a number past the next refused", [](N& n) { n.Rifiuta(4); }, "record 0003 mai ricevuto"},
        {"a number past the next, then the missing ones",
         [](N& n) {
             n.Rifiuta(4);
             n.Accetta(3);
             n.Accetta(4);
         },
         ""},
        {"a number past the next, then only one of the missing",
         [](N& n) {
             n.Rifiuta(5);
             n.Accetta(3);
             n.Accetta(4);
         },
         "record 0005 mai ricevuto"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        N n("record", "record");
        n.Accetta(0);
        n.Testata(3);
        n.Accetta(1);
        n.Accetta(2);
        c.arrivi(n);
        EXPECT_EQ(n.Classifica(9999), N::Posto::Fine);
        EXPECT_EQ(n.Buco(), c.buco);
    }
    // Before the header nothing counts.
    N prima("blocco", "blocchi");
    prima.Guasto(0);
    prima.Rifiuta(5);
    prima.Accetta(0);
    prima.Testata(1);
    EXPECT_EQ(prima.Buco(), "");
}

TEST(ReceiveNumbering, TheHeadersCountWithinOneOfTheLastNumberIsNormal) {
    struct Caso {
        long annunciati, ultimo;
        std::string buco, differenza;
    };
    const Caso casi[] = {
        {2, 2, "", ""},
        {3, 2, "", ""},  // counting the end record
        {1, 2, "", ""},  // whole blocks of an archive, one less than sent
        {4, 2, "", "blocchi ricevuti 2 diversi dalla testata 4"},
        {0, 2, "", "blocchi ricevuti 2 diversi dalla testata 0"},
        {0, 0, "", ""},
        {1, 0, "", ""},
        {2, 0, "nessun blocco dopo la testata, che ne annunciava 2", ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::to_string(c.annunciati) + " " + std::to_string(c.ultimo));
        NumerazioneRicezione n("blocco", "blocchi");
        n.Accetta(0);
        n.Testata(c.annunciati);
        for (long i = 1; i <= c.ultimo; ++i) n.Accetta(i);
        EXPECT_EQ(n.Buco(), c.buco);
        if (c.buco.empty()) {
            EXPECT_EQ(n.Differenza(), c.differenza);
        }
    }
}

TEST(ReceiveNumbering, TheNumberADamagedRecordOrFrameReadsAs) {
    std::string record = peers::RecordWithBadSums("0007DATI");
    EXPECT_EQ(NumeroLettoRecord(record), 7);
    EXPECT_EQ(NumeroLettoRecord(record.substr(1)), -1);  // no STX
    EXPECT_EQ(NumeroLettoRecord(peers::Record("00x7DATI")), -1);
    EXPECT_EQ(NumeroLettoFrame(peers::FrameWithBadSums("9999")), 9999);
    EXPECT_EQ(NumeroLettoFrame("AEIO12"), -1);
    EXPECT_EQ(NumeroLettoFrame("xAEIO0001dati"), -1);
}

}  // namespace
}  // namespace morven
