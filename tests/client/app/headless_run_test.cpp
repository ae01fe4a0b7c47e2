// A batch run that nobody sees (no display, the offscreen platform, or a display that does not answer) never
// makes the embedded browser: no process of the web engine starts, each page it would have shown is noted in
// the function log, and the run leaves the same files as one on a display, where the browser shows its start
// page. The web engine's helper program is replaced (QTWEBENGINEPROCESS_PATH) by a script that notes every
// start in a file and then runs the real one.
#include "tools/simulator/simulator.h"

#include "bench/wholesaler_settings.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "tests/client/app/run_client.h"
#include "tests/platform/core/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morven {
namespace {

namespace fs = std::filesystem;
using morven::testing::FineProgramma;

const std::vector<std::string> kOrdine = {"0127451680002", "0047631140010", "0234510940001"};
constexpr const char* kPaginaSaltata = "[FUNZIONE : main]nessuno schermo: pagina non mostrata in WebBrowser1 (";

// The web engine's helper program as Qt names it, found the way Qt's own tools find it.
std::string ProcessoWebEngine() {
    ProcessOptions o;
    o.wait = true;
    o.timeoutMs = 20000;
    o.captureOutput = true;
    const ProcessResult r = StartProcess({"qtpaths6", "--query", "QT_INSTALL_LIBEXECS"}, o);
    std::string dir = r.output.substr(0, r.output.find_first_of("\r\n"));
    return r.exited && r.exitCode == 0 && !dir.empty() ? dir + "/QtWebEngineProcess" : "";
}

// What a run left that the web engine must not change: every file's name (a session log's without its
// date and time), the answer files (the messages without their time of arrival), the outcome line and the
// end marker without their times, and winstat.dat without its two time lines.
std::map<std::string, std::string> Lasciato(const std::string& app) {
    std::map<std::string, std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(app)) {
        if (!e.is_regular_file()) continue;
        std::string nome = fs::relative(e.path(), app).string();
        if (nome.rfind("log/", 0) == 0) nome = "log/<giorno>/" + e.path().filename().string().substr(0, 9);
        r[nome];
    }
    for (const char* f : {"ordseq.rst", "ordseq.man", "ordseq.ma1", "msgrx.txt", "ordseq.txt"})
        ReadWholeFile(app + "/" + f, r[f]);
    std::string& messaggi = r["msgrx.txt"];
    if (const auto ora = messaggi.find("Time:"); ora != std::string::npos) messaggi.erase(ora + 5, 8);
    std::string testo;
    ReadWholeFile(app + "/winstat.dat", testo);
    std::size_t fine = 0;
    for (int riga = 0; riga < 4 && fine != std::string::npos; ++riga) fine = testo.find('\n', fine + 1);
    r["winstat.dat"] = testo.substr(0, fine);
    ReadWholeFile(app + "/MorvenClient.log", testo);
    const auto esito = testo.find(" - Esito :");
    r["MorvenClient.log"] = esito == std::string::npos ? "" : testo.substr(esito, testo.find('\r', esito) - esito);
    ReadWholeFile(app + "/MorvenClient.end", testo);
    r["MorvenClient.end"] = testo.substr(0, testo.find(" il "));
    return r;
}

struct Corsa {
    FineProgramma fine{};
    simulator::EsitoSessione esito;
    std::string log;
    std::string avviiWebEngine;  // one line per start of the web engine's helper program
    std::map<std::string, std::string> lasciato;
};

class HeadlessRun : public ::testing::Test {
protected:
    void SetUp() override {
        processoReale_ = ProcessoWebEngine();
        if (processoReale_.empty() || !FileExists(processoReale_)) GTEST_SKIP() << "no QtWebEngineProcess";
    }

    // One batch run of a three-line order against the simulator with `ambiente` on top of a caller's
    // environment that names no display.
    Corsa Esegui(const std::vector<std::string>& ambiente) {
        morven::testing::TempDir app;
        simulator::Simulatore s;
        ReplaceFileAtomically(app / "MvnConn01.par", bench::WholesalerSettings(s.Porta(), 60, 5));
        std::string txt = "0000000000000\r\n";
        for (const auto& r : kOrdine) txt += r + "\r\n";
        ReplaceFileAtomically(app / "ordseq.txt", txt);
        fs::create_directories(app / "HTML");
        ReplaceFileAtomically(app / "HTML/index.htm", "<html><body>Morven</body></html>");
        // The recorder lies outside the run's folder, so the folders compare alike.
        const std::string avvii = registro_.path() + "/avvii-" + std::to_string(++corse_) + ".txt";
        const std::string script = registro_.path() + "/webengine-" + std::to_string(corse_) + ".sh";
        ReplaceFileAtomically(script, "#!/bin/sh\necho \"$*\" >> '" + avvii + "'\nexec '" + processoReale_ + "' \"$@\"\n");
        ::chmod(script.c_str(), 0755);

        Corsa c;
        std::thread server([&] { c.esito = s.ServiUna(60000); });
        std::vector<std::string> env = {"QTWEBENGINEPROCESS_PATH=" + script, "QTWEBENGINE_DISABLE_SANDBOX=1"};
        env.insert(env.end(), ambiente.begin(), ambiente.end());
        const std::string errori = registro_.path() + "/stderr-" + std::to_string(corse_) + ".txt";
        const int pid = morven::testing::AvviaSenzaSchermo(app.path(), {"/BLKRUN:01"}, 20, errori, env);
        c.fine = pid ? morven::testing::AttendiProgramma(pid, 120000) : FineProgramma{};
        s.Ferma();
        server.join();
        ReadWholeFile(app / "MorvenClient.log", c.log);
        ReadWholeFile(avvii, c.avviiWebEngine);
        c.lasciato = Lasciato(app.path());
        return c;
    }

