/*
 * Checks the error boundary EseguiProcedura. It runs a body, catches anything raised with
 * SollevaErrore or any other exception, writes one "time - name :description" line to
 * MorvenClient.log under sPathApp, and returns the result as the body left it or the given
 * fallback. Istruzione wraps single statements inside a body: one stage skips a failing statement,
 * the other ends the whole procedure. A Risultato result also carries its failure's reason back.
 * Separate Programma objects share no state and start from fixed defaults.
 */
#include "client/engine/errors.h"
#include "client/engine/programma.h"

#include "tests/client/engine/engine_test_support.h"

#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

namespace morven {
namespace {

class Errors : public ::testing::Test, public testing::EngineFixture {};

TEST_F(Errors, BoundaryLogsNameColonDescriptionAndReturnsResultAsItStands) {
    int reached = 0;
    // The body gets the result by reference, so whatever it has set when the error is raised is
    // what the procedure returns.
    const int r = EseguiProcedura(p, "Conta", 0, [&](int& result) {
        result = 7;
        ++reached;
        SollevaErrore(kErrFileNonTrovato);
        result = 9;  // never reached
    });
    EXPECT_EQ(r, 7);
    EXPECT_EQ(reached, 1);
    // One line per error: the fixture clock's time stamp, the procedure name, " :" and the
    // description for the error number.
    EXPECT_EQ(FunctionLog(), "10/12/2026 10:00:00 - Conta :Impossibile trovare il file\r\n");
}

// An exception that is not an ErroreMorven becomes kErrChiamataNonValida with the exception's text
// as its description. The fallback is returned because the body never produced a value.
TEST_F(Errors, AnyExceptionIsCaughtAndTheFallbackReturned) {
    ErroreMorven seen(0, "");
    const std::string r = EseguiProcedura(
        p, "Leggi", std::string("fallback"), [&]() -> std::string { throw std::runtime_error("porta chiusa"); },
        [&](const ErroreMorven& e) { seen = e; });
    EXPECT_EQ(r, "fallback");
    EXPECT_EQ(seen.nNumero, kErrChiamataNonValida);
    EXPECT_EQ(seen.sDescrizione, "porta chiusa");
    EXPECT_EQ(FunctionLog(), "10/12/2026 10:00:00 - Leggi :porta chiusa\r\n");

    // A body that returns its result.
    EXPECT_EQ(EseguiProcedura(p, "Somma", 0, [] { return 5; }), 5);
}

// done ends at 2 because the statement that raises on i == 1 is skipped before its increment. The
// loop goes on, and both errors are logged.
TEST_F(Errors, StagesSkipFailingStatementsOnlyInsideScans) {
    int done = 0;
    const bool r = EseguiProcedura(p, "Scansione", false, [&](bool& ok) {
        for (int i = 0; i < 3; ++i) {
            Istruzione(p, "Scansione", kStadioSalta, [&] {
                if (i == 1) SollevaErrore(kErrAccessoPercorso);
                ++done;
            });
        }
        Istruzione(p, "Scansione", kStadioTermina, [&] { SollevaErrore(kErrOverflow); });
        ok = true;  // not reached: stage 0 ends the procedure
    });
    EXPECT_FALSE(r);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(FunctionLog(),
              "10/12/2026 10:00:00 - Scansione :Errore di accesso al percorso o al file\r\n"
              "10/12/2026 10:00:00 - Scansione :Overflow\r\n");
}

// A procedure that returns a Risultato hands its failure's reason back with it: the description it logged,
// or the failure the body had already set with its own reason, which a later error does not replace.
TEST_F(Errors, AResultCarriesTheReasonOfItsFailure) {
    struct Caso {
        const char* nome;
        void (*corpo)(Risultato&);
        bool ok;
        const char* motivo;
        const char* log;
    };
    // A reason the body set with Fallito outlives a later raised error, while the log still
    // records that error.
    const Caso casi[] = {
        {"done", [](Risultato& r) { r = Risultato::Riuscito(); }, true, "", ""},
        {"raised", [](Risultato&) { SollevaErrore(kErrFileNonTrovato); }, false, "Impossibile trovare il file",
         "Impossibile trovare il file"},
        {"raised after it was done", [](Risultato& r) { r = Risultato::Riuscito(); SollevaErrore(kErrOverflow); },
         false, "Overflow", "Overflow"},
        {"failed, then raised", [](Risultato& r) { r = Risultato::Fallito("archivio danneggiato"); SollevaErrore(kErrOverflow); },
         false, "archivio danneggiato", "Overflow"},
        {"failed without raising", [](Risultato& r) { r = Risultato::Fallito("vuoto"); }, false, "vuoto", ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        // The log is removed before each case so FunctionLog reads that case's line alone.
        std::remove((dir / "MorvenClient.log").c_str());
        const Risultato r = EseguiProcedura(p, "Prova", Risultato{}, c.corpo);
        EXPECT_EQ(static_cast<bool>(r), c.ok);
        EXPECT_EQ(r.motivo, c.motivo);
        EXPECT_EQ(FunctionLog(), *c.log ? "10/12/2026 10:00:00 - Prova :" + std::string(c.log) + "\r\n" : "");
    }
}

// Two programs on separate directories share no session or settings state.
TEST(Programs, AreIndependentAndAMissingPortIsAnError) {
    testing::TempDir a, b;
    TestProgram one(a.path()), two(b.path());
    one.p.sessione.nPassoSessione = kPassoInviaOrdine;
    one.p.impostazioni.sConnect = "Uno";
    EXPECT_EQ(two.p.sessione.nPassoSessione, kPassoNessuno);
    EXPECT_EQ(two.p.impostazioni.sConnect, "");

    // A bare Programma has no form object, so FrmMorven() fails. The boundary catches it, logs the
    // object-variable error and returns the false fallback.
    Programma bare;
    bare.percorsi.sPathApp = a.path();
    bare.oggetti.oClock = &one.clock;  // the function log needs a clock
    EXPECT_FALSE(EseguiProcedura(bare, "Mostra", false, [&](bool& ok) {
        bare.FrmMorven().Show();
        ok = true;
    }));
    std::string log;
    ReadWholeFile(a / "MorvenClient.log", log);
    EXPECT_EQ(log, "10/12/2026 10:00:00 - Mostra :Variabile oggetto o variabile del blocco With non impostata\r\n");
}

// aRecordOrdine starts with 501 slots.
TEST(State, DefaultsAreTheProgramsStartValues) {
    Programma p;
    EXPECT_EQ(p.impostazioni.sSpeedComm, "57600");
    EXPECT_EQ(p.impostazioni.nPorta, 1121);
    EXPECT_TRUE(p.impostazioni.bModeIFCK);
    EXPECT_TRUE(p.impostazioni.bAutoIncPorta);
    EXPECT_EQ(p.impostazioni.nTimeMaxOrd, 600);
    EXPECT_EQ(p.impostazioni.nTimeMaxRxP, 1800);
    EXPECT_EQ(p.opzioni.sSorgenteIFCK, "MORVEN");
    EXPECT_TRUE(p.opzioni.bComponiNumero);
    EXPECT_EQ(p.sessione.aRecordOrdine.size(), 501u);
    EXPECT_EQ(p.sessione.nTimeOutRecord, 30);
}

}  // namespace
}  // namespace morven
