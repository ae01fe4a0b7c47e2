// The main window's layout for each phase of its life, as a table: for each part of the window and property
// the value of each phase 0..5 (or "left as it was"). ImpostaVisualizzazione applies one column through the
// view's ImpostaElemento.
#pragma once

#include "client/engine/ports.h"

#include <array>
#include <string>
#include <string_view>

namespace morven {

struct Programma;

// Phases of the main window.
enum FaseFinestra : int {
    kFaseAvvio = 0,
    kFaseCollegamento = 1,
    kFaseDisponibilita = 2,  // availability answer, with confirm and refuse
    kFaseMancanti = 3,       // shortage answer of an order
    kFaseFine = 4,
    kFaseDocumenti = 5,
};
inline constexpr int kNumeroFasi = 6;

// The menu strip's pictures, in order: the first, and how many.
inline constexpr ElementoFinestra kPrimoElementoMenu = ElementoFinestra::MenuRiposo;
inline constexpr int kElementiMenu = 3;

// A cell of the table: leave as it was, true, false, or true only in IFCK mode.
enum class ValoreLayout : char { Lascia, Vero, Falso, VeroSeIFCK };

struct RigaLayout {
    ElementoFinestra elemento;
    ProprietaElemento proprieta;
    std::array<ValoreLayout, kNumeroFasi> fasi;
};

// Every row of the table, in the order applied. The menu strip is not in it: it is handled by ElementoMenu.
extern const std::array<RigaLayout, 9> kTabellaLayout;

// The menu strip's picture shown in a phase (0 idle, 1 connection, 2 the answers and the end); -1 none.
int ElementoMenu(int fase);

// The window's caption during a call to the wholesaler `descrizione`.
std::string TitoloChiamata(const Programma& p, std::string_view descrizione);

// Nothing of the previous call stays on screen once the next one starts: the caption names the new
// wholesaler, the texts the call writes are emptied, the progress bar is back at 0 and the
// session's trail starts anew.
void PulisciChiamataPrecedente(Programma& p, View& form, std::string_view descrizione);

// Lays the window out for `fase`: hides every picture of the menu strip, applies the phase's column, shows the
// heading (the title and the connection's description). Phase 1 (a call
// starts) first clears what the previous call left (PulisciChiamataPrecedente). A phase outside 0..5
// only hides the strip and sets the captions. False (logged "ImpostaVisualizzazione :") when a part of the
// window fails; the parts set before keep their new values.
bool ImpostaVisualizzazione(Programma& p, View& form, int fase, std::string_view titolo,
                            std::string_view descrizione);

}  // namespace morven
