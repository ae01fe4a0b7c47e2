// The work files in the application folder. Their names are fixed: the management software writes the order
// and reads the answers and markers under these names, so every module spells them through this header. A
// file another program may have written is looked up without regard to case (ResolveNoCase, CercaFile). Every
// file the program writes for another program is written whole (ScriviFileIntero).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace morven {

// The order the management software leaves for the call.
inline constexpr char kFileOrdine[] = "ordseq.txt";
// The answer of an order: the products received, the shortages, the shortages with price and date, the
// shortages of the newer layout, and the wholesaler's message.
inline constexpr char kFileRicevuti[] = "ordseq.rst";
inline constexpr char kFileMancanti[] = "ordseq.man";
inline constexpr char kFileMancantiEstesi[] = "ordseq.ma1";
inline constexpr char kFileMancanti2006[] = "ordseq2006.man";
inline constexpr char kFileMessaggi[] = "msgrx.txt";
// The message the pharmacy sent with an order, removed once the shortage answer is in.
inline constexpr char kFileMessaggioInviato[] = "msgtx.txt";
// The pharmacy's mail archive, left in the application folder by the management software for a mail call.
inline constexpr char kArchivioPosta[] = "posta.gz";
// The order an outside ordering program leaves, converted into the order file before the call.
inline constexpr char kFileOrdineEsterno[] = "tra.dat";
// What a new call removes of the previous call's answer before it starts (the exchange answers aside).
inline constexpr std::array<const char*, 5> kFileRispostaOrdine = {kFileRicevuti, kFileMancanti, kFileMancantiEstesi,
                                                                   kFileMancanti2006, kFileMessaggi};

// The call's marker: there from the call's start until an answer is kept whole.
inline constexpr char kFileAbort[] = "abort.dat";
// The status file the management software follows while the call runs.
inline constexpr char kFileStato[] = "winstat.dat";
// The end marker, written last by every run.
inline constexpr char kFileFineEsecuzione[] = "MorvenClient.end";
// The options file: its first line counts as part of the command line.
inline constexpr char kFileOpzioni[] = "MorvenClient.opz";
// The file a call writes and removes to learn that the folder takes files.
inline constexpr char kFileProvaScrittura[] = "MorvenClient.prova";

// The session logs' folder: one folder a day below it.
inline constexpr char kCartellaLog[] = "log";

// The news folder: the news archive as received, and the program update and the settings update that may
// come with the news.
inline constexpr char kCartellaNotizie[] = "news";
inline constexpr char kArchivioNotizie[] = "notizie.gz";
inline constexpr char kFileAggiornamento[] = "morvenupgrade.bat";
inline constexpr char kFileProfilo[] = "morvenprofupg.dat";

// A slot's settings file: "MvnConn" & slot & ".par" (the older name has "wlorq" for "MvnConn"); the slot's
// session logs start with the same "MvnConn" & slot.
inline constexpr char kPrefissoImpostazioni[] = "MvnConn";
inline constexpr char kPrefissoImpostazioniVecchio[] = "wlorq";
std::string NomeFileImpostazioni(std::string_view slot);

// The news list that comes with the news.
inline constexpr char kFileElencoNotizie[] = "eaggdati";

// The PHT agreements of a slot, as the news unpacking stores them and the PHT order window reads them:
// PHT/<profile>/pht.dat, the profile being the settings file's name without its folder and ".par".
inline constexpr char kCartellaPht[] = "PHT";
inline constexpr char kFileTrattatiPht[] = "pht.dat";
std::string ProfiloImpostazioni(std::string_view fileImpostazioni);

// Replaces a file whole (ReplaceFileAtomically: the old contents or the new, never a mix). A failure raises
// kErrAccessoPercorso described by `prefisso` followed by the system's reason. With `sulDisco` false the
// bytes are not forced to the disk (a file rewritten many times a second).
void ScriviFileIntero(const std::string& path, std::string_view testo, std::string_view prefisso = {},
                      bool sulDisco = true);

}  // namespace morven
