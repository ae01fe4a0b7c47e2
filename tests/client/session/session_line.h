// The line of a whole session: the fake wholesaler over TCP (behind a relay on a port the settings can
// hold) or the modem emulator, playing one script, and the slot's line settings that reach it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/client/session/session_harness.h"

namespace morven::testing {

struct LineaSessione {
    explicit LineaSessione(bool suModem) : modem(suModem) {}
    bool modem;
    std::unique_ptr<peers::FakeWholesaler> w;
    std::unique_ptr<LowPortRelay> relay;
    std::unique_ptr<peers::ModemEmulator> emulatore;

    // Starts the peer with `script`, and sets the slot's line in `righe`. Over the modem the script holds
    // before each answer until the client drained its line at the start of the step in `rilasci`.
    void Avvia(SessionHarness& h, const peers::Script& script, std::vector<std::string>& righe,
               const std::vector<int>& rilasci) {
        if (modem) {
            emulatore =
                std::make_unique<peers::ModemEmulator>(std::vector<peers::ModemCall>{{"CONNECT 31200", script}});
            h.UsaModem(emulatore->DevicePath());
            for (int passo : rilasci) h.DopoSvuotamento(passo, [this] { emulatore->Release(); });
            for (const auto& r : {Riga("Mode", "NORMALE"), Riga("Phone 1", "0212345"), Riga("CommPort", "1")})
                righe.push_back(r);
        } else {
            w = std::make_unique<peers::FakeWholesaler>(std::vector<peers::Script>{script});
            relay = std::make_unique<LowPortRelay>(w->Port());
            h.UsaTcp();
            for (const auto& r : {Riga("Mode", "INTERNET"), Riga("Ip1", "127.0.0.1"),
                                  Riga("Porta", std::to_string(relay->Port())), Riga("AutoIncPor", "NO")})
                righe.push_back(r);
        }
        h.Impostazioni(righe);
    }
    // Once the session ended: what the wholesaler received, and no fault of the dialogue.
    std::vector<std::string> Fine(SessionHarness& h) {
        if (modem) {
            EXPECT_TRUE(emulatore->WaitCalls(1)) << h.LogSessione();
            EXPECT_TRUE(emulatore->Errors().empty())
                << ::testing::PrintToString(emulatore->Errors()) << h.LogSessione();
            EXPECT_EQ(emulatore->CallsPlayed(), 1);
            return emulatore->Lines();
        }
        w->Stop();
        EXPECT_TRUE(w->Errors().empty()) << ::testing::PrintToString(w->Errors()) << h.LogSessione();
        EXPECT_EQ(w->Connections(), 1);
        return w->Lines();
    }
};

}  // namespace morven::testing
