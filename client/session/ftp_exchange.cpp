#include "client/session/ftp_exchange.h"

#include "client/engine/errors.h"
#include "client/engine/exchange_files.h"
#include "client/engine/helpers.h"
#include "client/engine/line_io.h"
#include "client/engine/logs.h"
#include "client/engine/markers.h"
#include "client/engine/message_box.h"
#include "client/engine/ports.h"
#include "client/engine/programma.h"
#include "client/engine/session.h"
#include "client/engine/work_files.h"
#include "client/session/answer_conversion.h"
#include "client/session/answer_file.h"
#include "client/session/ifck_request.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace morven {

namespace {

void Stato(Programma& p, const std::string& testo) { Write_Status(p, testo, "", 100, 0, "", ""); }

// The session's error box: owned by the main window when no answer display is set, else a plain box.
void Messaggio(Programma& p, const std::string& testo) {
    if (!p.impostazioni.bDispOrdine[0] && !p.impostazioni.bDispOrdine[2])
        MessagBox(p, p.oggetti.oFrmMorven, TitoloConnessione(p.impostazioni), testo, kMbOk + kMbIconStop);
    else
        MessagBox(p, nullptr, TitoloConnessione(p.impostazioni), testo, kMbOk + kMbIconStop);
}

// An exchange that went wrong: said on the status line and in a box, and the session ends as aborted, so
// the step is never run again and abort.dat stays for the caller.
void Fallita(Programma& p, const std::string& testo) {
    ScriviLogFunzione(p, "ChiamaFTP :" + testo);
    Stato(p, testo);
    Messaggio(p, testo);
    p.sessione.nPassoSessione = kPassoAbortito;
}

// A request that cannot go by FTP at all: refused before any connection, the session ends saying so.
void Annullata(Programma& p, const std::string& titolo, const std::string& motivo) {
    ScriviLogFunzione(p, "ChiamaFTP :" + titolo + " : " + motivo);
    p.sessione.sAnnullamento = titolo + " : " + motivo;
    Stato(p, "Trasmissione Annullata");
    Messaggio(p, titolo + " : trasmissione annullata.\r\n" + motivo);
    p.sessione.nPassoSessione = kPassoAbortito;
}

// A wait of whole seconds on 64-bit milliseconds (no delay of the settings overflows it), in pieces the
// engine's wait takes, ending early on an abort or at the program's end.
void AttendiSecondi(Programma& p, std::int64_t secondi) {
    std::int64_t resto = secondi > 0 ? secondi * 1000 : 0;
    constexpr std::int64_t kPezzo = std::numeric_limits<std::int32_t>::max();
    while (resto > 0 && !p.sessione.bProceduraAbortita && !p.sessione.bProgrammaTerminato) {
        const std::int64_t ora = resto < kPezzo ? resto : kPezzo;
        WaitMilliseconds(p, static_cast<std::int32_t>(ora));
        resto -= ora;
    }
}

std::string Descrizione(FtpClient& ftp, int codice) {
    const std::string e = ftp.LastError();
    return "errore FTP " + std::to_string(codice) + (e.empty() ? "" : " (" + e + ")");
}

}  // namespace

ServerFtp ServerFtpDaImpostazioni(const ImpostazioniGrossista& imp) {
    return {.host = imp.aIndirizzoIp[0],
            .user = imp.sUser,
            .password = imp.sPassword,
            .nFtpDelay = imp.nFtpDelay,
            .nFtpRetry = imp.nFtpRetry};
}

