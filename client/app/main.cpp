// MorvenClient: the pharmacy's program that calls its wholesalers.
#include "client/app/program.h"
#include "client/engine/logs.h"
#include "client/windows/embedded_browser.h"
#include "platform/core/desktop.h"

#include <QApplication>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// A display was named and tried first (a list of platforms such as "xcb;offscreen"), did not answer, and
// the run fell back to a platform that shows nothing: the line that says so, for the function log.
std::optional<std::string> NotaSchermoNonRaggiungibile(const std::string& scelta, const std::string& piattaforma) {
    if (scelta.find(';') == std::string::npos || morven::PiattaformaSenzaSchermo(scelta) ||
        !morven::PiattaformaSenzaSchermo(piattaforma))
        return std::nullopt;
    std::string schermi;
    for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(nome); v && *v)
            schermi += (schermi.empty() ? "" : ", ") + std::string(nome) + "=" + v;
    return "schermo non raggiungibile (" + (schermi.empty() ? scelta : schermi) +
           "): esecuzione con la piattaforma " + piattaforma;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cartella = morven::ApplicationFolder();
    const std::string argomenti = morven::TestoArgomenti(argc, argv);
    // Without a display only a batch run can go on; any other start ends here, with its end marker.
    if (const auto codice = morven::FineSenzaSchermo(cartella, argomenti)) return *codice;
    morven::InizioAvvioQt(cartella, argomenti);
    std::vector<std::string> note = morven::PreparaAmbienteQt(cartella, argomenti);
    const char* piattaformaScelta = std::getenv("QT_QPA_PLATFORM");
    const std::string scelta = piattaformaScelta ? piattaformaScelta : "";
    // The embedded browser's web engine draws through contexts shared from the start; a platform that shows
    // nothing never makes the browser, so it does without them (and without the graphics set-up they cost).
    if (!morven::PiattaformaSenzaSchermo(scelta)) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    morven::FineAvvioQt();
    QApplication::setApplicationName(QStringLiteral("MorvenClient"));
    const std::string piattaforma = QGuiApplication::platformName().toStdString();
    if (const auto nota = NotaSchermoNonRaggiungibile(scelta, piattaforma)) note.push_back(*nota);

    // MORVEN_CLOCK_SCALE: a faster program clock for tests of the whole program.
    const char* scala = std::getenv("MORVEN_CLOCK_SCALE");
    morven::ProgrammaMorven programma(cartella, scala ? std::atof(scala) : 0);
    for (const std::string& nota : note) morven::ScriviNotaFunzione(programma.p, nota, "main");
    // Nobody sees the windows: the embedded browser is never made, and a batch run answers for itself.
    programma.p.opzioni.bSenzaSchermo = morven::PiattaformaSenzaSchermo(piattaforma);
    if (const char* s = std::getenv("MORVEN_SCREENSHOT")) programma.fileSchermata = s;
    // A start that calls by itself while another call runs in the folder ends before its window loads.
    if (const auto codice = programma.BloccoAvvio(argomenti)) return *codice;
    // Where nobody sees the window and no picture of it is asked for, drawing it is work for nobody: its
    // controls still change as the run goes (the view reads them back), only the painting is left out.
    if (programma.p.opzioni.bSenzaSchermo && programma.fileSchermata.empty())
        programma.finestra->setUpdatesEnabled(false);
    programma.finestra->Carica(argomenti);
    if (programma.fine->terminato) return programma.fine->codice;
    if (!programma.p.opzioni.bBlkCfg) programma.finestra->show();
    return app.exec();
}
