/*
 * Wraps a web view that is made only on demand, from a shared module's one entry function, inside
 * a stacked layout. setUrl keeps the address in url_ and forwards it once the view exists; the
 * view is made by showEvent, or by setUrl while the widget is visible, and never when NessunoVede
 * holds or an earlier load failed. CollegaBrowser ties the screen test and the log to the
 * program's state.
 */
#include "client/windows/embedded_browser.h"

#include "client/engine/logs.h"
#include "client/engine/programma.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStackedLayout>

namespace morven {

namespace {

constexpr const char* kModulo = "libmorven_browser.so";
// The module's one entry: makes a web view (a QWebEngineView) as a child of the given widget.
constexpr const char* kFunzioneVista = "morven_crea_vista_web";
using CreaVistaWeb = QWidget* (*)(QWidget* genitore);

std::string Indirizzo(const QUrl& u) { return (u.isLocalFile() ? u.toLocalFile() : u.toString()).toStdString(); }

}  // namespace

BrowserIntegrato::BrowserIntegrato(QWidget* parent) : QWidget(parent) {
    auto* strato = new QStackedLayout(this);
    strato->setContentsMargins(0, 0, 0, 0);
    // Tab reaches the page: the focus goes on to the web view once it is made.
    setFocusPolicy(Qt::StrongFocus);
}

BrowserIntegrato::~BrowserIntegrato() = default;

// Order matters: CreaVista takes the first path whose module resolves the entry, the executable's
// folder before ../lib.
QStringList BrowserIntegrato::ModuliCandidati() {
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir + QLatin1Char('/') + QLatin1String(kModulo), dir + QStringLiteral("/../lib/") + QLatin1String(kModulo)};
}

void BrowserIntegrato::Annota(const std::string& riga) const {
    if (annota) annota(riga);
}

void BrowserIntegrato::setUrl(const QUrl& indirizzo) {
    // Compared before url_ is overwritten, so repeating one address with no screen logs it only
    // once.
    const bool stessaPagina = indirizzo == url_;
    url_ = indirizzo;
    if (vista_) {
        vista_->setProperty("url", indirizzo);
        return;
    }
    if (NessunoVede()) {
        if (stessaPagina) return;  // noted when it was first given
        Annota("nessuno schermo: pagina non mostrata in " + objectName().toStdString() + " (" + Indirizzo(indirizzo) +
               ")");
        return;
    }
    if (isVisible()) CreaVista();
}

QUrl BrowserIntegrato::url() const { return vista_ ? vista_->property("url").toUrl() : url_; }

QString BrowserIntegrato::title() const { return vista_ ? vista_->property("title").toString() : QString(); }

void BrowserIntegrato::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!vista_ && !NessunoVede()) CreaVista();
}

void BrowserIntegrato::CreaVista() {
    // After one failed load, later shows and setUrl calls return here without trying the paths
    // again.
    if (vista_ || moduloMancante_) return;
    CreaVistaWeb crea = nullptr;
    QString errori;
    for (const QString& percorso : ModuliCandidati()) {
        QLibrary modulo(percorso);  // stays loaded for the rest of the process
        crea = reinterpret_cast<CreaVistaWeb>(modulo.resolve(kFunzioneVista));
        if (crea) break;
        // Each candidate's failure is joined with "; ", so the one log line names why every path
        // failed.
        errori += (errori.isEmpty() ? QString() : QStringLiteral("; ")) + modulo.errorString();
    }
    if (!crea) {
        moduloMancante_ = true;
        Annota("browser integrato non disponibile: " + errori.toStdString());
        return;
    }
    vista_ = crea(this);
    layout()->addWidget(vista_);
    // Read before the proxy is set, so focus the wrapper already held moves into the new view.
    const bool fuoco = hasFocus();
    setFocusProxy(vista_);
    if (fuoco) vista_->setFocus();
    connect(vista_, SIGNAL(loadFinished(bool)), this, SIGNAL(loadFinished(bool)));
    // An address given before the view existed is handed over now.
    if (!url_.isEmpty()) vista_->setProperty("url", url_);
}

// Only the name before the first ";" or ":" counts: "offscreen:size=800x600" gives "offscreen", so
// true.
bool PiattaformaSenzaSchermo(std::string_view piattaforma) {
    const std::string_view nome = piattaforma.substr(0, piattaforma.find_first_of(";:"));
    return nome == "offscreen" || nome == "minimal";
}

void CollegaBrowser(BrowserIntegrato& browser, Programma& p) {
    // Both lambdas hold p by reference, so the Programma must outlive the browser.
    browser.nessunoVede = [&p] { return p.opzioni.bSenzaSchermo; };
    browser.annota = [&p](const std::string& riga) { ScriviNotaFunzione(p, riga, "main"); };
}

}  // namespace morven
