// The web view of the embedded browser, in a module of its own so that the program loads the web engine
// only when a page is to be shown (client/windows/embedded_browser.h).
#include <QWebEngineView>

extern "C" __attribute__((visibility("default"))) QWidget* morven_crea_vista_web(QWidget* genitore) {
    return new QWebEngineView(genitore);
}
