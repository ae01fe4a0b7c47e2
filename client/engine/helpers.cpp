#include "client/engine/helpers.h"

#include "client/engine/errors.h"
#include "client/engine/logs.h"
#include "client/engine/programma.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace morven {
std::string FlagToSN(int flag) { return flag == -1 ? "S" : "N"; }
std::string FlagToYesNo(int flag) { return flag == -1 ? "YES" : "NO"; }
int FlagToBit(int flag) { return flag == -1 ? 1 : 0; }

std::string FormattaTempo(std::int32_t secondi) {
    const std::int32_t minuti = secondi / 60;
    const std::int32_t resto = secondi % 60;
    return PadLeft(minuti, 2, " ") + ":" + PadLeft(resto, 2, "0");
}

std::string StripAtNull(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

std::string AddSlash(std::string_view path, std::string_view separatore) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return {};
    return std::string(separatore);
}

std::string TogliPathFile(std::string_view path) {
    const auto pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

bool CreaDir(Programma& p, std::string& path) {
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    return EseguiProcedura(p, "CreaDir", false, [&](bool& ok) {
        // A backslash separates folders as a slash does: paths from the settings may be written either way.
        std::string fallito;
        if (!MakeFolders(ReplaceAll(path, "\\", "/"), 0755, &fallito)) {
            SollevaErrore(errno == ENOENT ? kErrPercorsoNonTrovato : kErrAccessoPercorso, {}, fallito + "/");
        }
        ok = true;
    });
}

void WaitMilliseconds(Programma& p, std::int32_t n) {
    if (n < 1) return;
    Clock& clock = p.Orologio();
    EventPump& pump = p.Pump();
    // The monotonic clock does not jump at midnight, so a wait across it lasts as long as any other.
    // The pump reads the deadline on the program's clock, so a test clock shortens the sleep as it does the wait.
    pump.SetClock(clock);
    const std::int64_t start = clock.MonotonicMs();
    pump.process();  // the events already waiting, even when the wait ends at once
    for (std::int64_t now = clock.MonotonicMs(); now - start <= n; now = clock.MonotonicMs()) {
        ScriviStatoInSospeso(p);  // a progress held back from the status file is not kept through a pause
        pump.process(std::min(start + n + 1, now + kTurnoAttesaMassimoMs));
    }
}

void AttendiEventi(Programma& p, std::int64_t scadenzaMs) {
    const Clock& clock = p.Orologio();
    EventPump& pump = p.Pump();
    pump.SetClock(clock);
    ScriviStatoInSospeso(p);  // a progress held back from the status file is not kept through a wait
    pump.process(std::min(scadenzaMs, clock.MonotonicMs() + kTurnoAttesaMassimoMs));
}

void AttendiEventi(Programma& p) { AttendiEventi(p, p.Orologio().MonotonicMs() + kTurnoAttesaMassimoMs); }

std::string GetTempDirectory(Programma& p) { return StripAtNull(p.Scrivania().TempDirectory()); }

int GetPlatformId(Programma& p) { return p.oggetti.oDesktop ? p.oggetti.oDesktop->PlatformId() : 0; }

std::string GetDefaultBrowser(Programma& p, int& codice) {
    codice = 0;
    return StripAtNull(p.Scrivania().DefaultBrowser(codice));
}

bool EnableContainerControls(Programma& p, View& form, std::string_view contenitore, int indice, bool abilita) {
    return EseguiProcedura(p, "EnableContainerControls", false, [&](bool& ok) {
        const std::string nome = LowerAscii(Trim(contenitore));
        const int nStadio = kStadioSalta;
        for (const ControlInfo& c : form.Controls()) {
            Istruzione(p, "EnableContainerControls", nStadio, [&] {
                if (!nome.empty()) {
                    if (LowerAscii(Trim(c.container)) != nome) return;
                    if (c.containerIndex < 0) {
                        SollevaErrore(kErrChiamataNonValida, "Il contenitore di " + c.name + " non ha indice");
                    }
                    if (c.containerIndex != indice) return;
                }
                if (!c.hasEnabled) return;
                form.SetEnabled(c.name, abilita);
            });
        }
        ok = true;
    });
}

void ColorListItemRow(ListItem& item, std::uint32_t colore) {
    item.colors.assign(std::max<std::size_t>(item.texts.size(), 1), colore);
}

void AutoSizeListViewColumns(View& view, std::string_view lista) {
    ListModel& model = view.List(lista);
    if (model.columns.empty()) SollevaErrore(kErrChiamataNonValida, "Elenco senza colonne");
    // A temporary row of the headers in capitals makes them count; the first gets "XXX" more.
    ListItem intestazione;
    intestazione.sKey = "INTESTAZIONE";
    intestazione.texts.push_back(UpperAscii(model.columns[0] + "XXX"));
    for (std::size_t c = 1; c < model.columns.size(); ++c) intestazione.texts.push_back(UpperAscii(model.columns[c]));
    intestazione.colors.assign(intestazione.texts.size(), 0);
    model.items.push_back(std::move(intestazione));
    view.ListChanged(lista);
    view.AutoSizeColumns(lista);
    ListModel& after = view.List(lista);
    for (auto it = after.items.begin(); it != after.items.end(); ++it) {
        if (it->sKey == "INTESTAZIONE") {
            after.items.erase(it);
            break;
        }
    }
    view.ListChanged(lista);
}

}  // namespace morven
