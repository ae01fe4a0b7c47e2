/*
 * Sends the records built by the order readers one at a time, waiting for the wholesaler's reply
 * to each before moving on. Both senders share PreparaOrdine, which converts and reads the order,
 * and LimiteSuperato, which ends the transfer at step 3 once the phase or record time has run out.
 * Each accepted record restarts the record timer through nInizioTrasferimento. A record that is
 * refused, unanswered or interrupted by an exception is sent again on the next pass, so only those
 * limits or an ended line stop a failing transfer.
 */
#include "client/engine/order_send.h"

#include <cstdio>

#include "client/engine/errors.h"
#include "client/engine/frames.h"
#include "client/engine/helpers.h"
#include "client/engine/line_io.h"
#include "client/engine/logs.h"
#include "client/engine/order_file.h"
#include "client/engine/programma.h"
#include "client/engine/session.h"
#include "client/engine/work_files.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace morven {

namespace {

// The session-log line is the current time as DataOraLog formats it, followed by the banner text.
void Banner(Programma& p, const char* testo) {
    ScriviLog(p, p.percorsi.sFileLogSessione, true, DataOraLog(p.Orologio().Now()) + testo);
}

// The common start: convert (with bCsf) and read the order. False leaves step 3.
bool PreparaOrdine(Programma& p, Risultato (*lettore)(Programma&)) {
    auto& st = p.sessione;
    if (p.impostazioni.bCsf) {
        // Any previous ordseq.txt goes first, so when the conversion fails no earlier order is
        // left behind.
        std::remove(ResolveNoCase(p.percorsi.sPathApp, kFileOrdine).c_str());  // whatever its case
        if (!ConvertiOrdineCSF(p)) {
            st.nPassoSessione = kPassoRitenta;
            return false;
        }
    }
    if (!lettore(p)) {
        st.nPassoSessione = kPassoRitenta;
        return false;
    }
    // This sets the reply timeout for LeggiComm, and the record timer starts now that the order is
    // built.
    st.nTimeOutRicezione = 10;
    st.nInizioTrasferimento = SecondiSessione(p);
    return true;
}

// Phase and record limits; true (step 3 left) when one is passed.
bool LimiteSuperato(Programma& p) {
    if (!FaseScaduta(p) && !RecordScaduto(p)) return false;
    p.sessione.nPassoSessione = kPassoRitenta;
    return true;
}

}  // namespace

void MostraIndirizzoRisposta(Programma& p, const std::string& risposta) {
    const std::string url = IndirizzoDaRisposta(risposta);
    if (url.empty()) {
        ScriviLog(p, p.percorsi.sFileLogSessione, true, "Indirizzo non valido ignorato");
        return;
    }
    p.percorsi.sUltimoUrl = url;
    p.FrmMorven().MostraPagina(url);
}

std::string IndirizzoDaRisposta(const std::string& risposta) {
    const auto at = risposta.find("SI");
    if (at == std::string::npos) return {};
    std::string url = Mid(risposta, at + 1 + 4);
    while (!url.empty() && (url.back() == ' ' || url.back() == '\r' || url.back() == '\n')) url.pop_back();
    while (!url.empty() && url.front() == ' ') url.erase(0, 1);
    const std::string lower = LowerAscii(url);
    const bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    // Only the first "SI" counts. The prefix check ignores case, and a space, tab, quote, angle
    // bracket, control byte or non-ASCII byte anywhere refuses the whole address.
    if (!web || url.find_first_of(" \t\"'<>") != std::string::npos) return {};
    for (unsigned char c : url)
        if (c < 32 || c >= 127) return {};
    return url;
}

ContatoriTempo ContatoriSessione(Programma& p) {
    const auto& st = p.sessione;
    const auto now = SecondiSessione(p);
    // Remaining time is start + phase maximum - now, and elapsed time is now - start: opened at
    // 100 with a 600 maximum, at 250 it shows 450 and 150.
    return {FormattaTempo(st.nInizioCollegamento + st.nTimeMaxCorrente - now),
            FormattaTempo(now - st.nInizioCollegamento)};
}

void StatoTrasferimento(Programma& p, const std::string& testo, int nMax, int nValore) {
    const ContatoriTempo c = ContatoriSessione(p);
    Write_Status(p, testo, p.sessione.sStatoDettaglio, nMax, nValore, c.residuo, c.trascorso);
}

