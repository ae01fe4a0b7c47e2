/*
 * Tests the order readers and converters. LetturaOrdineMorven and LetturaOrdineComproject turn
 * ordseq.txt into numbered records in p.sessione.aRecordOrdine, from index 0 up to nUltimoRecord.
 * ConvertiOrdineCSF rewrites tra.dat as ordseq.txt, and ConvertiMancantiCSF turns ordseq.man into
 * ric.000. The OrderFile fixture writes the input files, sets the client code, interface kind and
 * called slot, and reads the records back either raw or unwrapped through the peer's own record
 * check. A failure is checked both as a false Risultato with its reason and as a line of the
 * function log.
 */
#include "client/engine/order_file.h"

#include "client/engine/programma.h"
#include "client/engine/session.h"
#include "tests/client/engine/engine_test_support.h"
#include "platform/core/text.h"
#include "client/engine/line_devices.h"
#include "client/engine/line_io.h"
#include "tests/peers/peers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace morven {
namespace {

// Ends every line with CRLF, the last one included, as the readers' input files hold them.
std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// Order lines "PRODnnnnn" + quantity, 13 characters each.
std::vector<std::string> OrderLines(int n, int firstQty = 1) {
    std::vector<std::string> v;
    // The code is "P" plus the index, padded right to 9, then the quantity left-padded with zeros
    // to 4: i=3 with firstQty=1 gives "P3       0004".
    for (int i = 0; i < n; ++i) v.push_back(PadRight("P" + std::to_string(i), 9) + PadLeft(std::to_string(firstQty + i), 4, "0"));
    return v;
}

// Each test starts as client 123456789 on interface kind 1, calling slot 01; the header and end
// records checked below carry the prefix 020001**** under this setup.
class OrderFile : public ::testing::Test, public testing::EngineFixture {
protected:
    OrderFile() {
        p.impostazioni.sCodiceCliente = "123456789";
        p.impostazioni.nTipoInterfaccia = 1;
        p.sessione.sGrossistaChiamata = "01";
    }
    // The composer's lines, confirmed for the call to slot 01.
    void Messaggio(const std::string& m1, const std::string& m2, const std::string& m3, const std::string& m4,
                   const std::string& slot = "01") {
        // Resets the whole message first, so no field from an earlier call survives into the next
        // read.
        p.messaggio = {};
        p.messaggio.sMes1 = m1;
        p.messaggio.sMes2 = m2;
        p.messaggio.sMes3 = m3;
        p.messaggio.sMes4 = m4;
        p.messaggio.sGrossista = slot;
    }
    // The header line comes first, and its last four characters become sRiferimentoTestata: 0042
    // with the default header.
    void Order(const std::vector<std::string>& data, const std::string& header = "0000000000042") {
        std::vector<std::string> all{header};
        all.insert(all.end(), data.begin(), data.end());
        Write("ordseq.txt", Lines(all));
    }
    // The records as sent, checked with the peer's own arithmetic and unwrapped.
    std::vector<std::string> Unwrapped() const {
        std::vector<std::string> v;
        // The loop runs up to nUltimoRecord inclusive, since that index holds the end record; a
        // record that fails the peer's check is reported with its index.
        for (int r = 0; r <= p.sessione.nUltimoRecord; ++r) {
            std::string data;
            EXPECT_TRUE(peers::Unrecord(p.sessione.aRecordOrdine[static_cast<std::size_t>(r)], &data)) << r;
            v.push_back(data);
        }
        return v;
    }
    std::vector<std::string> Records() const {
        return {p.sessione.aRecordOrdine.begin(), p.sessione.aRecordOrdine.begin() + p.sessione.nUltimoRecord + 1};
    }
};

TEST(PrefissoFamiglia, EveryInterfaceKindAndOption) {
    struct Case {
        int kind;
        bool opt3, cpj;
        const char* prefix;
    };
    // Kinds 1 to 3 each give their own family digits. opt3 changes them only for kinds 2 and 3 (03
    // to 06, 05 to 07), and cpj adds ten, so kind 2 with both flags gives 16; kinds 0 and 4 give
    // no prefix.
    const Case cases[] = {
        {1, false, false, "020001****"}, {1, true, false, "020001****"}, {1, false, true, "020011****"}, {1, true, true, "020011****"},
        {2, false, false, "020003****"}, {2, true, false, "020006****"}, {2, false, true, "020013****"}, {2, true, true, "020016****"},
        {3, false, false, "020005****"}, {3, true, false, "020007****"}, {3, false, true, "020015****"}, {3, true, true, "020017****"},
        {0, false, false, ""},           {4, true, true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PrefissoFamiglia(c.kind, c.opt3, c.cpj), c.prefix) << c.kind << c.opt3 << c.cpj;
}

TEST_F(OrderFile, StandardHeaderOnlyAndEightLinesPerRecord) {
    // The header and end records share this tail: four zeros, the count, the prefix and six
    // spaces. The header starts with "0000", the client code and the reference; the end record
    // starts with "9999".
    const std::string tail = "0000" "0002" "020001****" "      ";
    Order({});
    ASSERT_TRUE(LetturaOrdineMorven(p));
    EXPECT_EQ(p.sessione.sRiferimentoTestata, "0042");
    // An empty order still gets one data record, "0001" with no lines, so the count reads 0002,
    // one more than the data records.
    EXPECT_EQ(Unwrapped(), (std::vector<std::string>{"0000123456789" "0042" + tail, "0001", "9999123456789" "0042" + tail}));

    const auto eight = OrderLines(8);
    Order(eight);
    ASSERT_TRUE(LetturaOrdineMorven(p));
    const auto records = Unwrapped();
    // Eight lines fill record 0001 to 4 + 8 × 13 = 108 characters. A full last record is followed
    // by an empty one, 0002, so the end record moves to index 3 and the count at offset 21 reads
    // 0003.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].size(), 108u);
    EXPECT_EQ(records[1], "0001" + eight[0] + eight[1] + eight[2] + eight[3] + eight[4] + eight[5] + eight[6] + eight[7]);
    EXPECT_EQ(records[2], "0002");
    EXPECT_EQ(records[3], "9999123456789" "0042" "0000" "0003" "020001****" "      ");
    EXPECT_EQ(records[0].substr(21, 4), "0003");

    Order(OrderLines(9));
    ASSERT_TRUE(LetturaOrdineMorven(p));
    EXPECT_EQ(Unwrapped()[2], "0002" + OrderLines(9)[8]);
}

TEST_F(OrderFile, MessageLinesAfterTheDataWithoutLineEnds) {
    // Line ends inside a text are dropped, and an empty third text still gives its MES3 record.
    Messaggio("Consegna urgente\r\n", "per favore", "", "grazie\n");
    Order(OrderLines(2));
    ASSERT_TRUE(LetturaOrdineMorven(p));
    const auto r = Unwrapped();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2], "MES1Consegna urgente");
    EXPECT_EQ(r[3], "MES2per favore");
    EXPECT_EQ(r[4], "MES3");
    EXPECT_EQ(r[5], "MES4grazie");
    EXPECT_EQ(r[6].substr(0, 4), "9999");
    EXPECT_EQ(r[6].substr(21, 4), "0002");  // the end counter counts the data records only

