#include "client/session/call_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/engine/errors.h"
#include "client/engine/exchange_files.h"
#include "client/engine/helpers.h"
#include "client/engine/interface_names.h"
#include "client/engine/logs.h"
#include "client/engine/markers.h"
#include "client/engine/message_box.h"
#include "client/engine/programma.h"
#include "client/engine/settings.h"
#include "client/session/answer_file.h"
#include "client/session/startup.h"
#include "client/session/layout.h"
#include "client/session/loop.h"
#include "client/engine/menu.h"
#include "client/engine/order_file.h"
#include "client/engine/work_files.h"
#include "client/session/ftp_exchange.h"
#include "client/session/ifck_request.h"
#include "platform/core/clock.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace morven {

std::string CodiceClienteDisponibilita(const std::string& sCodiceCliente) {
    return CodiceCpj(sCodiceCliente) + "0000";
}

std::string NomeLogSessione(const std::string& slot, const DateTime& t) {
    return kPrefissoImpostazioni + slot + "-" + PadLeft(t.year, 4, "0") + PadLeft(t.month, 2, "0") +
           PadLeft(t.day, 2, "0") + "-" + PadLeft(t.hour, 2, "0") + PadLeft(t.minute, 2, "0") +
           PadLeft(t.second, 2, "0") + ".log";
}

namespace {

void CancellaSeEsiste(Programma& p, const std::string& folder, const std::string& pattern) {
    for (const auto& e : ListFolder(folder, pattern)) {
        if (e.kind != EntryKind::File) continue;
        Istruzione(p, "SceltaChiamata", kStadioSalta, [&] {
            if (std::remove(JoinPath(folder, e.name).c_str()) != 0) SollevaErrore(kErrAccessoPercorso);
        });
    }
}

// The previous call's answers; a file that cannot be removed is logged and the others still go.
void CancellaRispostePrecedenti(Programma& p) {
    const std::string& app = p.percorsi.sPathApp;
    for (const char* name : kFileRispostaOrdine) CancellaSeEsiste(p, app, name);
    for (int k = 1; k <= kUltimoTipoIFCK; ++k) CancellaSeEsiste(p, app, ModelloRisposteIFCK(k));
}

}  // namespace

bool HaScambio(const ImpostazioniGrossista& imp) {
    // Exchange files (over the line or by FTP) carry any request whatever the interface says: the settings
    // window saves such slots as "IFCK" or "DOCUMENTI", which have no class of their own. The older framed
    // protocols need the answer layout of their class.
    if (imp.bModeIFCK || imp.bCPJ) return true;
    return imp.nTipoInterfaccia >= kClasseOrdine && imp.nTipoInterfaccia <= kClassePosta;
}

namespace {

// Why a file the request is read from cannot be sent: missing, unreadable or empty ("" when it can).
std::string FileNonInviabile(const std::string& file, const std::string& nome, bool* vuoto = nullptr) {
    const ContenutoFile letto = LeggiFileLimitato(file);
    if (letto.esito == EsitoLettura::Mancante) return "File " + nome + " mancante";
    if (letto.esito != EsitoLettura::Letto) return "File " + nome + " non leggibile: " + letto.errore;
    if (letto.dati.empty()) return "File " + nome + " vuoto";
    if (vuoto) *vuoto = OrdineSenzaProdotti(DividiRighe(letto.dati));
    return {};
}

}  // namespace

