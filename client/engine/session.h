// What the session's transfers share: the time base of their limits and the title of their messages. The
// state machine itself is LoopTrasmissione (client/session/loop.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morven {

struct Programma;
struct ImpostazioniGrossista;

// Whole seconds on the monotonic clock: the time base of nInizioCollegamento, nInizioTrasferimento and
// every phase or record limit, so a session across midnight (or a clock change) times out like any other.
std::int32_t SecondiSessione(Programma& p);

// The session's two limits, on SecondiSessione: the phase's (nTimeMaxCorrente since nInizioCollegamento) and
// the record's (nTimeOutRecord since nInizioTrasferimento). True when the limit has passed.
bool FaseScaduta(Programma& p);
bool RecordScaduto(Programma& p);

// The wholesaler acknowledged the last record or block of the order, request or mail: from here it holds all
// of it. Every send loop says so at that moment, not the step after it, so that a line lost or a limit
// passed later never leads to a new call that sends it again (unless the settings ask for one). A message
// that went in the order's records is cleared then: it is never sent again, to this wholesaler or another.
void InvioConfermato(Programma& p);

// The end of the order, request or mail (its last record, or the stream's end mark) has just gone out, and
// the wholesaler has not acknowledged it yet. From here it may hold all of it without ever saying so: the
// session makes no new call with it (unless the settings ask for one), and abort.dat says NON CONFERMATO until
// the acknowledgement comes. Nothing changes once InvioConfermato said more.
void FineInviata(Programma& p);

// A failure of the line or of a limit (a connection refused or not made, the line closed or reset by the
// wholesaler, a phase limit passed): said in the session log at once, and held until the step it happened in
// ends. GuastiDelPasso (function_log.h) then writes it as a line of its own in the function log, `procedura` & " :" &
// `testo` (which the outcome's reasons repeat), when the step failed (a new attempt or an abort); after a step
// that went on (the wholesaler closing the line after its whole answer) it is only a reason of the outcome.
void ScriviGuasto(Programma& p, std::string_view procedura, const std::string& testo);

// "Connessione con " & sConnect: the title of the session's messages.
std::string TitoloConnessione(const ImpostazioniGrossista& imp);

// The "Collegamento Impossibile" status, reason and box: the box owned by the main window when no answer
// display is set, else a plain box titled `titoloPlain`. The session log gets the same line first, so the
// outcome stays on record after a box that closed itself.
void CollegamentoImpossibile(Programma& p, const std::string& titoloPlain);

}  // namespace morven
