/*
 * Turns the line controls' events into session state. The socket's connect, accept, close, error
 * and send-complete handlers set sStatoLinea and the session's line flags; a serial receive event
 * resumes the session at its resume step; FTP commands are copied to the session log.
 * CollegaEventiLinea binds the handlers, each holding a reference to the Programma, which must
 * therefore outlive the controls' event calls.
 */
#include "client/session/line_events.h"

#include "client/engine/errors.h"
#include "client/engine/line_io.h"
#include "client/engine/logs.h"
#include "client/engine/markers.h"
#include "client/engine/message_box.h"
#include "client/engine/programma.h"
#include "client/engine/session.h"

#include <string>
#include <utility>

namespace morven {

// Two error numbers mean a lost connection that is also closed, three a lost connection left as it
// is; every other number asks the user what to do.
EsitoErroreSocket EsitoPerErroreSocket(int numero) {
    switch (numero) {
        case 10053:
        case 10054:
            return EsitoErroreSocket::LineaPersaChiudi;
        case 10060:
        case 10061:
        case 10065:
            return EsitoErroreSocket::LineaPersa;
        default:
            return EsitoErroreSocket::Chiedi;
    }
}

void ChiudiTenendoRicevuti(TcpSocket& s) {
    if (s.State() == TcpSocket::sckClosed) return;
    // The received queue is taken out before Close and put back after it, with any bytes still
    // waiting appended, so what arrived before the break stays readable whatever Close does to the
    // socket.
    std::string ricevuti = std::move(s.sCodaRicezione);
    if (s.BytesReceived() >= 1) ricevuti += s.GetData();
    s.Close();
    s.sCodaRicezione = std::move(ricevuti);
}

void Winsock1_Connect(Programma& p) {
    p.sessione.sStatoLinea = "CONNECT";
    // The line opened, even when the wholesaler closes it before the call notices: such a call is no
    // "Collegamento Impossibile".
    p.sessione.bLineaAperta = true;
}

void Winsock1_ConnectionRequest(Programma& p, long requestId) {
    EseguiProceduraVoid(p, "Winsock1_ConnectionRequest", [&] {
        Write_Status(p, "Richiesta Connessione", "", 100, 0, "", "");
        TcpSocket& s = p.Winsock();
        // Any socket not closed is closed before Accept, so the incoming request replaces whatever
        // the socket held.
        if (s.State() != TcpSocket::sckClosed) s.Close();
        s.Accept(requestId);
        Write_Status(p, "Connesso", "", 100, 0, "", "");
        p.sessione.sStatoLinea = "CONNECT ";
    });
}

void Winsock1_Close(Programma& p) {
    EseguiProceduraVoid(p, "Winsock1_Close", [&] {
        Write_Status(p, "Connessione Chiusa", "", 100, 0, "", "");
        // The wholesaler closed the line (an orderly close): said in the session log and, when the call
        // ends without its answer, in the outcome line.
        ScriviGuasto(p, "Winsock1_Close", "connessione chiusa dal grossista");
        p.sessione.sStatoLinea = kLineaPersa;
        // Both in-progress flags go false with the line, as neither transfer can go on over a
        // closed connection.
        p.sessione.bConnessioneChiusa = true;
        p.sessione.bRicezioneInCorso = false;
        p.sessione.bInvioInCorso = false;
    });
}

void Winsock1_Error(Programma& p, int numero, std::string_view descrizione) {
    EseguiProceduraVoid(p, "Winsock1_Error", [&] {
        switch (EsitoPerErroreSocket(numero)) {
            case EsitoErroreSocket::LineaPersaChiudi: {
                // A reset or abort of the connection: said as the orderly close is.
                const std::string testo = "connessione interrotta (errore " + std::to_string(numero) + " " +
                                          std::string(descrizione) + ")";
                ScriviGuasto(p, "Winsock1_Error", testo);
                p.sessione.sStatoLinea = kLineaPersa;
                // Unlike the refused-connection case below, this one closes the socket, keeping
                // the bytes already received.
                ChiudiTenendoRicevuti(p.Winsock());
                return;
            }
            case EsitoErroreSocket::LineaPersa: {
                // A connection refused or not answered: the session log and the outcome say where to and why.
                const TcpSocket& s = p.Winsock();
                const std::string testo = "connessione a " + s.RemoteHost + ":" + std::to_string(s.RemotePort) +
                                          " non riuscita (errore " + std::to_string(numero) + " " +
                                          std::string(descrizione) + ")";
                ScriviGuasto(p, "Winsock1_Error", testo);
                p.sessione.sStatoLinea = kLineaPersa;
                return;
            }
            case EsitoErroreSocket::Chiedi:
                break;
        }
        const std::string testo = "Errore :" + std::to_string(numero) + " " + std::string(descrizione);
        const MsgResult r =
            MessagBox(p, p.oggetti.oFrmMorven, "Errore Socket", testo, kMbAbortRetryIgnore + kMbIconStop + kMbDefButton2);
        // The box's default is the second button, Retry, which marks the line lost for the session
        // to decide; Abort and Ignore both end the program.
        if (r == kMsgRetry) {
            p.sessione.sStatoLinea = kLineaPersa;
        } else {
            TerminaProgramma(p);
        }
    });
}

void Winsock1_SendComplete(Programma& p) { p.sessione.bInvioInCorso = false; }

void MSComm1_OnComm(Programma& p, int evento) {
    EseguiProceduraVoid(p, "MSComm1_OnComm", [&] {
        if (evento != kComEvReceive) return;
        // A threshold of 0 stops further receive events, so one reception wakes the session once
        // and moves it to the step it was waiting to resume.
        p.MSComm().RThreshold = 0;
        p.sessione.nPassoSessione = p.sessione.nPassoRipresa;
    });
}

void Ftp1_CommandTrace(Programma& p, std::string_view primo, std::string_view secondo) {
    ScriviLog(p, p.percorsi.sFileLogSessione, true, "FTP:" + std::string(primo) + " " + std::string(secondo));
}

void CollegaEventiLinea(Programma& p) {
    if (TcpSocket* s = p.oggetti.oWinsock) {
        // Each control is bound only when it exists; binding again replaces the earlier handlers.
        s->events.Connect = [&p] { Winsock1_Connect(p); };
        s->events.ConnectionRequest = [&p](long id) { Winsock1_ConnectionRequest(p, id); };
        s->events.Close = [&p] { Winsock1_Close(p); };
        s->events.Error = [&p](int n, const std::string& d) { Winsock1_Error(p, n, d); };
        s->events.SendComplete = [&p] { Winsock1_SendComplete(p); };
    }
    if (FtpClient* f = p.oggetti.oInet) {
        f->CommandTrace = [&p](const std::string& a, const std::string& b) { Ftp1_CommandTrace(p, a, b); };
    }
}

}  // namespace morven