    // A blank first line leaves all four out.
    Messaggio("   ", "ignored", "", "");
    ASSERT_TRUE(LetturaOrdineMorven(p));
    EXPECT_EQ(Unwrapped().size(), 3u);
}

// A message goes only with a call to the slot it was confirmed for, in either record form; once the
// wholesaler took the order that carried it, it is gone. A call that did not carry it leaves it waiting.
TEST_F(OrderFile, AMessageGoesOnlyToItsOwnWholesalerAndOnlyOnce) {
    // Each reader is paired with a search for its own message record: "MES1" in the standard form,
    // and in the Comproject form "5" plus the text length, 024.
    const struct {
        const char* nome;
        std::function<Risultato(Programma&)> leggi;
        std::function<bool(const std::vector<std::string>&)> portaMessaggio;
    } lettori[] = {
        {"standard", LetturaOrdineMorven,
         [](const auto& r) { return std::find(r.begin(), r.end(), "MES1Solo per il grossista 01") != r.end(); }},
        {"Comproject", LetturaOrdineComproject,
         [](const auto& r) { return std::find(r.begin(), r.end(), "5024Solo per il grossista 01") != r.end(); }},
    };
    for (const auto& l : lettori) {
        SCOPED_TRACE(l.nome);
        Order(OrderLines(2));
        auto records = [&] { return l.nome == std::string("standard") ? Unwrapped() : Records(); };
        const struct {
            const char* chiamata;  // the slot called
            const char* scritto;   // the slot the message was confirmed for
            bool parte;
        } casi[] = {{"01", "01", true}, {"06", "01", false}, {"01", "", false}, {"ABCD", "ABCD", true}};
        for (const auto& c : casi) {
            SCOPED_TRACE(std::string(c.chiamata) + " <- " + c.scritto);
            Messaggio("Solo per il grossista 01", "", "", "", c.scritto);
            p.sessione.sGrossistaChiamata = c.chiamata;
            ASSERT_TRUE(l.leggi(p));
            EXPECT_EQ(l.portaMessaggio(records()), c.parte);
            // The wholesaler takes the order: a message it carried is cleared, any other stays waiting.
            InvioConfermato(p);
            // sMes1 is cleared exactly when the message went out; otherwise it stays for a later
            // call.
            EXPECT_EQ(p.messaggio.sMes1.empty(), c.parte);
            ASSERT_TRUE(l.leggi(p));
            EXPECT_FALSE(c.parte && l.portaMessaggio(records()));  // never a second time
        }
    }
}