std::optional<RichiestaRifiutata> RichiestaNonValida(Programma& p) {
    const auto& imp = p.impostazioni;
    if (!imp.bModeIFCK && !imp.bModoFTP) return std::nullopt;
    const std::string& app = p.percorsi.sPathApp;
    const std::string tipo = TipoScambioIFCK({imp.bDisponibilita, imp.bRichDocs, p.richiesta.bRichListino,
                                              imp.bOrdinePht, p.richiesta.bRichTrattatiPht});
    const bool daOrdine = imp.bCompMvn && (tipo == "01" || tipo == "02");
    if (daOrdine) {
        // The request is built from the order file: without one (or with one that cannot be read whole, or
        // that orders nothing) it would go out without products, or empty, and the call would look answered.
        const auto file = CercaFile(app, kFileOrdine);
        bool senzaProdotti = false;
        std::string motivo = file ? FileNonInviabile(*file, "ordine", &senzaProdotti) : "File ordine mancante";
        if (motivo.empty() && senzaProdotti) motivo = "File ordine senza prodotti";
        if (!motivo.empty()) return RichiestaRifiutata{"Il File Ordine non e' corretto", motivo};
    }
    std::string file;
    bool pronta = false;
    if (imp.bModoFTP) {
        // Other kinds cannot go by FTP at all (the exchange says so); an order file's request is built there.
        if ((tipo != "01" && tipo != "02") || daOrdine) return std::nullopt;
        file = FileRichiestaFTP(p, tipo);
    } else {
        // Over the line the request is built (2003 compatibility) as the transfer builds it; the file the
        // management software named, or the one just built, must be there with something in it.
        file = ResolveNoCase(app, p.opzioni.sFileIFCKIn);
        pronta = ControllaInvio(p, file, true);
    }
    const std::string nome = "richiesta " + TestoVisibile(file.substr(file.rfind('/') + 1));
    std::string motivo = FileNonInviabile(file, nome);
    if (motivo.empty() && !imp.bModoFTP && !pronta) motivo = "File " + nome + " non preparato";
    if (motivo.empty()) return std::nullopt;
    return RichiestaRifiutata{"Il File Richiesta non e' corretto", motivo};
}

Risultato CartellaScrivibile(const std::string& cartella) {
    const std::string prova = JoinPath(cartella, kFileProvaScrittura);
    std::remove(prova.c_str());  // one a broken run left behind
    std::FILE* f = std::fopen(prova.c_str(), "wbx");
    bool ok = f && std::fputs("prova\r\n", f) >= 0;
    if (f && std::fclose(f) != 0) ok = false;
    Risultato r = ok ? Risultato::Riuscito() : Risultato::Fallito(std::strerror(errno));
    if (f && std::remove(prova.c_str()) != 0 && r) r = Risultato::Fallito(std::strerror(errno));
    return r;
}

