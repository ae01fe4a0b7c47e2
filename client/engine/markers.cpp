#include "client/engine/markers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "client/engine/dialup_entries.h"
#include "client/engine/errors.h"
#include "client/engine/helpers.h"
#include "client/engine/logs.h"
#include "client/engine/message_box.h"
#include "client/engine/programma.h"
#include "client/engine/settings.h"
#include "client/engine/work_files.h"
#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/text.h"


namespace morven {

namespace {

std::string AppFile(const PercorsiLavoro& percorsi, std::string_view name) { return JoinPath(percorsi.sPathApp, name); }

std::string NewsFile(const PercorsiLavoro& percorsi, std::string_view name) {
    return ResolveNoCase(AppFile(percorsi, kCartellaNotizie), name);
}

void Cancella(const std::string& path) {
    if (std::remove(path.c_str()) != 0) SollevaErrore(kErrAccessoPercorso);
}

}  // namespace

std::string TestoFineEsecuzione(const DateTime& t) { return "Termine Esecuzione Morven il " + DataOraLog(t); }

bool setAbortDat(Programma& p, std::string_view testo) {
    p.sessione.sTestoAbortDat = testo;
    p.sessione.sStatoAbortDat.clear();
    return EseguiProcedura(p, "setAbortDat", false, [&] {
        ScriviFileIntero(AppFile(p.percorsi, kFileAbort), std::string(testo) + "\r\n");
        return true;
    });
}

namespace {
constexpr std::string_view kRigaStato = "Stato     :";
}

void StatoAbortDat(Programma& p, std::string_view stato) {
    auto& st = p.sessione;
    if (st.sStatoAbortDat == stato) return;
    Istruzione(p, "StatoAbortDat", kStadioSalta, [&] {
        const std::string path = AppFile(p.percorsi, kFileAbort);
        if (!FileExists(path)) return;
        ScriviFileIntero(path, st.sTestoAbortDat + "\r\n" + std::string(kRigaStato) + std::string(stato) + "\r\n");
        st.sStatoAbortDat = stato;
    });
}

std::string StatoInAbortDat(std::string_view testo) {
    for (const std::string& riga : SplitLines(std::string(testo)))
        if (riga.rfind(kRigaStato, 0) == 0) return Trim(riga.substr(kRigaStato.size()));
    return {};
}

bool KillAbortDat(Programma& p) {
    // Every receiver removes the marker once it kept its answer: that is the run's "whole answer kept".
    if (p.sessione.bChiamataIniziata) p.sessione.bRispostaSalvata = true;
    return EseguiProcedura(p, "KillAbortDat", false, [&] {
        const std::string path = AppFile(p.percorsi, kFileAbort);
        if (FileExists(path)) Cancella(path);
        return true;
    });
}

std::string LeggiOpzioni(Programma& p) {
    return EseguiProcedura(p, "LeggiOpzioni", std::string(), [&](std::string& r) {
        p.messaggio = {};
        const std::string path = AppFile(p.percorsi, kFileOpzioni);
        if (!FileExists(path)) return;
        std::string text;
        if (!ReadWholeFile(path, text)) SollevaErrore(kErrFileNonTrovato);
        const auto lines = SplitLines(text);
        if (lines.empty()) SollevaErrore(kErrInputOltreFine, "Input oltre la fine del file");
        r = lines.front();
    });
}

bool RicDispAggiornaMancanti(Programma& p) {
    return EseguiProcedura(p, "RicDispAggiornaMancanti", false, [&] {
        std::string text;
        if (!ReadWholeFile(ResolveNoCase(p.percorsi.sPathApp, kFileOrdine), text)) SollevaErrore(kErrFileNonTrovato);
        const auto lines = SplitLines(text);
        const std::string b29(29, ' '), b49(49, ' ');
        std::string rst, man, ma1;
        const std::string header = lines.empty() ? std::string() : lines.front();
        man += header + b29 + "\r\n";
        ma1 += header + b49 + "\r\n";
        for (std::size_t i = 1; i < lines.size(); ++i) {
            rst += lines[i] + "\r\n";
            man += lines[i] + b29 + "\r\n";
            ma1 += lines[i] + b49 + "\r\n";
        }
        ScriviFileIntero(AppFile(p.percorsi, kFileRicevuti), rst);
        ScriviFileIntero(AppFile(p.percorsi, kFileMancanti), man);
        ScriviFileIntero(AppFile(p.percorsi, kFileMancantiEstesi), ma1);
        return true;
    });
}

bool DisplayPosta(Programma& p, View& view) {
    return EseguiProcedura(p, "DisplayPosta", false, [&] {
        std::string shown = "Trasmissione Terminata Correttamente \r\n\r\nElenco News (" + p.impostazioni.sConnect +
                            ")\r\n";
        view.MostraMessaggi(shown);
        std::string list;
        const std::string elenco = NewsFile(p.percorsi, kFileElencoNotizie);
        if (!ReadWholeFile(elenco, list)) SollevaErrore(kErrFileNonTrovato, "Impossibile trovare il file " + elenco);
        std::string line;
        for (char c : list) {
            if (c == '\r') continue;
            if (c == '\n') {
                shown += line + "\r\n";
                view.MostraMessaggi(shown);
                line.clear();
            } else {
                line += c;
            }
        }
        return true;
    });
}

namespace {

constexpr std::string_view kFileBlocco = "MorvenClient.lck";
// How long a program waits for a holder that is ending (it writes its end marker, then lets the lock go):
// a caller that starts the next run as soon as it sees the marker is not turned away.
constexpr int kAttesaBloccoPassi = 20;
constexpr long kAttesaBloccoPassoNs = 50'000'000;

// Closes the lock's descriptor when the program goes away without ending through TerminaProgramma.
struct ChiudiBlocco {
    int& fd;
    explicit ChiudiBlocco(int& f) : fd(f) {}
    ~ChiudiBlocco() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

int ApriBlocco(const PercorsiLavoro& percorsi) {
    // Never through a link: the lock file is the folder's own.
    return ::open(AppFile(percorsi, kFileBlocco).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// The holder's line of the lock file (what it wrote when it took the lock).
std::string ChiTieneIlBlocco(int fd) {
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n <= 0) return "un altro programma";
    std::string riga(buf, static_cast<std::size_t>(n));
    riga = riga.substr(0, riga.find_first_of("\r\n"));
    // Shown in messages and logs: whatever the file holds, control bytes are written as \xNN.
    return riga.empty() ? "un altro programma" : TestoVisibile(riga);
}

}  // namespace

BloccoChiamata PrendiBloccoChiamata(Programma& p, std::string* chi) {
    auto& st = p.sessione;
    if (st.nBloccoChiamata >= 0) return BloccoChiamata::Preso;
    const int fd = ApriBlocco(p.percorsi);
    if (fd < 0) return BloccoChiamata::NonDisponibile;
    for (int passo = 0;; ++passo) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return BloccoChiamata::NonDisponibile;
        }
        if (passo >= kAttesaBloccoPassi) {
            if (chi) *chi = ChiTieneIlBlocco(fd);
            ::close(fd);
            return BloccoChiamata::Occupato;
        }
        timespec t{0, kAttesaBloccoPassoNs};
        ::nanosleep(&t, nullptr);
    }
    st.nBloccoChiamata = fd;
    p.Possiedi(std::make_unique<ChiudiBlocco>(st.nBloccoChiamata));
    const std::string riga =
        "programma " + std::to_string(::getpid()) + " dal " + DataOraLog(p.Orologio().Now()) + "\r\n";
    // Only what this holder says: the line of an earlier holder goes first.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, riga.data(), riga.size(), 0) != static_cast<ssize_t>(riga.size()))
        ScriviLogFunzione(p, "PrendiBloccoChiamata :" + std::string(kFileBlocco) + " non scritto");
    return BloccoChiamata::Preso;
}

bool ChiamataDiAltri(Programma& p, std::string* chi) {
    if (p.sessione.nBloccoChiamata >= 0) return false;
    const int fd = ApriBlocco(p.percorsi);
    if (fd < 0) return false;  // a folder without the lock file has no call under way
    bool altri = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        altri = true;
        if (chi) *chi = ChiTieneIlBlocco(fd);
    }
    ::close(fd);
    return altri;
}

