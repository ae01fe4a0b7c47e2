/*
 * Lays out the main window for a phase by walking a table of window parts, each with one cell per
 * phase, and setting each part's visibility or enablement through the view. ImpostaVisualizzazione
 * hides the menu strip, shows the phase's strip picture from ElementoMenu, applies the table's
 * column and writes the heading; a call's start (phase 1) first clears the previous call's
 * caption, texts, progress and trail.
 */
#include "client/session/layout.h"

#include "client/engine/errors.h"
#include "client/engine/ports.h"
#include "client/engine/programma.h"

#include <string>

namespace morven {

namespace {
constexpr auto L = ValoreLayout::Lascia;
constexpr auto T = ValoreLayout::Vero;
constexpr auto F = ValoreLayout::Falso;
constexpr auto I = ValoreLayout::VeroSeIFCK;
constexpr auto V = ProprietaElemento::Visibile;
constexpr auto E = ProprietaElemento::Abilitato;
using enum ElementoFinestra;
}  // namespace

//                            0  1  2  3  4  5
// The two information panes belong to an answer: the idle window and a call on its way show neither. The
// availability answer shows the wholesaler's message too.
const std::array<RigaLayout, 9> kTabellaLayout = {{
    // The idle window shows the local start page that the start-up opens in it, not an empty area.
    {Browser, V, {T, T, F, F, T, F}},
    {ListaRisposta, V, {F, F, T, T, F, F}},
    {AlberoDocumenti, V, {F, F, F, F, F, T}},
    {Chiudi, E, {L, L, T, T, T, T}},
    {Conferma, V, {L, L, T, F, F, F}},
    {Annulla, V, {L, L, T, F, F, F}},
    {Naviga, V, {L, L, F, T, T, T}},
    {InfoOrdine, V, {F, F, F, I, F, F}},
    {Messaggio, V, {F, F, T, T, T, T}},
}};

int ElementoMenu(int fase) {
    if (fase == kFaseAvvio) return 0;  // the idle window's strip
    if (fase == kFaseCollegamento) return 1;
    // Phases 2 to 5 (the answers and the end) share the strip's third picture; any other number,
    // negative ones included, shows none.
    if (fase >= kFaseDisponibilita && fase <= kFaseDocumenti) return 2;
    return -1;
}

std::string TitoloChiamata(const Programma& p, std::string_view descrizione) {
    return p.percorsi.sNomeProgramma +
           (p.impostazioni.bDisponibilita ? " (Richiesta Disponibilita' a " : " (Connessione con ") +
           std::string(descrizione) + " )";
}

void PulisciChiamataPrecedente(Programma& p, View& form, std::string_view descrizione) {
    form.SetCaption(TitoloChiamata(p, descrizione));
    form.PulisciTestiChiamata();
    form.AzzeraAvanzamento();
    p.sessione.sTracciaEventi.clear();
}

bool ImpostaVisualizzazione(Programma& p, View& form, int fase, std::string_view titolo,
                            std::string_view descrizione) {
    return EseguiProcedura(p, "ImpostaVisualizzazione", false, [&](bool& ok) {
        if (fase == kFaseCollegamento) PulisciChiamataPrecedente(p, form, descrizione);
        const auto menu = [](int k) {
            // Picture k of the strip is the k-th element after kPrimoElementoMenu, so the strip's
            // elements must stay consecutive in ElementoFinestra.
            return static_cast<ElementoFinestra>(static_cast<int>(kPrimoElementoMenu) + k);
        };
        for (int k = 0; k < kElementiMenu; ++k) form.ImpostaElemento(menu(k), V, false);
        if (fase == kFaseAvvio) form.MostraIntestazione(titolo, descrizione);
        // The table is indexed by phase, so a phase outside 0..5 skips both the strip picture and
        // the table.
        if (fase >= 0 && fase < kNumeroFasi) {
            if (const int elemento = ElementoMenu(fase); elemento >= 0) form.ImpostaElemento(menu(elemento), V, true);
            for (const RigaLayout& r : kTabellaLayout) {
                const ValoreLayout v = r.fasi[static_cast<std::size_t>(fase)];
                if (v == ValoreLayout::Lascia) continue;
                // For example InfoOrdine's phase-3 cell is I: on a shortage answer it is shown
                // only with bModeIFCK and hidden otherwise.
                const bool valore = v == ValoreLayout::Vero || (v == ValoreLayout::VeroSeIFCK && p.impostazioni.bModeIFCK);
                form.ImpostaElemento(r.elemento, r.proprieta, valore);
            }
        }
        form.MostraIntestazione(titolo, descrizione);
        ok = true;
    });
}

}  // namespace morven
