// WebBrowser1, the embedded browser of the main window and of the browser window: a control that makes its
// web view (and so starts the web engine, with its helper processes) only when it is first shown, and never
// where nobody can see the window. The web engine lives in a module of its own (libmorven_browser.so, beside
// the program or in ../lib), loaded at that moment: a run that never shows a page never loads it at all.
// Until the view exists the control keeps the last address it was given and hands it over when it makes it.
#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace morven {

struct Programma;

class BrowserIntegrato : public QWidget {
    Q_OBJECT
public:
    explicit BrowserIntegrato(QWidget* parent = nullptr);
    ~BrowserIntegrato() override;

    // True where nobody can see the window: the view is never made and every page is only noted.
    std::function<bool()> nessunoVede;
    // Where the control's notes go (a page not shown, a module that cannot be loaded).
    std::function<void(const std::string& riga)> annota;

    // Shows `indirizzo`: at once when the view exists, when the control is first shown otherwise.
    void setUrl(const QUrl& indirizzo);
    // The address shown (or to be shown once the view exists).
    QUrl url() const;
    // The title of the page shown; empty without a view.
    QString title() const;
    // The web view once made; nullptr before and where none is made.
    QWidget* Vista() const { return vista_; }

    // Where the web view's module is looked for: beside the program, then in ../lib.
    static QStringList ModuliCandidati();

signals:
    // The page asked for has loaded (`ok`) or failed to.
    void loadFinished(bool ok);

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool NessunoVede() const { return nessunoVede && nessunoVede(); }
    void Annota(const std::string& riga) const;
    void CreaVista();

    QWidget* vista_ = nullptr;
    QUrl url_;
    bool moduloMancante_ = false;  // the module could not be loaded: tried once, noted once
};

// True for a Qt platform that shows nobody anything (offscreen, minimal). A list of platforms
// (QT_QPA_PLATFORM "xcb;offscreen") counts by its first entry, the one tried first.
bool PiattaformaSenzaSchermo(std::string_view piattaforma);

// Wires a browser of the program's windows: nobody sees it while the program runs without a screen
// (opzioni.bSenzaSchermo), and its notes go to the function log as start-up notes, which are no reason of
// the run's outcome.
void CollegaBrowser(BrowserIntegrato& browser, Programma& p);

}  // namespace morven