void RilasciaBloccoChiamata(StatoSessione& st) {
    int& fd = st.nBloccoChiamata;
    if (fd < 0) return;
    // Emptied while still held, so that a new holder's line is never wiped.
    if (::ftruncate(fd, 0) != 0) {
        // the next holder replaces the line anyway
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

std::string TestoEsito(Invio inviato, bool risposta, const std::vector<std::string>& motivi,
                       const std::vector<std::string>& note) {
    const char* invio = inviato == Invio::Si ? "SI" : inviato == Invio::SenzaConferma ? "SENZA CONFERMA" : "NO";
    std::string r = std::string("Esito :inviato ") + invio + ", risposta completa " +
                    (risposta ? "SI" : "NO");
    auto elenco = [&](const std::vector<std::string>& testi) {
        for (std::size_t i = 0; i < testi.size(); ++i) {
            if (i > 0) r += " / ";
            r += testi[i];
        }
    };
    if (risposta) {
        if (!note.empty()) {
            r += " :";
            elenco(note);
        }
        return r;
    }
    r += " :";
    if (motivi.empty()) return r + "nessuna chiamata effettuata";
    elenco(motivi);
    return r;
}

void ScriviEsito(Programma& p) {
    auto& st = p.sessione;
    if (st.bEsitoScritto) return;
    // A failure of the line the run ended in, before its step could say whether it failed.
    GuastiDelPasso(p, !st.bRispostaSalvata);
    std::vector<std::string> motivi = st.aMotiviEsito;
    // The last status the call showed (and left in winstat.dat) says where it stopped.
    if (st.bChiamataIniziata && !st.bRispostaSalvata) {
        const std::string& stato = p.fileStato.sScritto;
        const std::string primo = Trim(stato.substr(0, stato.find_first_of("\r\n")));
        if (!primo.empty()) motivi.push_back("ultimo stato " + primo);
    }
    st.bEsitoScritto = true;
    // An answer kept means that its order or request went out, also where the transfer does not say so.
    const Invio inviato = st.bRichiestaInviata || st.bRispostaSalvata ? Invio::Si
                          : st.bFineRichiestaInviata                  ? Invio::SenzaConferma
                                                                      : Invio::No;
    ScriviLogFunzione(p, TestoEsito(inviato, st.bRispostaSalvata, motivi, st.aNoteEsito));
}

bool ScriviFineEsecuzione(Programma& p) {
    // The outcome line is the last line of the run: what is said of the marker goes before it.
    std::string chi;
    const bool altri = ChiamataDiAltri(p, &chi);
    if (altri) ScriviLogFunzione(p, std::string(kFileFineEsecuzione) + " non scritto, chiamata in corso di " + chi);
    ScriviEsito(p);
    if (altri) return false;
    ScriviFileIntero(AppFile(p.percorsi, kFileFineEsecuzione), TestoFineEsecuzione(p.Orologio().Now()) + "\r\n");
    return true;
}

void TerminaProgramma(Programma& p) {
    auto& imp = p.impostazioni;
    auto& st = p.sessione;
    // Each step on its own: a failing step is logged and the program still ends.
    auto passo = [&](auto&& f) { Istruzione(p, "TerminaProgramma", kStadioSalta, f); };

    passo([&] {
        std::string ras = imp.sNomeRas;
        if (imp.bModoInternet && !ras.empty() && IsRasEntryConnected(p, ras)) {
            if (imp.bCloseRas) {
                HangUpRasEntry(p, ras);
            } else if (MessagBox(p, p.oggetti.oFrmMorven, "Fine Lavoro", "Si Desidera chiudere la connessione a " + ras,
                                 kMbYesNo + kMbIconInformation) == kMsgYes) {
                HangUpRasEntry(p, ras);
            }
        }
    });
    // The status file, the end marker and the news folder belong to the call under way in the folder: a
    // program that does not hold the lock while another does leaves them alone, or that call's caller would
    // read its answers before they are whole (and its settings update would be lost).
    bool altri = false;
    passo([&] { altri = ChiamataDiAltri(p); });
    if (!altri) {
        // A received update is dealt with before the outcome line and the end marker: a caller that starts
        // the next run as soon as it sees the marker finds the settings file whole and the update's lines
        // in the logs.
        passo([&] {
            if (!st.bProfiloRicevuto) return;
            AggiornaImpostazioni(p);
        });
        passo([&] {
            if (!st.bUpgradeRicevuto) return;
            st.bUpgradeRicevuto = false;
            // Nothing received from the line is ever run: the batch stays in the news folder for a person
            // to look at, and both logs say it arrived.
            const std::string batch = NewsFile(p.percorsi, kFileAggiornamento);
            if (!FileExists(batch)) return;
            const std::string testo = "Aggiornamento del programma ricevuto con le notizie (" + batch +
                                      "): non eseguito, il programma non esegue file ricevuti dalla linea";
            if (!p.percorsi.sFileLogSessione.empty()) ScriviLog(p, p.percorsi.sFileLogSessione, true, testo);
            ScriviLogFunzione(p, testo);
        });
        passo([&] {
            const std::string upd = NewsFile(p.percorsi, kFileProfilo);
            if (FileExists(upd)) std::remove(upd.c_str());
        });
        // The status file says the last status before the caller sees the end marker.
        passo([&] { ScriviStatoInSospeso(p, true); });
    }
    // The outcome line, then the end marker: the last things the run writes.
    passo([&] { ScriviFineEsecuzione(p); });
    if (altri) {
        st.bProgrammaTerminato = true;
        p.Fine().EndProgram(kUscitaChiamataInCorso);
        return;
    }
    passo([&] { RilasciaBloccoChiamata(st); });
    st.bProgrammaTerminato = true;
    p.Fine().EndProgram(0);
}

}  // namespace morven