bool RichiestaIFCK_FTP(Programma& p, FtpClient& ftp, const ServerFtp& server, const std::string& fileRichiesta,
                       const std::string& fileRisposta) {
    auto chiudi = [&](const ErroreMorven&) { ftp.Reset(); };
    return EseguiProcedura(
        p, "RichiestaIFCK_FTP", false,
        [&](bool& ok) {
            const std::string& sConnect = p.impostazioni.sConnect;
            const std::string remotoRichiesta = TogliPathFile(fileRichiesta);
            const std::string remotoRisposta = TogliPathFile(fileRisposta);
            Stato(p, "Tentativo di Connessione  a " + sConnect);
            ftp.Reset();
            ftp.Host = server.host;
            ftp.Binary = true;
            ftp.Port = 21;
            ftp.User = server.user;
            ftp.Password = server.password;
            ftp.TimeoutSeconds = server.timeOut;
            ftp.Active = false;
            // No answer the displays could read is longer than this: a longer file is refused on the way in.
            ftp.MaxDownloadBytes = static_cast<std::int64_t>(kLimiteFileRisposta);
            if (const int r = ftp.Connect(); r != 0) {
                ScriviLogFunzione(p, "RichiestaIFCK_FTP :connessione a " + server.host + " non riuscita: " +
                                         Descrizione(ftp, r));
                ftp.Reset();
                CollegamentoImpossibile(p, TitoloConnessione(p.impostazioni));
                TerminaProgramma(p);
                return;
            }
            Stato(p, "Connesso  a " + sConnect);
            Stato(p, "Invio Richiesta");
            ftp.RestartOffset = 0;
            if (const int r = ftp.Upload(remotoRichiesta, fileRichiesta); r != 0)
                SollevaErrore(kErrIODispositivo, "invio di " + remotoRichiesta + " non riuscito: " + Descrizione(ftp, r));
            InvioConfermato(p);  // the wholesaler holds the whole request, answered or not
            // Only an answer fetched now counts: an older file of the same name is not this request's answer.
            if (FileExists(fileRisposta) && std::remove(fileRisposta.c_str()) != 0)
                SollevaErrore(kErrAccessoPercorso, "impossibile eliminare " + fileRisposta);
            int nTentativo = 0;
            do {
                Stato(p, "Attesa Risposta");
                AttendiSecondi(p, server.nFtpDelay);
                if (p.sessione.bProceduraAbortita || p.sessione.bProgrammaTerminato) break;
                if (ftp.Download(remotoRisposta, fileRisposta) == 0 && FileExists(fileRisposta)) {
                    Stato(p, "Ricevuta Risposta");
                    break;
                }
                ++nTentativo;
            } while (nTentativo < server.nFtpRetry);
            ftp.Reset();
            ok = true;
        },
        chiudi);
}

std::string FileRichiestaFTP(const Programma& p, const std::string& tipo) {
    return JoinPath(p.percorsi.sPathApp, FileIFCKIn(tipo, p.opzioni.sSorgenteIFCK));
}

bool ChiamaFTP(Programma& p, FtpClient& ftp) {
    return EseguiProcedura(p, "ChiamaFTP", false, [&](bool& ok) {
        auto& imp = p.impostazioni;
        auto& st = p.sessione;
        const std::string& app = p.percorsi.sPathApp;
        // Only orders and availability requests travel by FTP: any other request would send an order file
        // that is not the one asked for.
        const std::string tipo = TipoScambioIFCK({imp.bDisponibilita, imp.bRichDocs, p.richiesta.bRichListino,
                                                  imp.bOrdinePht, p.richiesta.bRichTrattatiPht});
        if (tipo != "01" && tipo != "02") {
            Annullata(p, "Richiesta non disponibile via FTP", "Richiesta IFCK" + tipo + " non disponibile via FTP");
            return;
        }
        const std::string& sorgente = p.opzioni.sSorgenteIFCK;
        const std::string fileRichiesta = FileRichiestaFTP(p, tipo);
        const std::string fileRisposta = JoinPath(app, FileIFCKOut(tipo, sorgente));
        if (imp.bCompMvn &&
            !ConvertiOrdineDa2003(p, ResolveNoCase(app, kFileOrdine), fileRichiesta, tipo,
                                  DescrizioneRichiestaOrdine(imp))) {
            Annullata(p, "Il File Ordine non e' corretto", "Impossibile preparare la Richiesta");
            return;
        }
        // A request the management software did not leave (or left empty) never goes out as an empty one.
        if (std::string dati; !ReadWholeFile(fileRichiesta, dati) || dati.empty()) {
            Annullata(p, "Il File Richiesta non e' corretto",
                      "File richiesta " + TogliPathFile(fileRichiesta) + " mancante o vuoto");
            return;
        }
        ok = true;
        const bool inviata = RichiestaIFCK_FTP(p, ftp, ServerFtpDaImpostazioni(imp), fileRichiesta, fileRisposta);
        if (st.bProgrammaTerminato) {
            st.nPassoSessione = kPassoTermina;
            return;
        }
        if (FineAbortita(st)) return;
        if (!inviata) {
            Fallita(p, "Invio Richiesta non riuscito");
            return;
        }
        if (!FileExists(fileRisposta)) {
            Fallita(p, "Nessuna Risposta ricevuta");
            return;
        }
        // The download lands whole or not at all: the answer is in, as after the end block on the line. The
        // session marker goes, so the caller does not take the call for unanswered and order again.
        st.bMancantiRicevuti = true;
        KillAbortDat(p);
        if (imp.bCompMvn) ConvertiMancantiA2003(p, fileRisposta, "");
        if (st.bProgrammaTerminato) {
            st.nPassoSessione = kPassoTermina;
            return;
        }
        // Without the answers on screen a batch run ends through the end of an order session (which ends the
        // program when nothing is shown), so its caller gets MorvenClient.end and the same last status as a
        // call over the line.
        st.nPassoSessione = imp.bDispOrdine[0] || p.opzioni.bBlkRun ? kPassoFineOrdine : kPassoRisposteVisibili;
    });
}

}  // namespace morven
