/*
 * Builds the wholesaler menu from each slot's settings file and shows pages either in the main
 * window's browser or in an external program. Each public step runs its body inside
 * EseguiProcedura, starting from false, and the body sets true only at its end.
 * DopoErroreNavigazione reuses ImpostaMainBrowser and PaginaLocale, so the page it shows and the
 * address it returns agree.
 */
#include "client/engine/menu.h"

#include "client/engine/errors.h"
#include "client/engine/ports.h"
#include "client/engine/programma.h"
#include "client/engine/work_files.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/text.h"


namespace morven {

namespace {

// The first line of a file without its line end; empty when the file is missing or empty.
std::string PrimaRiga(const std::string& path) {
    // Stops at the first CR or LF, so CRLF and LF files give the same line; a file with no line
    // end is returned whole.
    std::string contenuto;
    if (!ReadWholeFile(path, contenuto)) return {};
    const std::size_t fine = contenuto.find_first_of("\r\n");
    return fine == std::string::npos ? contenuto : contenuto.substr(0, fine);
}

// True unless the first five characters, lower-cased, begin with "http" or "about": "HTTPS:..."
// counts as remote, and a plain path or any other scheme as local.
bool Locale(std::string_view indirizzo) {
    const std::string l = LowerAscii(Left(indirizzo, 5));
    return !(l.rfind("http", 0) == 0 || l.rfind("about", 0) == 0);
}

}  // namespace

std::string FileImpostazioniSlot(const PercorsiLavoro& percorsi, int n) {
    // Slot numbers are zero-padded to two digits: slot 3 gives "03", slot 10 gives "10".
    return percorsi.sPathApp + "/" + NomeFileImpostazioni(PadLeft(n, 2, "0"));
}

bool ImpostaElencoConnessioni(Programma& p, View& menu, bool blocca, bool bloccaImpostazioni) {
    return EseguiProcedura(p, "ImpostaElencoConnessioni", false, [&](bool& r) {
        // Slots run from 1 to kNumeroSlot; a missing file reads as an empty line, so that slot
        // shows as inactive with no caption.
        for (int n = 1; n <= kNumeroSlot; ++n) {
            const std::string riga = PrimaRiga(FileImpostazioniSlot(p.percorsi, n));
            const bool attivo = UpperAscii(riga).find("CONNECT") != std::string::npos;
            const std::string descrizione = attivo ? Mid(riga, 12) : std::string();
            menu.MostraVoceSlot(n, VoceSlot::Connessione, descrizione, attivo && !blocca);
            // The settings entry is selectable whether or not the slot is active; only
            // bloccaImpostazioni locks it.
            menu.MostraVoceSlot(n, VoceSlot::Impostazioni, descrizione, !bloccaImpostazioni);
        }
        r = true;
    });
}

std::string PaginaLocale(const PercorsiLavoro& percorsi, std::string_view sottocartella) {
    const std::string html = percorsi.sPathApp + "/HTML";
    std::string pagina = html + "/" + std::string(sottocartella) + "/index.htm";
    // An empty sub-folder skips the existence test and goes straight to the top-level index.htm.
    if (!sottocartella.empty() && FileExists(pagina)) return pagina;
    return html + "/index.htm";
}

std::string ConSchema(std::string_view indirizzo) {
    if (LowerAscii(Left(indirizzo, 4)) != "http") return "http://" + std::string(indirizzo);
    return std::string(indirizzo);
}

bool ImpostaMainBrowser(Programma& p, std::string& indirizzo, std::string_view sottocartella, bool locale) {
    return EseguiProcedura(p, "ImpostaMainBrowser", false, [&](bool& r) {
        View& form = p.FrmMorven();
        if (locale) {
            form.MostraPagina(PaginaLocale(p.percorsi, sottocartella));
        } else {
            indirizzo = ConSchema(indirizzo);
            // sUltimoUrl keeps the address without "&mini=1"; the suffix is added only to the page
            // that is shown.
            p.percorsi.sUltimoUrl = indirizzo;
            form.MostraPagina(indirizzo + "&mini=1");
        }
        r = true;
    });
}

bool MostraBrowser(Programma& p, std::string& indirizzo) {
    return EseguiProcedura(p, "MostraBrowser", false, [&](bool& r) {
        indirizzo = ConSchema(indirizzo);
        const std::string& programma = p.impostazioni.sBrowserEsterno;
        // An empty sBrowserEsterno raises kErrFileNonTrovato before any start is attempted; a
        // failed start reports the system's error text, or the program name when there is none.
        if (programma.empty()) SollevaErrore(kErrFileNonTrovato, "Nessun browser esterno");
        const ProcessResult res = StartProcess({programma, indirizzo});
        if (!res.started) SollevaErrore(kErrFileNonTrovato, res.error.empty() ? programma : res.error);
        r = true;
    });
}

std::string DopoErroreNavigazione(Programma& p, std::string_view indirizzo) {
    // The chain runs remote, then local, then blank; the blank page ends it and gives an empty
    // result.
    if (indirizzo == kPaginaVuota) return {};
    if (Locale(indirizzo)) {
        p.FrmMorven().MostraPagina(kPaginaVuota);
        return std::string(kPaginaVuota);
    }
    std::string vuoto;
    // The empty address is never read by the local branch; the returned path is computed the same
    // way ImpostaMainBrowser shows it.
    ImpostaMainBrowser(p, vuoto, p.opzioni.sGrossistaSelezionato, true);
    return PaginaLocale(p.percorsi, p.opzioni.sGrossistaSelezionato);
}

}  // namespace morven