TEST_F(OrderFile, MessageLettersOverTcpMatchTheLine) {
    Messaggio("Perch\xe9 cos\xec", "", "", "");
    Order({});
    ASSERT_TRUE(LetturaOrdineMorven(p));
    EXPECT_EQ(Unwrapped()[2], "MES1Perch\xe9 cos\xec");  // the modem carries them
    // Over TCP each accented letter becomes its plain letter followed by an apostrophe, while the
    // modem line kept the bytes as they were.
    p.impostazioni.bModoInternet = true;
    ASSERT_TRUE(LetturaOrdineMorven(p));
    EXPECT_EQ(Unwrapped()[2], "MES1Perche' cosi'");
}

TEST_F(OrderFile, RecordsPassTheWholesalersCheckOnTheLine) {
    p.impostazioni.bModoInternet = true;
    Messaggio("Grazie, a luned\xec", "", "", "");
    Order(OrderLines(10));
    ASSERT_TRUE(LetturaOrdineMorven(p));
    // Ten lines make record 1 (eight lines) and record 2 (two lines); MES1 to MES4 are records 3
    // to 6, and the end record is 7.
    ASSERT_EQ(p.sessione.nUltimoRecord, 7);
    peers::FakeWholesaler peer({{peers::ExpectRecord("0000123456789"), peers::ExpectRecord("0001"),
                                 peers::ExpectRecord("0002"), peers::ExpectRecord("MES1Grazie, a lunedi'"),
                                 peers::ExpectRecord("MES2"), peers::ExpectRecord("MES3"), peers::ExpectRecord("MES4"),
                                 peers::ExpectRecord("9999123456789"), peers::Hold()}});
    auto& sock = p.Possiedi(std::make_unique<DeviceTcpSocket>(t.pump));
    p.oggetti.oWinsock = &sock;
    sock.RemoteHost = "127.0.0.1";
    sock.RemotePort = peer.Port();
    sock.Connect();
    // Pumps the event loop until the socket reports it is connected, giving up after 100000 turns
    // so that the test cannot hang.
    for (int i = 0; i < 100000 && sock.State() != TcpSocket::sckConnected; ++i) t.pump.process();
    for (int r = 0; r <= p.sessione.nUltimoRecord; ++r)
        EXPECT_TRUE(ScriviComm(p, p.sessione.aRecordOrdine[static_cast<std::size_t>(r)]));
    ASSERT_TRUE(peer.WaitLines(8));
    // gtest evaluates the streamed message only on failure, so front() is never read from an empty
    // list.
    EXPECT_TRUE(peer.Errors().empty()) << peer.Errors().front();
    peer.Release();
}

TEST_F(OrderFile, RecordLimitIsEnforced) {
    // 3991 lines are 498 full records plus 7 lines, so records 1 to 499 hold data and the end
    // record takes 500, the last index there is. 3992 lines make 499 full records, an empty record
    // 500 and the end record at 501.
    Order(OrderLines(3991));  // end record at index 500
    ASSERT_TRUE(LetturaOrdineMorven(p));
    EXPECT_EQ(p.sessione.nUltimoRecord, 500);
    Order(OrderLines(3992));  // one more record than the array holds
    const Risultato lungo = LetturaOrdineMorven(p);
    EXPECT_FALSE(lungo);
    EXPECT_EQ(lungo.motivo, "Ordine troppo lungo: oltre 500 record");
    EXPECT_NE(FunctionLog().find("LetturaOrdineMorven :Ordine troppo lungo: oltre 500 record"), std::string::npos);

    Messaggio("x", "", "", "");
    // 3960 lines are 495 full records plus the empty record 496; MES1 to MES4 take 497 to 500, and
    // the end record has no room left.
    Order(OrderLines(3960));
    EXPECT_FALSE(LetturaOrdineMorven(p));  // the message records do not fit either
}