    // A display number that nothing serves (no socket, no lock file).
    static int SchermoLibero(int da) {
        for (int n = da; n < da + 200; ++n)
            if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                return n;
        return -1;
    }

    std::string processoReale_;
    morven::testing::TempDir registro_;
    int corse_ = 0;
};

// Where nobody can see the window, whichever way that comes about: the call is made, the answer kept, the
// start page only noted, and no web engine process started.
TEST_F(HeadlessRun, BatchRunNobodySeesStartsNoWebEngine) {
    const int stantio = SchermoLibero(180);
    ASSERT_GT(stantio, 0);
    const struct {
        const char* nome;
        std::vector<std::string> ambiente;
        std::string nota;  // the start-up's note on the platform, in the function log
    } casi[] = {
        {"no display", {}, "[FUNZIONE : main]nessuno schermo: esecuzione batch con la piattaforma offscreen"},
        {"offscreen platform", {"QT_QPA_PLATFORM=offscreen"}, ""},
        {"display that does not answer",
         {"DISPLAY=:" + std::to_string(stantio)},
         "[FUNZIONE : main]schermo non raggiungibile (DISPLAY=:" + std::to_string(stantio) +
             "): esecuzione con la piattaforma offscreen"},
    };
    std::map<std::string, std::string> primo;
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        const Corsa c = Esegui(caso.ambiente);
        EXPECT_TRUE(c.fine.finito);
        EXPECT_EQ(c.fine.codice, 0) << c.log;
        EXPECT_EQ(c.avviiWebEngine, "");
        EXPECT_TRUE(c.esito.completa) << c.esito.errore << "\n" << c.log;
        EXPECT_EQ(c.esito.righeOrdine, kOrdine);
        EXPECT_TRUE(c.lasciato.count("MorvenClient.end")) << c.log;
        EXPECT_NE(c.lasciato.at("ordseq.ma1"), "") << c.log;
        // The start page, given again as the call begins (the slot has no page of its own): noted once, never
        // shown.
        const auto prima = c.log.find(kPaginaSaltata);
        ASSERT_NE(prima, std::string::npos) << c.log;
        EXPECT_EQ(c.log.find(kPaginaSaltata, prima + 1), std::string::npos) << c.log;
        EXPECT_NE(c.log.find("HTML/index.htm)", prima), std::string::npos) << c.log;
        if (!caso.nota.empty()) {
            EXPECT_NE(c.log.find(caso.nota), std::string::npos) << c.log;
        }
        // A note on the environment is no reason of the outcome.
        EXPECT_NE(c.lasciato.at("MorvenClient.log"), "") << c.log;
        EXPECT_EQ(c.lasciato.at("MorvenClient.log").find("pagina non mostrata"), std::string::npos);
        if (primo.empty()) {
            primo = c.lasciato;
        } else {
            EXPECT_EQ(c.lasciato, primo);
        }
    }
}

// On a display the browser is made and shows the start page, so the web engine starts; the run leaves the
// same files and outcome as a run nobody sees.
TEST_F(HeadlessRun, BatchRunOnADisplayLeavesWhatAHeadlessRunLeaves) {
    const int numero = SchermoLibero(120);
    ASSERT_GT(numero, 0);
    const std::string schermo = ":" + std::to_string(numero);
    ProcessOptions o;
    const ProcessResult x = StartProcess({"Xvfb", schermo, "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, o);
    if (!x.started) GTEST_SKIP() << "no Xvfb: " << x.error;
    const std::string presa = "/tmp/.X11-unix/X" + std::to_string(numero);
    bool pronto = false;
    for (int i = 0; i < 200 && !(pronto = fs::exists(presa)) && ProcessRunning(x.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server's start, not a protocol pause
    if (!pronto) {
        ::kill(x.pid, SIGKILL);
        WaitProcess(x.pid, 10000);
        GTEST_SKIP() << "Xvfb did not start on " << schermo;
    }
    const Corsa visto = Esegui({"DISPLAY=" + schermo});
    ::kill(x.pid, SIGTERM);
    WaitProcess(x.pid, 10000);
    const Corsa nascosto = Esegui({});

    EXPECT_TRUE(visto.fine.finito);
    EXPECT_NE(visto.avviiWebEngine, "") << visto.log;  // the recorder sees the web engine when it starts
    EXPECT_EQ(visto.log.find(kPaginaSaltata), std::string::npos) << visto.log;
    EXPECT_TRUE(visto.esito.completa) << visto.esito.errore << "\n" << visto.log;
    EXPECT_EQ(nascosto.avviiWebEngine, "");
    EXPECT_TRUE(nascosto.esito.completa) << nascosto.esito.errore << "\n" << nascosto.log;
    EXPECT_EQ(visto.esito.righeOrdine, nascosto.esito.righeOrdine);
    EXPECT_EQ(visto.lasciato, nascosto.lasciato);
}

}  // namespace
}  // namespace morven
