// Opening the line on the in-memory modem and socket: the modem set-up, dialling and answer mode, the
// dial-up entry before TCP, and their failure paths.
#include "client/engine/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/client/engine/engine_test_support.h"

namespace morven {
namespace {

// A modem that answers each command the way `risposta` says (CR ends a command).
struct ModemTest : ::testing::Test, testing::EngineFixture {
    // Every command the modem received, cut at each CR; an empty command between two CRs is not
    // recorded.
    std::vector<std::string> comandi;
    std::vector<std::string> stati;  // every status text shown, in order
    // The default answers "OK" to everything; a test replaces it before calling the code under
    // test, and an empty answer leaves the modem silent.
    std::function<std::string(const std::string&)> risposta = [](const std::string&) { return "OK"; };
    // Kept as a member so the poller stays registered for the whole test.
    ScopedPoller spia;

    ModemTest() {
        // The fake clock moves on by itself, so the code's timed waits end without real waiting;
        // the timeout tests below measure their waits on this clock.
        t.clock.SetAutoStep(50);
        p.impostazioni.sConnect = "Grossista";
        // Three numbers, so the attempt number picks among them in turn, as the dialling test
        // shows.
        p.impostazioni.aTelefono = {"0212345", "222", "333"};
        p.sessione.nTentativo = 1;
        p.impostazioni.bModeIFCK = false;
        std::string buf;
        // The lambda holds `buf` by value and is mutable, so the partial command survives between
        // output calls. LF is dropped, so "ATH0\r" and "ATH0\r\n" give the same command.
        t.serial.onOutput = [this, buf](FakeSerialPort& s, std::string_view bytes) mutable {
            for (char c : bytes) {
                if (c == '\r') {
                    if (!buf.empty()) {
                        comandi.push_back(buf);
                        const std::string r = risposta(buf);
                        // The reply is framed in CR LF on both sides, the way the modem's text
                        // results arrive.
                        if (!r.empty()) s.Feed("\r\n" + r + "\r\n");
                    }
                    buf.clear();
                } else if (c != '\n') {
                    buf += c;
                }
            }
        };
        // A text is appended only when it differs from the last one seen, so a status kept over
        // many pumps is stored once.
        spia = ScopedPoller(t.pump, [this] {
            const std::string s = t.main.Text("status");
            if (stati.empty() || stati.back() != s) stati.push_back(s);
        });
    }
    // True if the text was shown at any point, not only last.
    bool Visto(const std::string& s) const { return std::find(stati.begin(), stati.end(), s) != stati.end(); }
};

TEST_F(ModemTest, SetUpConfiguresThePortOnceAndResetsTheModem) {
    EXPECT_TRUE(SettaggioModem(p));
    EXPECT_EQ(comandi, (std::vector<std::string>{"ATH0", "AT&FE0V1&D2X1"}));
    EXPECT_EQ(t.serial.Settings, "57600,N,8,1");
    EXPECT_EQ(t.serial.Handshaking, 2);
    EXPECT_EQ(t.serial.InBufferSize, 10240);
    EXPECT_EQ(t.serial.OutBufferSize, 2048);
    EXPECT_TRUE(t.serial.DTREnable && t.serial.RTSEnable);
    // A marker value: if the second set-up configured the port again, it would be overwritten.
    t.serial.Settings = "changed";
    EXPECT_TRUE(SettaggioModem(p));  // open already: closed and opened again, not configured again
    EXPECT_EQ(t.serial.Settings, "changed");
    EXPECT_EQ(t.serial.opens, 2);
}

TEST_F(ModemTest, ModemThatTakesNoSetUpStringGivesUpAfterSixTries) {
    // The reset passes but the set-up string is refused every time.
    risposta = [](const std::string& c) { return c == "ATH0" ? "OK" : "ERROR"; };
    EXPECT_FALSE(SettaggioModem(p));
    EXPECT_EQ(std::count(comandi.begin(), comandi.end(), "AT&FE0V1&D2X1"), 6);
    ASSERT_EQ(t.msgbox.calls.size(), 1u);
    EXPECT_EQ(t.msgbox.calls[0].prompt, "Il Modem Non Risponde !!!");
    EXPECT_EQ(t.end.calls, 1);
}

// Each set-up step, the reset and the set-up string, is tried six times before the modem counts as
// silent; an abort stops the tries without the message and without ending the program.
TEST_F(ModemTest, EachSetUpStepGivesUpAfterSixTriesOrAtTheAbort) {
    // `comandi` is the exact command sequence expected; `messaggio` says whether the "silent
    // modem" box and the program end must both happen.
    struct Caso {
        const char* nome;
        const char* muto;  // the command the modem does not take
        bool abortisce;
        std::vector<std::string> comandi;
        bool messaggio;
    } casi[] = {
        {"silent at the reset", "ATH0", false, std::vector<std::string>(6, "ATH0"), true},
        {"silent at the set-up string", "AT&FE0V1&D2X1", false,
         {"ATH0", "AT&FE0V1&D2X1", "AT&FE0V1&D2X1", "AT&FE0V1&D2X1", "AT&FE0V1&D2X1", "AT&FE0V1&D2X1",
          "AT&FE0V1&D2X1"},
         true},
        {"aborted at the reset", "ATH0", true, {"ATH0"}, false},
        {"aborted at the set-up string", "AT&FE0V1&D2X1", true, {"ATH0", "AT&FE0V1&D2X1"}, false},
    };
    // The fixture is shared across the cases, so the log, message calls, end count and both
    // session flags are reset each time.
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        comandi.clear();
        t.msgbox.calls.clear();
        t.end.calls = 0;
        p.sessione.bProceduraAbortita = false;
        p.sessione.bProgrammaTerminato = false;
        // The abort flag is raised on the first refusal of the silent command, so the aborted
        // cases show that command only once.
        risposta = [&](const std::string& comando) -> std::string {
            if (comando != c.muto) return "OK";
            if (c.abortisce) p.sessione.bProceduraAbortita = true;
            return "ERROR";
        };
        EXPECT_FALSE(SettaggioModem(p));
        EXPECT_EQ(comandi, c.comandi);
        EXPECT_EQ(t.msgbox.calls.size(), c.messaggio ? 1u : 0u);
        EXPECT_EQ(t.end.calls, c.messaggio ? 1 : 0);
    }
}

TEST_F(ModemTest, PortThatCannotOpenEndsTheProgramWithTheError) {
    t.serial.failOpen = true;
    EXPECT_FALSE(SettaggioModem(p));
    ASSERT_EQ(t.msgbox.calls.size(), 1u);
    EXPECT_EQ(t.msgbox.calls[0].title, "Errore Procedura");
    EXPECT_NE(t.msgbox.calls[0].prompt.find("Numero di porta non valido"), std::string::npos);
    EXPECT_TRUE(t.main.shown);
    EXPECT_EQ(t.end.calls, 1);
    EXPECT_NE(FunctionLog().find("SettaggioModem :Numero di porta non valido"), std::string::npos);
}

// Attempt 4 with three numbers comes back to the first one, 0212345, and attempt 5 takes the
// second, 222. The speed is the number in "CONNECT 31200/ARQ" without the "/ARQ" part.
TEST_F(ModemTest, DiallingByAttemptAndTheStatusText) {
    risposta = [](const std::string& c) { return c.rfind("ATD", 0) == 0 ? "CONNECT 31200/ARQ" : "OK"; };
    t.serial.open = true;
    p.sessione.nTentativo = 4;
    EXPECT_TRUE(EseguiChiamata(p));
    EXPECT_EQ(comandi.back(), "ATDT0212345");
    EXPECT_EQ(t.serial.sent.substr(t.serial.sent.size() - 12), "ATDT0212345\r");  // CR only
    EXPECT_EQ(p.sessione.nPassoSessione, kPassoConnesso);
    EXPECT_EQ(p.impostazioni.sSpeedComm, "31200");
    EXPECT_TRUE(Visto("Tentativo di Connessione n. 4 al n. 0212345"));

    // With dialling of the number turned off, the status names the wholesaler from sConnect
    // instead of the number. Interface type 4 makes the next step a mail session rather than plain
    // connected.
    p.opzioni.bComponiNumero = false;
    p.sessione.nTentativo = 5;
    p.impostazioni.nTipoInterfaccia = 4;
    EXPECT_TRUE(EseguiChiamata(p));
    EXPECT_EQ(comandi.back(), "ATDT222");
    EXPECT_TRUE(Visto("Tentativo di Connessione n. 5 a Grossista"));
    EXPECT_EQ(p.sessione.nPassoSessione, kPassoInviaPosta);  // a mail session
    p.impostazioni.bModeIFCK = true;
    EXPECT_TRUE(EseguiChiamata(p));
    EXPECT_EQ(p.sessione.nPassoSessione, kPassoInviaIFCK);  // an IFCK exchange
}

// "Answer" in place of the first number switches to waiting for a call: auto-answer is set with
// ATS0=1, and the modem's RING and then CONNECT complete the call.
TEST_F(ModemTest, AnswerModeWaitsForTheRing) {
    p.impostazioni.aTelefono[0] = "Answer";
    risposta = [](const std::string& c) { return c == "ATS0=1" ? "RING\r\nCONNECT 9600" : "OK"; };
    t.serial.open = true;
    EXPECT_TRUE(EseguiChiamata(p));
    EXPECT_EQ(comandi.back(), "ATS0=1");
    EXPECT_TRUE(Visto("Attesa Chiamata "));
    EXPECT_TRUE(Visto("Chiamata in Arrivo "));
    EXPECT_EQ(p.sessione.nPassoSessione, kPassoConnesso);
    // In answer mode the speed keeps a leading space, unlike the dialled case.
    EXPECT_EQ(p.impostazioni.sSpeedComm, " 9600");
}

// Each of these replies leaves the call to be tried again. EseguiChiamata still returns true, and
// only the step records the failure.
TEST_F(ModemTest, BusyNoCarrierAndSilenceGiveStepThree) {
    t.serial.open = true;
    for (const char* reply : {"BUSY", "NO CARRIER", "NOCARRIER", ""}) {
        SCOPED_TRACE(reply);
        risposta = [reply](const std::string& c) { return c.rfind("ATD", 0) == 0 ? reply : "OK"; };
        // The step is set back each time because the previous case left it on the retry step.
        p.sessione.nPassoSessione = kPassoChiama;
        const auto before = t.clock.MonotonicMs();
        EXPECT_TRUE(EseguiChiamata(p));
        EXPECT_EQ(p.sessione.nPassoSessione, kPassoRitenta);
        if (std::string(reply).empty()) {
            EXPECT_GE(t.clock.MonotonicMs() - before, 45000);  // the connect limit
        }
    }
}

// With a dial-up entry named, it is dialled before any TCP connect. When it fails, internet mode
// is switched off, the program ends, and no socket is opened.
TEST_F(ModemTest, TcpAfterAFailedDialUpEntryEndsTheProgram) {
    p.impostazioni.bModoInternet = true;
    p.impostazioni.sNomeRas = "isp";
    p.impostazioni.bDispOrdine = {true, true, true};
    t.dialup.dialSucceeds = false;
    EXPECT_TRUE(EseguiChiamata(p));
    EXPECT_EQ(t.dialup.dialled, std::vector<std::string>{"isp"});
    EXPECT_FALSE(p.impostazioni.bModoInternet);
    ASSERT_EQ(t.msgbox.calls.size(), 1u);
    EXPECT_EQ(t.msgbox.calls[0].prompt, "Collegamento Impossibile");
    EXPECT_EQ(t.msgbox.calls[0].title, "Connessione con isp");
    EXPECT_EQ(t.msgbox.calls[0].owner, nullptr);  // a plain box when the answers are shown
    EXPECT_EQ(t.end.calls, 1);
    EXPECT_TRUE(t.socket.connects.empty());
}

TEST_F(ModemTest, TcpConnectClearsTheClosedFlagAndTimesOut) {
    p.impostazioni.bModoInternet = true;
    // The address has spaces on both sides; the connect below gets it trimmed, with the default
    // port 1121.
    p.impostazioni.aIndirizzoIp = {" 10.0.0.1 ", "", ""};
    p.sessione.bConnessioneChiusa = true;  // left by the previous attempt
    EXPECT_TRUE(EseguiChiamata(p));
    EXPECT_FALSE(p.sessione.bConnessioneChiusa);
    EXPECT_EQ(p.sessione.nPassoSessione, kPassoConnesso);
    EXPECT_EQ(p.impostazioni.sSpeedComm, "NET  ");
    ASSERT_EQ(t.socket.connects.size(), 1u);
    EXPECT_EQ(t.socket.connects[0], (std::pair<std::string, int>{"10.0.0.1", 1121}));

    // The socket stays in connecting; the call waits at least 3000 plus 5000 ms on the fake clock,
    // then falls back to the retry step.
    t.socket.connectResult = TcpSocket::sckConnecting;  // never connects
    const auto before = t.clock.MonotonicMs();
    EXPECT_TRUE(EseguiChiamata(p));
    EXPECT_EQ(p.sessione.nPassoSessione, kPassoRitenta);
    EXPECT_GE(t.clock.MonotonicMs() - before, 3000 + 5000);
    EXPECT_EQ(t.socket.closes, 1);  // the open socket of the first call was closed first
}

}  // namespace
}  // namespace morven
