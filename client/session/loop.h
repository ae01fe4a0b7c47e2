// The session state machine: one exchange with one wholesaler, from the first connection attempt to the end
// of the call, as a loop over the numbered step of StatoSessione. Every operation it calls leaves the next
// step; the loop decides only the retries (6 calls over the modem, 16 over TCP, the fall-back from TCP to
// the modem), the phase limits, what follows the news and how the session ends.
#pragma once

#include <string>

namespace morven {

struct Programma;

// Runs the session for the settings already read. Returns true.
bool LoopTrasmissione(Programma& p);

// The message of a call refused before its line opened, for what cannot be sent (`titolo`, such as "Il File
// Ordine non e' corretto"): titolo & " : trasmissione annullata." followed by the reason, when there is one.
void MessaggioAnnullamento(Programma& p, const std::string& titolo, const std::string& motivo);

// What the window says of a call that broke off after the wholesaler took its order, request or mail and
// before its answer: it went out, and the wholesaler must be asked before it is sent again.
std::string TestoInviatoSenzaRisposta(const Programma& p);

}  // namespace morven