TEST_F(OrderFile, WrongLineLengthFailsBothReaders) {
    // A line one character short, a line one character long and an empty line each fail, even
    // after a valid first line.
    for (const std::string& bad : {std::string("P1       001"), std::string("P1       00012"), std::string()}) {
        SCOPED_TRACE(bad);
        Order({OrderLines(1)[0], bad});
        EXPECT_FALSE(LetturaOrdineMorven(p));
        EXPECT_FALSE(LetturaOrdineComproject(p));
        // The refusal comes with the reason it logged.
        EXPECT_EQ(LetturaOrdineMorven(p).motivo, "Formato Record non Corretto");
        EXPECT_EQ(LetturaOrdineComproject(p).motivo, "Formato Errato");
    }
    EXPECT_NE(FunctionLog().find("LetturaOrdineMorven :Formato Record non Corretto"), std::string::npos);
    EXPECT_NE(FunctionLog().find("LetturaOrdineComproject :Formato Errato"), std::string::npos);
    std::remove((dir / "ordseq.txt").c_str());
    EXPECT_FALSE(LetturaOrdineMorven(p));
    EXPECT_NE(FunctionLog().find("LetturaOrdineMorven :Impossibile trovare il file"), std::string::npos);
}

TEST_F(OrderFile, ComprojectRecords) {
    // A Comproject entry is the 9-character code followed by the last three quantity digits; the
    // first of the four is dropped.
    auto entry = [](const std::string& line) { return line.substr(0, 9) + line.substr(10, 3); };
    // Twenty lines: one full record and no empty one behind it.
    const auto twenty = OrderLines(20);
    Order(twenty);
    ASSERT_TRUE(LetturaOrdineComproject(p));
    std::string entries;
    for (const auto& l : twenty) entries += entry(l);
    // The header is "2" plus the client code. The record is "3", the two-digit entry count, the
    // entries and the four-digit quantity total, 1 + … + 20 = 210. With no message the end record
    // is "5000".
    EXPECT_EQ(Records(), (std::vector<std::string>{"2123456789", "320" + entries + "0210", "5000"}));

    // Twenty-one lines, a quantity of 1000 or more sent as 999 and counted so.
    auto lines = OrderLines(21);
    lines[20] = "BIG      1500";
    Order(lines);
    ASSERT_TRUE(LetturaOrdineComproject(p));
    ASSERT_EQ(p.sessione.nUltimoRecord, 3);
    // Record 2 holds the twenty-first line alone: count 01, the quantity 1500 sent as 999, and a
    // total of 0999.
    EXPECT_EQ(p.sessione.aRecordOrdine[2], "301BIG      9990999");

    // The message record counts the texts' length.
    Messaggio("ciao", "a te", "", "!");
    Order({});
    ASSERT_TRUE(LetturaOrdineComproject(p));
    // With no lines there is no "3" record at all. The end record is "5", then the combined length
    // 4 + 4 + 0 + 1 = 009, then the texts run together.
    EXPECT_EQ(Records(), (std::vector<std::string>{"2123456789", "5009ciaoa te!"}));
}

TEST_F(OrderFile, ComprojectAvailabilityTakesTheFirstFourLines) {
    p.impostazioni.bDisponibilita = true;
    const auto six = OrderLines(6);
    Order(six);
    // Availability starts the header with "7", and a single "4" record with the entry count takes
    // only four of the six lines, with no total.
    ASSERT_TRUE(LetturaOrdineComproject(p));
    auto entry = [](const std::string& line) { return line.substr(0, 9) + line.substr(10, 3); };
    EXPECT_EQ(Records(), (std::vector<std::string>{"7123456789", "44" + entry(six[0]) + entry(six[1]) + entry(six[2]) + entry(six[3])}));
    Order(OrderLines(2));
    ASSERT_TRUE(LetturaOrdineComproject(p));
    EXPECT_EQ(p.sessione.aRecordOrdine[1].substr(0, 2), "42");
}

TEST_F(OrderFile, TraDatBecomesTheOrderFile) {
    // A "C" line holds a 9-character code and a 6-digit number; a "P" line holds a 9-character
    // code and a 6-digit quantity. Leading spaces are skipped, and the trailing "x" yields no
    // line.
    Write("tra.dat", "C000777888004711\r\nP012345678000012\r\n  P000000002   100\r\nx");
    p.impostazioni.sCodiceCliente = "1234";  // padded to 9
    ASSERT_TRUE(ConvertiOrdineCSF(p));
    // The header is the client code padded to 9 plus the last four digits of the number, 004711
    // giving 4711. Quantities are written in four digits: 000012 becomes 0012 and 100 becomes
    // 0100.
    EXPECT_EQ(Read("ordseq.txt"), "1234     4711\r\n0123456780012\r\n0000000020100\r\n");
    EXPECT_EQ(p.sessione.sCsfCodice, "000777888");
    EXPECT_EQ(p.sessione.sCsfNumero, "004711");
    ASSERT_TRUE(LetturaOrdineMorven(p));  // and the reader takes it
    EXPECT_EQ(p.sessione.sRiferimentoTestata, "4711");

    p.impostazioni.sCodiceCliente = "12345678901234";  // cut to 9
    ASSERT_TRUE(ConvertiOrdineCSF(p));
    // A client code longer than nine characters is cut, so the header reads 123456789 and then
    // 4711.
    EXPECT_EQ(Read("ordseq.txt").substr(0, 13), "1234567894711");
}