bool TxLORQ(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    Banner(p, " <<< Trasmissione Ordine >>>");
    if (!PreparaOrdine(p, LetturaOrdineMorven)) return false;
    int indice = 0;
    WaitMilliseconds(p, 1000);
    // Whatever is already waiting on the line is drained before the header goes.
    st.sStatoLinea = SvuotaComm(p, 2);
    for (;;) {
        try {
            StatoTrasferimento(p, "Trasmissione Ordine", st.nUltimoRecord, indice);
            if (LimiteSuperato(p)) return false;
            ScriviComm(p, st.aRecordOrdine[indice]);
            // FineInviata is signalled every time the end record is sent, resends included.
            if (indice == st.nUltimoRecord) FineInviata(p);
            // The header always waits half a second before its reply is read; over TCP, later
            // records are read at once.
            if (!(imp.bModoInternet && indice > 0)) WaitMilliseconds(p, 500);
            st.sStatoLinea = LeggiComm(p, st.nTimeOutRicezione);
            if (FineLinea(p, st.sStatoLinea)) return false;
            // A reply holding "SI" advances one record and restarts the record timer; "SI" is
            // tested first, so a reply holding both "SI" and "NO" counts as accepted. Only the
            // header's reply can open the browser.
            if (Contiene(st.sStatoLinea, "SI")) {
                if (indice == 0 && imp.bDispBrowser) MostraIndirizzoRisposta(p, st.sStatoLinea);
                StatoTrasferimento(p, "Trasmissione Ordine", st.nUltimoRecord, indice);
                st.nInizioTrasferimento = SecondiSessione(p);
                ++indice;
            } else if (Contiene(st.sStatoLinea, "NO") && indice >= 1) {
                st.sStatoLinea = SvuotaComm(p, 2);
            }
            // Once the end record has been accepted, the order is confirmed and step 20 follows.
            if (indice > st.nUltimoRecord) {
                InvioConfermato(p);
                StatoTrasferimento(p, "Trasmissione Ok", st.nUltimoRecord, indice);
                st.nPassoSessione = kPassoRiceviMancanti;
                return true;
            }
        } catch (...) {
            // Logged; the limits end a transfer that keeps failing.
            RegistraErrore(p, "TxLORQ", ErroreCorrente());
            if (LimiteSuperato(p)) return false;
        }
    }
}

bool TxComproject(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    Banner(p, " <<< Trasmissione Ordine CPJ >>>");
    if (!PreparaOrdine(p, LetturaOrdineComproject)) return false;
    int indice = 0;
    bool ultimoInviato = false;
    WaitMilliseconds(p, 3000);
    // With bCPJAAAA, the loop waits up to 30 seconds for a reply holding "AAAA", leaving early on
    // abort; when none comes, the sending starts anyway.
    if (imp.bCPJAAAA) {
        const auto inizio = p.Orologio().MonotonicMs();
        while (p.Orologio().MonotonicMs() - inizio <= 30000 && !st.bProceduraAbortita) {
            st.sStatoLinea = LeggiComm(p, st.nTimeOutRicezione);
            if (Contiene(st.sStatoLinea, "AAAA")) break;
        }
    }
    // The record limit counts from here: the wait for the announcement is not time spent on a record.
    st.nInizioTrasferimento = SecondiSessione(p);
    const std::string stato = imp.bDisponibilita ? "Richiesta Disponibilit\xe0" : "Trasmissione Ordine";
    // The wholesaler's closing line carries the client code; an empty code would match every line.
    const std::string& codice = imp.sCodiceCliente;
    for (;;) {
        try {
            StatoTrasferimento(p, stato, st.nUltimoRecord, indice);
            if (LimiteSuperato(p)) return false;
            // Once the end record has gone, it is not repeated unless a "NAK" clears
            // ultimoInviato.
            if (!ultimoInviato) ScriviComm(p, st.aRecordOrdine[indice]);
            if (indice == st.nUltimoRecord) {
                ultimoInviato = true;
                FineInviata(p);
            }
            WaitMilliseconds(p, 500);
            st.sStatoLinea = LeggiComm(p, st.nTimeOutRicezione);
            const std::string& r = st.sStatoLinea;
            if (FineLinea(p, r)) return false;
            bool avanzato = false;  // at most one record per reply
            // An "ACK" to an earlier record advances; an "ACK" to the end record only confirms,
            // and the transfer then waits for the closing line holding the client code.
            if (Contiene(r, "ACK")) {
                StatoTrasferimento(p, stato, st.nUltimoRecord, indice);
                st.nInizioTrasferimento = SecondiSessione(p);
                if (!ultimoInviato) {
                    ++indice;
                    avanzato = true;
                } else {
                    InvioConfermato(p);  // the last record taken; the closing line may still be lost
                }
            }
            // The line holding the client code is answered with "ACK" and advances one record, but
            // not a second time when an "ACK" in the same reply already advanced.
            if (!codice.empty() && r.find(codice) != std::string::npos) {
                ScriviComm(p, "ACK");
                StatoTrasferimento(p, stato, st.nUltimoRecord, indice);
                st.nInizioTrasferimento = SecondiSessione(p);
                if (!avanzato) ++indice;
            }
            // A "NAK" after the header drains the line and lets the current record, the end record
            // included, be sent again.
            if (Contiene(r, "NAK") && indice >= 1) {
                st.sStatoLinea = SvuotaComm(p, 2);
                ultimoInviato = false;
            }
            // An "AAAA" seen during the transfer drains the line rather than being taken as an
            // answer.
            if (Contiene(r, "AAAA")) st.sStatoLinea = SvuotaComm(p, 2);
            if (indice > st.nUltimoRecord) {
                InvioConfermato(p);
                StatoTrasferimento(p, imp.bDisponibilita ? "Richiesta Ok   " : "Trasmissione Ok", st.nUltimoRecord,
                                   indice);
                st.nPassoSessione = kPassoRiceviMancanti;
                return true;
            }
        } catch (...) {
            // Any exception is logged and the same record is retried on the next pass until a
            // limit ends the transfer.
            RegistraErrore(p, "TxComproject", ErroreCorrente());
            if (LimiteSuperato(p)) return false;
        }
    }
}

}  // namespace morven
