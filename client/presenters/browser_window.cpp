/*
 * Sizes the browser window from the screen and the frame, handles its closing, and chooses the
 * page the program's own browser shows.
 */
#include "client/presenters/browser_window.h"

#include "client/engine/programma.h"
#include "client/engine/menu.h"

namespace morven {

// At 96 dpi this gives 15 twips per pixel; a zero or negative dpi falls back to that same 15.
double TwipsPerPixel(double dpi) { return dpi > 0 ? 1440.0 / dpi : 15.0; }

MisuraBrowser MisuraInizialeBrowser(float larghezzaSchermo, float altezzaSchermo) {
    // Three quarters of the screen each way: 1920 by 1080 gives 1440 by 810.
    return {larghezzaSchermo / 100.0f * 75.0f, altezzaSchermo / 100.0f * 75.0f};
}

LayoutBrowser RidimensionaBrowser(int larghezzaFinestra, int altezzaFinestra) {
    LayoutBrowser l;
    // A 900-high window leaves a 500-high browser; below 400 high (or 100 wide) the field keeps
    // LayoutBrowser's default.
    if (altezzaFinestra - 400 >= 0) l.altezzaBrowser = altezzaFinestra - 400;
    if (larghezzaFinestra - 100 >= 0) l.larghezza = larghezzaFinestra - 100;
    return l;
}

void ChiusuraBrowser(Programma& p) {
    // Closed while the session is at kPassoFinestraNascosta, the display setting stays as it was.
    if (p.sessione.nPassoSessione != kPassoFinestraNascosta) p.impostazioni.bDispBrowser = false;
}

std::string PaginaBrowserInterno(const Programma& p) {
    const std::string& url = p.percorsi.sUltimoUrl;
    // The navigate button gives an empty address its scheme: that alone is no page.
    if (!url.empty() && ConSchema(url) != ConSchema("")) return url;
    const std::string& slot = p.opzioni.sGrossistaSelezionato;
    // With no slot chosen the local page is the one for "NONE".
    return PaginaLocale(p.percorsi, slot.empty() ? std::string_view("NONE") : std::string_view(slot));
}

}  // namespace morven