TEST_F(OrderFile, BrokenTraDatLeavesNoOrderFile) {
    const char* bad[] = {
        "C000777888004711\r\nC000777888004712\r\n",  // a second header
        "C000777888004711\r\nP012345678012345\r\n",  // 12345 does not fit 4 digits
        "C000777888004711\r\nP01234567800ab12\r\n",  // not a number
        "C000777888004711\r\nP012345678      \r\n",  // no quantity
        "P012345678000012\r\nC000777888004711\r\n",  // a product before the header
        "C000777888004711\r\nP0123456780000",        // cut off
    };
    for (const char* tra : bad) {
        SCOPED_TRACE(tra);
        // A stale ordseq.txt is written first, which shows that each failed conversion deletes it
        // rather than leaving it in place.
        Write("ordseq.txt", "stale order\r\n");
        Write("tra.dat", tra);
        EXPECT_FALSE(ConvertiOrdineCSF(p));
        EXPECT_FALSE(FileExists(dir / "ordseq.txt"));
    }
    EXPECT_NE(FunctionLog().find("ConvertiOrdineCSF :tra.dat con piu' di una testata C"), std::string::npos);
    EXPECT_NE(FunctionLog().find("ConvertiOrdineCSF :tra.dat: quantita' non valida \"012345\""), std::string::npos);
    std::remove((dir / "tra.dat").c_str());
    EXPECT_FALSE(ConvertiOrdineCSF(p));
    EXPECT_NE(FunctionLog().find("ConvertiOrdineCSF :Impossibile trovare il file"), std::string::npos);
}

TEST_F(OrderFile, AnswerFileBecomesRic000) {
    p.sessione.sCsfCodice = "000777888";
    p.sessione.sCsfNumero = "004711";
    p.impostazioni.sCodiceCliente = "123456789";
    const std::string pad(28, ' ');
    // An answer line is the code, the quantity, 28 spaces and the answer character: 42 characters
    // in all.
    auto man = [&](const std::string& code, const std::string& qty, char answer) { return code + qty + pad + answer; };
    const char answers[] = {'1', 'F', '9', 'G', '3', 'C', '4', 'E', '5', 'A', '2', 'B', '6', 'I', '7', 'J', '8', 'D', 'x'};
    // The answers map to outcomes: 1, F, 9 and G give 1; 3 and C give 3; 4 and E give 4; 5 and A
    // give 5; any other character, x included, gives 0.
    const char outcomes[] = {'1', '1', '1', '1', '3', '3', '4', '4', '5', '5', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
    std::vector<std::string> lines{"testata dell'ordine"};
    std::string entries = "C000777888004711";
    for (std::size_t i = 0; i < sizeof answers; ++i) {
        const std::string code = PadRight("A" + std::to_string(i), 9);
        lines.push_back(man(code, "0012", answers[i]));
        // An entry is "P", the code, the outcome, a zero and the quantity. The first line of
        // ordseq.man and the line of another length give no entry.
        entries += "P" + code + outcomes[i] + "0" + "0012";
    }
    lines.push_back("a line of another length");
    Write("ordseq.man", Lines(lines));
    ASSERT_TRUE(ConvertiMancantiCSF(p));
    entries += "Z123456789";
    const std::string ric = Read("ric.000");
    std::string expected;
    // The C part, the entries and "Z" plus the client code run together and are cut into
    // 128-character lines; the last line is padded with zeros, and each ends with CRLF.
    for (std::size_t i = 0; i < entries.size(); i += 128) expected += PadRight(entries.substr(i, 128), 128, "0") + "\r\n";
    EXPECT_EQ(ric, expected);

    Write("ordseq.man", "");
    ASSERT_TRUE(ConvertiMancantiCSF(p));
    // An empty answer file still gives the C and Z parts, on one padded line.
    EXPECT_EQ(Read("ric.000"), PadRight("C000777888004711Z123456789", 128, "0") + "\r\n");
}

}  // namespace
}  // namespace morven
