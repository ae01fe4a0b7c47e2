// The embedded browser WebBrowser1 makes its web view when it is first shown, with the last page it was
// given, and never where nobody can see the window: there each page is only noted in the function log, as a
// note that is no reason of the run's outcome.
#include "tests/client/windows/qt_test_support.h"

#include "client/engine/menu.h"
#include "client/windows/embedded_browser.h"
#include "client/windows/frm_browser.h"

#include <QCoreApplication>
#include <QUrl>

namespace morven::testing {
namespace {

using EmbeddedBrowser = WindowFixture;

TEST_F(EmbeddedBrowser, MadeWhenFirstShownAndNeverWhereNobodySees) {
    Scrivi("HTML/index.htm", "<html><body>locale</body></html>");
    const QUrl locale = QUrl::fromLocalFile(QString::fromStdString(dir / "HTML/index.htm"));
    const std::string nota = "nessuno schermo: pagina non mostrata in WebBrowser1 (" + (dir / "HTML/index.htm") + ")";
    for (const bool nessunoVede : {false, true}) {
        SCOPED_TRACE(nessunoVede ? "nobody sees" : "on a screen");
        p.opzioni.bSenzaSchermo = nessunoVede;
        std::filesystem::remove(dir / (p.percorsi.sNomeProgramma + ".log"));
        p.sessione.aMotiviEsito.clear();
        w = std::make_unique<FrmMorven>(p, c);
        p.oggetti.oFrmMorven = &w->Vista();
        auto* web = w->findChild<BrowserIntegrato*>(QStringLiteral("WebBrowser1"));
        ASSERT_NE(web, nullptr);

        // The start page comes before the window is shown: it waits for the view. Given twice (the window's
        // load and the call's start both set it), it is noted once.
        std::string vuoto;
        ImpostaMainBrowser(p, vuoto, "NONE", true);
        ImpostaMainBrowser(p, vuoto, "NONE", true);
        EXPECT_EQ(web->Vista(), nullptr);
        EXPECT_EQ(web->url(), locale);

        w->show();
        QCoreApplication::processEvents();
        std::string log;
        ReadWholeFile(dir / (p.percorsi.sNomeProgramma + ".log"), log);
        if (nessunoVede) {
            EXPECT_EQ(web->Vista(), nullptr);
            const auto prima = log.find("[FUNZIONE : main]" + nota);
            EXPECT_NE(prima, std::string::npos) << log;
            EXPECT_EQ(log.find(nota, prima + nota.size()), std::string::npos) << log;
            EXPECT_TRUE(p.sessione.aMotiviEsito.empty());
        } else {
            ASSERT_NE(web->Vista(), nullptr);
            EXPECT_EQ(web->Vista()->property("url").toUrl(), locale);  // the page given before it existed
            EXPECT_EQ(log.find(nota), std::string::npos) << log;
        }
        w.reset();
        p.oggetti.oFrmMorven = &t.main;
    }

    // The browser window nobody sees shows its page nowhere either.
    FrmBrowser b(p);
    b.MostraPagina(dir / "HTML/index.htm");
    QCoreApplication::processEvents();
    EXPECT_EQ(b.findChild<BrowserIntegrato*>(QStringLiteral("WebBrowser1"))->Vista(), nullptr);
    b.hide();
}

}  // namespace
}  // namespace morven::testing