namespace {

// What the abort.dat an earlier run left says: a call cut after the wholesaler took its order is said in the
// function log (and in this call's session log), so that nobody sends the order again without knowing. Not a
// reason of this run's outcome.
void ChiamataPrecedente(Programma& p) {
    auto& st = p.sessione;
    st.sChiamataPrecedente.clear();
    std::string testo;
    if (!ReadWholeFile(JoinPath(p.percorsi.sPathApp, kFileAbort), testo)) return;
    const std::string stato = StatoInAbortDat(testo);
    std::string riga;
    if (stato == kStatoInviato)
        riga = "La chiamata precedente si e' interrotta dopo l'invio: il grossista ha ricevuto l'ordine (o la "
               "richiesta, o la posta) ma la risposta non e' stata ricevuta";
    else if (stato == kStatoNonConfermato)
        riga = "La chiamata precedente si e' interrotta dopo l'invio della fine dell'ordine (o della richiesta, o "
               "della posta), senza conferma del grossista: il grossista potrebbe averlo ricevuto, chiedere al "
               "grossista prima di inviarlo di nuovo";
    else if (stato == kStatoIniziata)
        riga = "La chiamata precedente non si e' conclusa e il grossista non ha ricevuto l'ordine";
    else
        return;
    const auto righe = SplitLines(testo);
    riga += " (" + TestoVisibile(Trim(righe.empty() ? std::string() : righe.front())) + ")";
    const auto motivi = st.aMotiviEsito;
    ScriviLogFunzione(p, riga, "SceltaChiamata");
    st.aMotiviEsito = motivi;
    st.sChiamataPrecedente = DataOraLog(p.Orologio().Now()) + " " + riga;
}

bool PreparaEChiama(Programma& p, const std::string& slot, DialoghiRichiesta* dialoghi) {
    bool risultato = false;
    auto& imp = p.impostazioni;
    auto& opz = p.opzioni;
    auto& perc = p.percorsi;
    // Steps 1 to 10: a failure ends the driver without a call.
    p.sessione.bProgrammaTerminato = false;
    p.sessione.sGrossistaChiamata = slot;
    const bool preparato = EseguiProcedura(p, "SceltaChiamata", false, [&] {
        p.Pump().process();
        p.Pump().process();
        // A new call first removes the previous call's answers, also when it is refused below: old answers
        // never stand beside a new call's abort.dat.
        CancellaRispostePrecedenti(p);
        ChiamataPrecedente(p);
        setAbortDat(p, "Scelta NomeGrossista :" + slot);
        StatoAbortDat(p, kStatoIniziata);
        perc.sFileImpostazioni = JoinPath(perc.sPathApp, NomeFileImpostazioni(slot));
        perc.sFileLogSessione = NomeLogSessione(slot, p.Orologio().Now());
        // No settings for the slot (or a slot that cannot name a file): no call with the values another slot
        // left behind.
        if (!SlotValido(slot) || !TrovaFileImpostazioni(perc.sFileImpostazioni)) {
            MessagBox(p, nullptr, "Errore di Trasmissione",
                      "Il File di Configurazione non esiste \r\nprima di effettuare la trasmissione "
                      "occorre configurarla.",
                      kMbOk + kMbIconExclamation);
            const std::string quale =
                SlotValido(slot) ? perc.sFileImpostazioni : "per il grossista " + TestoVisibile(slot);
            ScriviLogFunzione(p, "SceltaChiamata :file di configurazione mancante " + quale);
            return false;
        }
        LeggiImpostazioni(p, perc.sFileImpostazioni);
        if (p.sessione.bProgrammaTerminato) return false;
        // Nor a line guessed for a connection mode the program does not know.
        if (!imp.sModoNonValido.empty()) {
            MessagBox(p, nullptr, "Connessione con " + imp.sConnect,
                      "Modo di collegamento non gestito : " + imp.sModoNonValido, kMbOk + kMbIconStop);
            ScriviLogFunzione(p, "SceltaChiamata :modo di collegamento non gestito " + imp.sModoNonValido);
            return false;
        }
        // A number the call would use but cannot (a port outside 1-65535, a value that is not a number).
        if (!imp.aValoriRifiutati.empty()) {
            const auto& r = imp.aValoriRifiutati.front();
            const std::string testo = r.sChiave + " :" + TestoVisibile(r.sValore);
            MessagBox(p, nullptr, "Errore di Trasmissione",
                      "Impostazione non valida nel File di Configurazione :\r\n" + testo +
                          "\r\nla trasmissione non viene effettuata.",
                      kMbOk + kMbIconExclamation);
            ScriviLogFunzione(p, "SceltaChiamata :impostazione non valida " + testo);
            return false;
        }
        // A slot without any exchange is refused here, not looped on.
        if (!HaScambio(imp)) {
            MessagBox(p, nullptr, "Connessione con " + imp.sConnect, "Interfaccia non gestita : " + imp.sInterfaccia,
                      kMbOk + kMbIconStop);
            ScriviLogFunzione(p, "SceltaChiamata :interfaccia non gestita " + imp.sInterfaccia);
            return false;
        }
        if (imp.bModeIFCK && (imp.bCompMvn || opz.sFileIFCKIn.empty())) {
            const std::string tipo = TipoScambioIFCK({imp.bDisponibilita, imp.bRichDocs, p.richiesta.bRichListino,
                                                      imp.bOrdinePht, p.richiesta.bRichTrattatiPht});
            ImpostaFileScambio(opz, FileScambioProprio(tipo));
        }
        // The main window as the connection shows it, with the slot's own start page.
        ImpostaVisualizzazione(p, p.FrmMorven(), kFaseCollegamento, "Collegamento", imp.sConnect);
        std::string indirizzo;
        ImpostaMainBrowser(p, indirizzo, slot, true);
        imp.bTcpDir = false;
        p.sessione.bConnessioneChiusa = false;
        if (imp.bDisponibilita && !imp.bModeIFCK) {
            if (!imp.bCPJ) {
                imp.bCPJ = true;
                imp.sSettings = kFormatoSerialeCpj;
                imp.sCodiceCliente = CodiceClienteDisponibilita(imp.sCodiceCliente);
            }
            imp.bDispOrdine = {true, true, true};
        }
        return true;
    });
    if (!preparato) return false;

    // From here a failure is logged and the call goes on.
    const std::string& app = perc.sPathApp;

    // The answers must be storable before an order goes out: a folder that takes no file refuses the call.
    if (const Risultato scrivibile = CartellaScrivibile(app); !scrivibile) {
        MessagBox(p, nullptr, "Errore di Trasmissione",
                  "Impossibile scrivere nella cartella del programma :\r\n" + app +
                      "\r\nla trasmissione non viene effettuata.",
                  kMbOk + kMbIconStop);
        ScriviLogFunzione(p, "SceltaChiamata :cartella non scrivibile " + app + " :" + scrivibile.motivo);
        return false;
    }

    bool fine = false;
    Istruzione(p, "SceltaChiamata", kStadioSalta, [&] {
        if (imp.bRichDocs && imp.bCompMvn) {
            if (dialoghi) dialoghi->RicDocumenti(p);
            if (!imp.bRichDocs && !p.richiesta.bRichListino && !p.richiesta.bRichTrattatiPht) {
                MessagBox(p, nullptr, perc.sNomeProgramma, "Richiesta Documenti Annullata ",
                          kMbOk + kMbIconInformation);
                // The program ends at once, without the program-end procedure; a batch run's caller waits
                // for the end marker, so there the program-end procedure writes it.
                if (p.opzioni.bBlkRun) {
                    TerminaProgramma(p);
                } else {
                    p.sessione.bProgrammaTerminato = true;
                    p.Fine().EndProgram(0);
                }
                fine = true;
            }
        } else if (imp.bOrdinePht) {
            // The PHT order file lies in the application folder, as every work file does. The window replaces
            // it only when it writes the new order, so a file handed in is not lost to a window left without
            // one (and then no call is made). Where nobody can see the window, a batch run sends the file
            // handed in as it is.
            const std::string file = JoinPath(app, opz.sFileIFCKIn);
            if (dialoghi && !(opz.bBlkRun && opz.bSenzaSchermo)) {
                if (!dialoghi->OrdinePht(p)) fine = true;
            } else {
                ScriviLogFunzione(p, "SceltaChiamata :finestra FrmOrdinePht non disponibile, si usa " +
                                         opz.sFileIFCKIn);
            }
            if (!fine && !FileExists(file)) {
                ScriviLogFunzione(p, "SceltaChiamata :ordine PHT mancante " + opz.sFileIFCKIn);
                fine = true;
            }
        }
    });
    if (fine) return false;
    // An order built from the order file needs one to build it from: without one (or with one that cannot be
    // read whole) the request would go out without products, or empty, and the call would look answered.
    // Refused as the line refuses such a file, before the line is opened.
    if (const auto rifiuto = RichiestaNonValida(p)) {
        MessaggioAnnullamento(p, rifiuto->titolo, rifiuto->motivo);
        ScriviLogFunzione(p, "SceltaChiamata :" + rifiuto->motivo + ", trasmissione annullata");
        return false;
    }
    Istruzione(p, "SceltaChiamata", kStadioSalta, [&] {
        if (imp.bSendMes && dialoghi) dialoghi->Messaggio(p);
    });
    Istruzione(p, "SceltaChiamata", kStadioSalta, [&] { LoopTrasmissione(p); });
    risultato = true;
    return risultato;
}

// A call refused before its line opened: abort.dat says that nothing went out, the session log and the
// status file say why (the box and the function log said it already).
void ChiamataNonEffettuata(Programma& p) {
    StatoAbortDat(p, kStatoAnnullata);
    const auto& motivi = p.sessione.aMotiviEsito;
    const std::string motivo = motivi.empty() ? "chiamata non effettuata" : motivi.back();
    // A slot that cannot name a file names no session log either.
    const std::string& log = p.percorsi.sFileLogSessione;
    if (!log.empty() && log.find('/') == std::string::npos) {
        ScriviLog(p, p.percorsi.sFileLogSessione, false, DataOraLog(p.Orologio().Now()) + " Trasmissione Annullata");
        if (!p.sessione.sChiamataPrecedente.empty())
            ScriviLog(p, p.percorsi.sFileLogSessione, true, p.sessione.sChiamataPrecedente);
        ScriviLog(p, p.percorsi.sFileLogSessione, true, motivo);
    }
    Write_Status(p, "Trasmissione Annullata", "Nulla Inviato", 100, 0, "", "");
}

}  // namespace

bool SceltaChiamata(Programma& p, const std::string& slot, DialoghiRichiesta* dialoghi) {
    const bool fatta = PreparaEChiama(p, slot, dialoghi);
    if (!fatta && !p.sessione.bProgrammaTerminato) ChiamataNonEffettuata(p);
    // A batch run whose call was refused (no settings, an unknown interface, an error before the call, a PHT
    // order left without its file) still ends the program, so that its caller gets MorvenClient.end.
    if (!fatta && p.opzioni.bBlkRun && !p.sessione.bProgrammaTerminato) TerminaProgramma(p);
    return fatta;
}

}  // namespace morven
