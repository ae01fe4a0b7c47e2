// Around a session: the marker abort.dat (a session is under way; left behind when it broke off before any
// answer arrived), blank answer files for a session that got no answer, the closing report of a mail or
// news session, the extra-options file, and TerminaProgramma, the one way the program ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morven {

struct Programma;
struct StatoSessione;
class View;

// Creates sPathApp/abort.dat anew with the text and CRLF. false (logged) on failure.
bool setAbortDat(Programma& p, std::string_view testo);
// The call's state, kept in abort.dat below the text of the last setAbortDat as the line "Stato     :" &
// state, so that a caller (and the next run) can tell how far a call got that left abort.dat behind:
// INIZIATA     the call began, the wholesaler holds nothing of it yet;
// ANNULLATA    the call was refused before its line opened: nothing was sent;
// NON CONFERMATO  the end of the order, request or mail went out and the wholesaler never acknowledged it:
//              it may hold all of it (ask it before sending again);
// INVIATO      the wholesaler acknowledged the whole order, request or mail; its answer is not kept (yet).
// A caller that only tests whether abort.dat exists reads it as before: the file exists until a whole
// answer is kept. abort.dat is rewritten only while it exists, never made again once a receiver removed it.
inline constexpr std::string_view kStatoIniziata = "INIZIATA";
inline constexpr std::string_view kStatoAnnullata = "ANNULLATA";
inline constexpr std::string_view kStatoNonConfermato = "NON CONFERMATO";
inline constexpr std::string_view kStatoInviato = "INVIATO";
void StatoAbortDat(Programma& p, std::string_view stato);
// The state an abort.dat text holds (empty when it holds none).
std::string StatoInAbortDat(std::string_view testo);
// Deletes sPathApp/abort.dat when it exists. false (logged) on failure.
bool KillAbortDat(Programma& p);
// Empties the four message lines, then returns the first line of sPathApp/MorvenClient.opz ("" without it).
std::string LeggiOpzioni(Programma& p);
// Rebuilds ordseq.rst, ordseq.man and ordseq.ma1 from ordseq.txt with blank answers. false on failure.
bool RicDispAggiornaMancanti(Programma& p);
// The closing report of a session in the messages of `view`: heading and the list of news of
// sPathApp/news/eaggdati (a last line without LF is not shown). false (logged) when the list is missing.
bool DisplayPosta(Programma& p, View& view);
// Ends the program: asks about (or hangs up) a connected dial-up entry, writes the outcome line and
// MorvenClient.end (not while another program's call holds the folder), applies a received settings update,
// starts a received update batch, removes the update file, lets the call lock go, then ends. A failing
// step is logged as "TerminaProgramma :" and the end goes on.
void TerminaProgramma(Programma& p);

// The line of MorvenClient.end for a date and time.
struct DateTime;
std::string TestoFineEsecuzione(const DateTime& t);

// One call at a time in a program folder. The lock is an advisory lock on sPathApp/MorvenClient.lck that the
// system drops when its holder ends in any way (a program that was killed leaves no lock behind); the file
// says who holds it. A program holds it from the start of its call until it ends, and the marker
// MorvenClient.end is written only by the holder or when nobody holds it.
enum class BloccoChiamata {
    Preso,           // this program holds the lock (taken now or before)
    Occupato,        // another program holds it: a call is under way in the folder
    NonDisponibile,  // the lock file cannot be opened (a folder that takes no file)
};
// Takes the lock without waiting long: a holder that is ending gets a moment to let it go. With Occupato,
// `chi` gets the holder's line of the lock file.
BloccoChiamata PrendiBloccoChiamata(Programma& p, std::string* chi = nullptr);
// True when another program holds the lock (this one does not).
bool ChiamataDiAltri(Programma& p, std::string* chi = nullptr);
// Lets the lock go (nothing when not held).
void RilasciaBloccoChiamata(StatoSessione& st);
// Exit status of a program that ended because another call was under way in its folder.
inline constexpr int kUscitaChiamataInCorso = 3;

// How far the order or request got, as the outcome line says it: "inviato NO", "inviato SENZA CONFERMA"
// (its end went out and the wholesaler never acknowledged it: it may hold it), "inviato SI".
enum class Invio { No, SenzaConferma, Si };
// The outcome line of a run: whether the order or request went out whole, whether a whole answer was kept,
// and the reasons when it was not. `inviato` and `risposta` as the run found them.
// A whole answer's line carries the notes (a count that differs from the header's) after " :".
std::string TestoEsito(Invio inviato, bool risposta, const std::vector<std::string>& motivi,
                       const std::vector<std::string>& note = {});
// Writes the run's outcome line to the function log, once per run (later calls do nothing).
void ScriviEsito(Programma& p);
// Every end's last words to its caller: the outcome line, then MorvenClient.end, unless another program's
// call holds the folder (then logged, no marker, false). A marker that cannot be written raises error 75.
bool ScriviFineEsecuzione(Programma& p);

}  // namespace morven
