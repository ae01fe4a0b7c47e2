#include "client/session/loop.h"

#include <cstdio>

#include "client/engine/connection.h"
#include "client/engine/errors.h"
#include "client/engine/helpers.h"
#include "client/engine/line_io.h"
#include "client/engine/logs.h"
#include "client/engine/mail_receive.h"
#include "client/engine/mail_send.h"
#include "client/engine/markers.h"
#include "client/engine/message_box.h"
#include "client/engine/news_unpack.h"
#include "client/engine/order_file.h"
#include "client/engine/order_send.h"
#include "client/engine/programma.h"
#include "client/engine/session.h"
#include "client/engine/shortage_receive.h"
#include "client/session/answer_conversion.h"
#include "client/session/ftp_exchange.h"
#include "client/session/ifck_blocks.h"
#include "client/session/layout.h"
#include "client/session/answer_display.h"
#include "client/engine/menu.h"
#include "client/engine/work_files.h"
#include "platform/core/files.h"

namespace morven {

namespace {

constexpr std::string_view kNotizieErrate = "Ricezione Notizie ERRATA !";
constexpr std::string_view kCollegamentoInterrotto = "Collegamento Interrotto";
constexpr std::string_view kInterrottoSenzaRisposta =
    "Il collegamento si \xE8 interrotto prima della risposta del grossista.\r\n"
    "Ripetere la chiamata dal menu Collegamento.";
constexpr std::string_view kTrasmissioneAnnullata = "Trasmissione Annullata";
constexpr std::string_view kInterrottoDopoRisposta =
    "Il collegamento si \xE8 interrotto dopo la risposta del grossista:\r\n"
    "la risposta \xE8 stata salvata.";

bool Finale(PassoSessione passo) {
    return passo == kPassoTermina || passo == kPassoAbortito || passo == kPassoRisposteVisibili ||
           passo == kPassoFinestraNascosta;
}

void Stato(Programma& p, const std::string& testo) { Write_Status(p, testo, "", 100, 0, "", ""); }

bool NessunaVisualizzazione(const ImpostazioniGrossista& imp) { return !imp.bDispOrdine[0] && !imp.bDispOrdine[2]; }

// What the session was sending: an availability or IFCK request, the mail, or the order.
std::string CosaSiTrasmette(const Programma& p) {
    const auto& imp = p.impostazioni;
    if (imp.nTipoInterfaccia >= kClassePosta && !imp.bModeIFCK) return "Posta";
    if (imp.bDisponibilita || imp.bRichDocs || p.richiesta.bRichListino || p.richiesta.bRichTrattatiPht ||
        (imp.bModeIFCK && imp.bOrdinePht))
        return "Richiesta";
    return "Ordine";
}

// What went out, as the second line of the last status says it: "Ordine Inviato", "Richiesta Non Inviata",
// "Posta Non Confermata".
std::string CosaEStato(const Programma& p, const char* stato) {
    const std::string cosa = CosaSiTrasmette(p);
    std::string s = cosa + " " + stato;
    if (cosa != "Ordine") s.back() = 'a';
    return s;
}

// What the window says of a call whose end went out without the wholesaler's acknowledgement.
std::string TestoFineNonConfermata(const Programma& p) {
    const std::string cosa = CosaSiTrasmette(p);
    const std::string nome = cosa == "Posta" ? "la posta" : cosa == "Richiesta" ? "la richiesta" : "l'ordine";
    const std::string fine = cosa == "Posta" ? "della fine della posta" : "dell'ultimo record";
    const char* o = cosa == "Ordine" ? "o" : "a";
    return "Il collegamento si \xE8 interrotto dopo l'invio " + fine + " e prima della conferma del grossista:\r\n" +
           "il grossista potrebbe aver ricevuto " + nome + ". Chiedere al grossista prima di inviarl" + o +
           " di nuovo.";
}

// Its second status line.
std::string SecondaRigaNonConfermata(const Programma& p) {
    return CosaEStato(p, "Non Confermato") + ", Chiedere al Grossista";
}

// The order or request went out whole and its answer did not come whole. An exchange file's answer is not
// a shortage list: it is named as the answer it is.
void MancantiErrati(Programma& p) {
    const bool scambio = p.impostazioni.bModeIFCK || p.impostazioni.bModoFTP;
    const std::string ricezione = scambio ? "Ricezione Risposta ERRATA !" : "Ricezione Mancanti ERRATA !";
    const std::string testo = "Trasmissione " + CosaSiTrasmette(p) + " Corretta , " + ricezione;
    Write_Status(p, ricezione, CosaEStato(p, "Inviato") + ", Nessuna Risposta", 100, 0, "", "");
    MotivoEsito(p.sessione, testo);
    MessagBox(p, nullptr, TitoloConnessione(p.impostazioni), testo, kMbOk + kMbIconStop);
}

// The line opened in some attempt but nothing went out whole: the last message says that the transfer
// failed, not that the line never opened.
void TrasmissioneErrata(Programma& p) {
    const std::string testo = "Collegamento Riuscito , Trasmissione " + CosaSiTrasmette(p) + " ERRATA !";
    Write_Status(p, "Trasmissione " + CosaSiTrasmette(p) + " ERRATA !", CosaEStato(p, "Non Inviato"), 100, 0, "", "");
    MotivoEsito(p.sessione, testo);
    if (!p.percorsi.sFileLogSessione.empty()) ScriviLog(p, p.percorsi.sFileLogSessione, true, testo);
    MessagBox(p, nullptr, TitoloConnessione(p.impostazioni), testo, kMbOk + kMbIconStop);
}

// The end of the order, request or mail went out and its acknowledgement never came: the wholesaler may
// hold it. The call ends as one that broke off after the order went out, and says to ask the wholesaler.
void FineNonConfermata(Programma& p) {
    const std::string testo = "Trasmissione " + CosaSiTrasmette(p) + " Non Confermata !";
    Write_Status(p, std::string(kCollegamentoInterrotto), SecondaRigaNonConfermata(p), 100, 0, "", "");
    MotivoEsito(p.sessione, testo);
    if (!p.percorsi.sFileLogSessione.empty()) ScriviLog(p, p.percorsi.sFileLogSessione, true, testo);
    MessagBox(p, nullptr, TitoloConnessione(p.impostazioni), testo + "\r\n" + TestoFineNonConfermata(p),
              kMbOk + kMbIconStop);
}

// The end of the attempts without the answer: what the last attempts got to.
void FineTentativi(Programma& p) {
    const auto& st = p.sessione;
    if (st.bRichiestaInviata && CosaSiTrasmette(p) == "Posta") {
        const std::string testo = "Trasmissione Posta Corretta , Ricezione Notizie ERRATA !";
        Write_Status(p, "Ricezione Notizie ERRATA !", CosaEStato(p, "Inviato") + ", Nessuna Risposta", 100, 0, "",
                     "");
        MotivoEsito(p.sessione, testo);
        MessagBox(p, nullptr, TitoloConnessione(p.impostazioni), testo, kMbOk + kMbIconStop);
    } else if (st.bRichiestaInviata)
        MancantiErrati(p);
    else if (st.bFineRichiestaInviata)
        FineNonConfermata(p);
    else if (st.bLineaAperta)
        TrasmissioneErrata(p);
    else
        CollegamentoImpossibile(p, TitoloConnessione(p.impostazioni));
}

std::string DueCifre(int v) { return PadLeft(v, 2, "0"); }

// A refused order or value: said in a box, and the session ends without a call (its end says why).
bool Annulla(Programma& p, const std::string& titolo, const std::string& motivo) {
    auto& st = p.sessione;
    MessaggioAnnullamento(p, titolo, motivo);
    st.sAnnullamento = titolo + (motivo.empty() ? std::string() : " : " + motivo);
    return false;
}

// A session that sends an order reads the order before the first call: a broken order file ends the session
// here, not after six or sixteen calls that could never send it.
bool OrdineLeggibile(Programma& p) {
    auto& imp = p.impostazioni;
    if (imp.bModoFTP || imp.bModeIFCK || imp.nTipoInterfaccia >= kClassePosta) return true;
    // The client code goes in every record: one the line cannot carry is the settings' fault, not the order's.
    if (const std::string motivo = CodiceClienteNonTrasmissibile(p.impostazioni); !motivo.empty())
        return Annulla(p, "Il Codice Cliente non e' corretto", motivo);
    if (imp.bCsf && !ConvertiOrdineCSF(p)) return Annulla(p, "Il File Ordine non e' corretto", "");
    // The reader's reason (the line, the character) follows the message.
    if (const Risultato letto = imp.bCPJ ? LetturaOrdineComproject(p) : LetturaOrdineMorven(p); !letto)
        return Annulla(p, "Il File Ordine non e' corretto", letto.motivo);
    // An order of its header alone orders nothing: refused as an empty file is, unless it carries a message
    // (a message call; an availability request carries none).
    std::string testo;
    ReadWholeFile(ResolveNoCase(p.percorsi.sPathApp, kFileOrdine), testo);
    std::string messaggio = MessaggioDellaChiamata(p).sMes1;
    std::erase_if(messaggio, [](char c) { return c == '\r' || c == '\n'; });
    if (OrdineSenzaProdotti(SplitLines(testo)) && (imp.bDisponibilita || Trim(messaggio).empty()))
        return Annulla(p, "Il File Ordine non e' corretto", "File ordine senza prodotti");
    return true;
}

// After a failure or before the first call: call again, fall back from the socket to the modem, or end.
void DecidiTentativo(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    st.bNotizieRicevute = false;
    if (!imp.bModoInternet) {
        st.nMaxTentativi = 6;
        if (!SettaggioModem(p)) return;  // the program ended, or an abort: the loop sees it
    } else {
        st.nMaxTentativi = 16;
    }
    if (st.bMancantiRicevuti) {
        // The modem's set-up above wrote its own status; the answer is kept.
        Write_Status(p, std::string(kNotizieErrate), "Risposta Ricevuta", 100, 0, "", "");
        MessagBox(p, nullptr, TitoloConnessione(p.impostazioni), "Trasmissione Ordine Corretta , Ricezione Notizie ERRATA !",
                  kMbOk + kMbIconStop);
        TerminaProgramma(p);
        return;
    }
    // An order that went out, or whose end went out, is never sent again unless the settings ask for it: no
    // new call and no fall-back to the modem, and the message says what happened.
    if ((st.bOrdineTrasmesso || st.bFineInviata) && !p.opzioni.bRitentaMancanti) {
        FineTentativi(p);
        TerminaProgramma(p);
        return;
    }
    if (st.nTentativo < st.nMaxTentativi) {
        ++st.nTentativo;
        st.bOrdineTrasmesso = false;
        st.bFineInviata = false;
        st.nPassoSessione = kPassoChiama;
        return;
    }
    if (imp.bModoInternet) {
        if (imp.bModoMisto) {
            st.nTentativo = 0;
            imp.bModoInternet = false;
            std::string ras = imp.sNomeRas;
            if (!ras.empty() && IsRasEntryConnected(p, ras)) HangUpRasEntry(p, ras);
            st.nPassoSessione = kPassoRitenta;
            return;
        }
        FineTentativi(p);
        TerminaProgramma(p);
        return;
    }
    FineTentativi(p);
    TerminaProgramma(p);
}

void PassoRicezione(Programma& p) {
    auto& st = p.sessione;
    st.bOrdineTrasmesso = true;
    if (p.impostazioni.bCPJ)
        RxComproject(p);
    else
        RxLORQ(p);
    if (st.nPassoSessione == kPassoRitenta && !p.opzioni.bRitentaMancanti) st.nTentativo = st.nMaxTentativi + 1;
}

// The stream transfers of mail and news run only on a socket: a slot that fell back to the modem frames them.
bool FlussoTcp(const ImpostazioniGrossista& imp) { return imp.bTcpDir && imp.bModoInternet; }

void PassoRispostaIFCK(Programma& p) {
    auto& st = p.sessione;
    st.bOrdineTrasmesso = true;
    const std::string risposta = ResolveNoCase(p.percorsi.sPathApp, p.opzioni.sFileIFCKOut);
    // Only a whole answer is converted into the older answer files, and only an order or availability answer.
    const auto& imp = p.impostazioni;
    if (RxMorvenFCK(p, risposta) && imp.bCompMvn && !imp.bRichDocs && !p.richiesta.bRichListino &&
        !p.richiesta.bRichTrattatiPht)
        ConvertiMancantiA2003(p, risposta);
    if (st.nPassoSessione == kPassoRitenta && !p.opzioni.bRitentaMancanti) st.nTentativo = st.nMaxTentativi + 1;
}

// Receives the mail and news archive over the line and unpacks it.
void RiceviNotizie(Programma& p) {
    auto& st = p.sessione;
    st.nPassoRipresa = kPassoRiceviPosta;
    st.nTimeMaxCorrente = p.impostazioni.nTimeMaxRxP;
    // An update left by an earlier news archive must not be taken for one of this archive.
    for (const std::string& stale :
         {std::string(kFileAggiornamento), std::string(kFileAggiornamento) + ".run", std::string(kFileProfilo)}) {
        const std::string f = ResolveNoCase(JoinPath(p.percorsi.sPathApp, kCartellaNotizie), stale);
        if (FileExists(f)) std::remove(f.c_str());
    }
    const bool ricevute = FlussoTcp(p.impostazioni) ? RxPOSTATcp(p) : RxPosta(p);
    st.bUpgradeRicevuto = false;
    st.bProfiloRicevuto = false;
    if (!ricevute) {
        // The status file and the session log say the news failed, not the last block's progress.
        Stato(p, std::string(kNotizieErrate));
        ScriviLog(p, p.percorsi.sFileLogSessione, true, "Ricezione notizie non riuscita");
    }
    if (st.bNotizieRicevute) {
        p.FrmMorven().MostraStato("Scompattazione Notizie");
        // News that cannot be unpacked do not fail the call: the status and the session log say so.
        if (const Risultato r = p.opzioni.bBlkRun ? BLKScompattaNotizie(p) : ScompattaNotizie(p); !r) {
            Write_Status(p, "Notizie Ricevute Ma Non Espandibili", "", 100, 100, "", "");
            ScriviLog(p, p.percorsi.sFileLogSessione, true, "Notizie ricevute ma non espandibili: " + r.motivo);
        }
        const std::string news = JoinPath(p.percorsi.sPathApp, kCartellaNotizie);
        st.bUpgradeRicevuto = FileExists(ResolveNoCase(news, kFileAggiornamento));
        st.bProfiloRicevuto = FileExists(ResolveNoCase(news, kFileProfilo));
    }
    // A documents request ends showing its documents; a failed receive still goes to the retry decision.
    const auto& imp = p.impostazioni;
    if ((imp.bRichDocs || p.richiesta.bRichListino || p.richiesta.bRichTrattatiPht) &&
        st.nPassoSessione != kPassoRitenta && st.nPassoSessione != kPassoAbortito)
        st.nPassoSessione = kPassoFineDocumenti;
}

// Sends the mail archive over the line.
void InviaPosta(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    Stato(p, "CONNESSO " + imp.sSpeedComm);
    st.nTimeMaxCorrente = imp.nTimeMaxTxP;
    WaitMilliseconds(p, 2000);
    if (FlussoTcp(imp))
        txPostaTCP(p);
    else
        TxPosta(p, JoinPath(p.percorsi.sPathApp, kArchivioPosta));
    if (!imp.bModoInternet) WaitMilliseconds(p, 5000);
}

// The end of a call with its answer: the last status on screen and in winstat.dat is the same, the status
// the transfers ended on ("Ricezione Ok", "Notizie Ricevute Ma Non Espandibili") stays as its second line,
// and the transfer's time counters go (they counted a phase that is over).
void InizioFine(Programma& p) {
    const std::string& ultimo = p.fileStato.sInSospeso.empty() ? p.fileStato.sScritto : p.fileStato.sInSospeso;
    const std::string prima = Trim(ultimo.substr(0, ultimo.find_first_of("\r\n")));
    Write_Status(p, "Fine Collegamento ", prima == "Fine Collegamento" ? "" : prima, 100, 100, "", "");
    p.FrmMorven().Refresh();
}

void EseguiPasso(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    const PassoSessione passo = st.nPassoSessione;
    switch (passo) {
        case kPassoRitenta: DecidiTentativo(p); break;
        case kPassoChiama:
            imp.sSpeedComm.clear();
            st.nTimeMaxCorrente = imp.nTimeMaxOrd;
            // An attempt that fails before it sets a step (the socket refuses the host or port) is a failed
            // attempt: counted, never made again and again.
            if (!EseguiChiamata(p) && st.nPassoSessione == kPassoChiama) st.nPassoSessione = kPassoRitenta;
            break;
        case kPassoConnesso:
            Stato(p, "CONNESSO " + imp.sSpeedComm);
            st.nTimeOutRicezione = 0;
            st.nPassoSessione = kPassoInviaOrdine;
            break;
        case kPassoRiceviMancanti: PassoRicezione(p); break;
        case kPassoInviaOrdine:
            if (imp.bCPJ)
                TxComproject(p);
            else
                TxLORQ(p);
            break;
        case kPassoRiceviPosta: RiceviNotizie(p); break;
        case kPassoInviaPosta: InviaPosta(p); break;
        case kPassoFineDocumenti:
            InizioFine(p);
            if (NessunaVisualizzazione(imp)) {
                st.nPassoSessione = kPassoTermina;
            } else {
                DisplayDocumentiFinestra(p);
                st.nPassoSessione = kPassoRisposteVisibili;
            }
            break;
        case kPassoFineOrdine:
            InizioFine(p);
            if (imp.bDispOrdine[0]) {
                DisplayMancantiFinestra(p);
                st.nPassoSessione = kPassoRisposteVisibili;
            } else {
                st.nPassoSessione = kPassoTermina;
            }
            break;
        case kPassoFinePosta:
            InizioFine(p);
            if (NessunaVisualizzazione(imp)) {
                st.nPassoSessione = kPassoTermina;
            } else {
                ImpostaVisualizzazione(p, p.FrmMorven(), kFaseFine, "Fine", imp.sConnect);
                DisplayPosta(p, p.FrmMorven());
                st.nPassoSessione = kPassoRisposteVisibili;
            }
            break;
        case kPassoInviaIFCK:
            TxMorvenFCK(p, ResolveNoCase(p.percorsi.sPathApp, p.opzioni.sFileIFCKIn), kBloccoIFCK, true, false);
            break;
        case kPassoRiceviIFCK: PassoRispostaIFCK(p); break;
        case kPassoFTP:
            ChiamaFTP(p, p.Inet());
            break;
        // No procedure: before the first step and at the final ones the loop goes round (or ends).
        case kPassoNessuno:
        case kPassoRisposteVisibili:
        case kPassoAbortito:
        case kPassoTermina:
        case kPassoFinestraNascosta: break;
    }
    // A failure of the line or of a limit in this step is a line of the function log when the step failed.
    GuastiDelPasso(p, st.nPassoSessione == kPassoRitenta || st.nPassoSessione == kPassoAbortito ||
                          st.bProceduraAbortita);
    // What the run got to, kept across its attempts for the last message and the outcome line.
    if (passo == kPassoChiama && (st.nPassoSessione == kPassoConnesso || st.nPassoSessione == kPassoInviaIFCK ||
                                  st.nPassoSessione == kPassoInviaPosta))
        st.bLineaAperta = true;
    if (st.bOrdineTrasmesso || (passo == kPassoInviaPosta && st.nPassoSessione == kPassoRiceviPosta))
        st.bRichiestaInviata = true;
    switch (passo) {
        case kPassoRitenta: case kPassoChiama: case kPassoConnesso: case kPassoRiceviMancanti:
        case kPassoInviaOrdine: case kPassoRiceviPosta: case kPassoInviaIFCK: case kPassoRiceviIFCK:
            FineAbortita(st);
            break;
        default: break;
    }
}

bool CartellaNewsConFile(const PercorsiLavoro& percorsi) {
    const auto news = FindNameNoCase(percorsi.sPathApp, kCartellaNotizie);
    if (!news) return false;
    for (const auto& e : ListFolder(JoinPath(percorsi.sPathApp, *news), "*.*"))
        if (e.kind == EntryKind::File) return true;
    return false;
}

void InizioSessione(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    if (p.oggetti.oMSComm) p.oggetti.oMSComm->RThreshold = 0;
    p.FrmMorven().SetCaption(TitoloChiamata(p, imp.sConnect));
    st.bProceduraAbortita = false;
    st.bConnessioneChiusa = false;
    st.nTentativo = 0;
    // An order sent by an earlier session (a second session after a confirmation) is not this one's.
    st.bOrdineTrasmesso = false;
    st.bFineInviata = false;
    st.nPassoSessione = imp.bModoFTP ? kPassoFTP : kPassoRitenta;
    st.nTimeMaxCorrente = imp.nTimeMaxOrd;
    st.nTimeOutRecord = 30;
    st.nTimeOutRicezione = 10;
    const DateTime now = p.Orologio().Now();
    setAbortDat(p, "Trasmissione Iniziata :" + DueCifre(now.month) + "-" + DueCifre(now.day) + "-" +
                       PadLeft(now.year, 4, "0") + " " + DueCifre(now.hour) + ":" + DueCifre(now.minute) + ":" +
                       DueCifre(now.second) + "\r\nNomeGrossista :" + imp.sConnect + "\r\nCodice    :" +
                       imp.sCodiceCliente);
    ScriviLog(p, p.percorsi.sFileLogSessione, false, "");
    if (!st.sChiamataPrecedente.empty()) ScriviLog(p, p.percorsi.sFileLogSessione, true, st.sChiamataPrecedente);
    st.sAnnullamento.clear();
    st.bNotizieRicevute = false;
    st.bMancantiRicevuti = false;
    // A batch run starts with an empty news folder; one that is empty already needs nothing (and logs no
    // failed deletion, which the run's outcome would take for a reason).
    if (p.opzioni.bBlkRun && CartellaNewsConFile(p.percorsi)) CancellaNews(p);
    if (p.opzioni.bDebug && p.oggetti.oFrmDebug) p.oggetti.oFrmDebug->Show();
    StatoAbortDat(p, kStatoIniziata);
    if (!OrdineLeggibile(p)) st.nPassoSessione = kPassoAbortito;
}

void FineSessione(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    const PassoSessione passo = st.nPassoSessione;
    if (passo == kPassoFinestraNascosta) p.FrmMorven().Hide();
    if (passo == kPassoAbortito) {
        // Each clean-up statement on its own (a window without one of the controls logs it), so that nothing
        // stands between a batch run and its end.
        auto pulizia = [&](auto&& f) { Istruzione(p, "LoopTrasmissione", kStadioSalta, f); };
        pulizia([&] {
            if (p.oggetti.oMSComm && p.oggetti.oMSComm->PortOpen()) p.oggetti.oMSComm->SetPortOpen(false);
        });
        // The window says that the call ended without its answer on screen (not the connection phase and an
        // empty status, as if it still ran): the end layout with its close button, the heading, the status (also
        // in winstat.dat, for the program that follows the call) and a line in the session log. A call refused
        // before its line opened says why it sent nothing; one that broke off says how far it got.
        const bool risposta = st.bMancantiRicevuti;
        const bool annullata = !st.sAnnullamento.empty();
        const bool inviata = st.bRichiestaInviata && !risposta;
        const bool nonConfermata = !st.bRichiestaInviata && !risposta && st.bFineRichiestaInviata;
        const std::string cosa = CosaSiTrasmette(p);
        const std::string titolo(annullata ? kTrasmissioneAnnullata : kCollegamentoInterrotto);
        std::string secondo = risposta ? "Risposta Ricevuta" : "Nessuna Risposta";
        std::string testo(risposta ? kInterrottoDopoRisposta : kInterrottoSenzaRisposta);
        if (annullata) {
            secondo = "Nulla Inviato";
            testo = st.sAnnullamento + "\r\nNulla e' stato inviato al grossista.";
            StatoAbortDat(p, kStatoAnnullata);
        } else if (inviata) {
            secondo = CosaEStato(p, "Inviato") + ", Nessuna Risposta";
            testo = TestoInviatoSenzaRisposta(p);
        } else if (nonConfermata) {
            secondo = SecondaRigaNonConfermata(p);
            testo = TestoFineNonConfermata(p);
        }
        pulizia([&] { ImpostaVisualizzazione(p, p.FrmMorven(), kFaseFine, titolo, imp.sConnect); });
        pulizia([&] { Write_Status(p, titolo, secondo, 100, 0, "", ""); });
        pulizia([&] { p.FrmMorven().MostraMessaggi(testo); });
        const std::string riga = annullata ? titolo + " : " + st.sAnnullamento : titolo;
        pulizia([&] {
            if (!p.percorsi.sFileLogSessione.empty()) ScriviLog(p, p.percorsi.sFileLogSessione, true, riga);
        });
        MotivoEsito(p.sessione, annullata ? st.sAnnullamento : titolo);
        // The wholesaler menu, locked while the call ran, is offered again.
        pulizia([&] { ImpostaElencoConnessioni(p, p.FrmMorven(), false); });
        // A batch run has a caller waiting for the end marker: an aborted session ends the program too.
        if (p.opzioni.bBlkRun) TerminaProgramma(p);
    }
    if (passo == kPassoTermina) {
        if (!imp.bModoInternet && p.oggetti.oMSComm && p.oggetti.oMSComm->PortOpen())
            p.oggetti.oMSComm->SetPortOpen(false);
        TerminaProgramma(p);
    }
    if (passo == kPassoRisposteVisibili && !imp.bDisponibilita) {
        if (imp.bModoInternet) {
            std::string ras = imp.sNomeRas;
            if (!ras.empty() && IsRasEntryConnected(p, ras)) HangUpRasEntry(p, ras);
        } else if (p.oggetti.oMSComm && p.oggetti.oMSComm->PortOpen()) {
            p.oggetti.oMSComm->SetPortOpen(false);
        }
    }
    // The answer shown waits for the pharmacist (an availability answer for the confirm or refuse); a batch
    // run nobody can see ends instead, with the answer stored and, for availability, neither sent.
    if (passo == kPassoRisposteVisibili && p.opzioni.bBlkRun && p.opzioni.bSenzaSchermo) {
        ScriviLogFunzione(p, imp.bDisponibilita
                                 ? "LoopTrasmissione :nessuno schermo per la conferma, disponibilita' non confermata"
                                 : "LoopTrasmissione :nessuno schermo per mostrare la risposta");
        TerminaProgramma(p);
    }
}

}  // namespace

std::string TestoInviatoSenzaRisposta(const Programma& p) {
    const std::string cosa = CosaSiTrasmette(p);
    const std::string nome = cosa == "Posta" ? "la posta" : cosa == "Richiesta" ? "la richiesta" : "l'ordine";
    const char* o = cosa == "Ordine" ? "o" : "a";
    return "Il collegamento si \xE8 interrotto dopo l'invio e prima della risposta del grossista:\r\n" + nome +
           " \xE8 stat" + o + " ricevut" + o + " dal grossista. Chiedere al grossista prima di inviarl" + o +
           " di nuovo.";
}

void MessaggioAnnullamento(Programma& p, const std::string& titolo, const std::string& motivo) {
    MessagBox(p, nullptr, TitoloConnessione(p.impostazioni),
              titolo + " : trasmissione annullata." + (motivo.empty() ? std::string() : "\r\n" + motivo),
              kMbOk + kMbIconStop);
}

bool LoopTrasmissione(Programma& p) {
    auto& st = p.sessione;
    st.bProgrammaTerminato = false;
    auto passo = [&](auto&& f) {
        try {
            f();
        } catch (...) {
            // Logged; the session ends as aborted rather than going round on a step that keeps failing.
            RegistraErrore(p, "LoopTrasmissione", ErroreCorrente());
            st.nPassoSessione = kPassoAbortito;
        }
    };
    st.bChiamataIniziata = true;
    passo([&] { InizioSessione(p); });
    while (!Finale(st.nPassoSessione) && !st.bProgrammaTerminato) {
        passo([&] { EseguiPasso(p); });
        if (st.bProgrammaTerminato) break;
        passo([&] { p.Pump().process(); });
    }
    if (!st.bProgrammaTerminato) passo([&] { FineSessione(p); });
    passo([&] { GuastiDelPasso(p, st.nPassoSessione == kPassoAbortito); });
    // A progress still held back from the status file goes there now: a window left open after the call
    // runs no more waits that would write it.
    passo([&] { ScriviStatoInSospeso(p, true); });
    return true;
}

}  // namespace morven
