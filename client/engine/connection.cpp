#include "client/engine/connection.h"

#include <stdexcept>
#include <string_view>

#include "client/engine/errors.h"
#include "client/engine/helpers.h"
#include "client/engine/line_io.h"
#include "client/engine/logs.h"
#include "client/engine/markers.h"
#include "client/engine/message_box.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/programma.h"
#include "platform/dialup/dialup.h"
#include "platform/core/text.h"

namespace morven {

namespace {

int SlotIndex(int tentativo, int perSlot) {
    if (tentativo < 1) tentativo = 1;
    return ((tentativo - 1) / perSlot) % 3;
}

}  // namespace

std::string VelocitaConnessione(const std::string& reply) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"300", "  300"},     {"1200", " 1200"},   {"2400", " 2400"},   {"4800", " 4800"},
        {"9600", " 9600"},    {"12000", "12000"}, {"14400", "14400"}, {"19200", "19200"},
        {"28800", "28800"}, {"31200", "31200"}, {"33600", "33600"}, {"57600", "57600"},
    };
    std::string speed = "-----";
    for (const auto& [found, stored] : kTable)
        if (reply.find(found) != std::string::npos) speed = std::string(stored);
    return speed;
}

std::string TelefonoPerTentativo(const std::array<std::string, 3>& telefoni, int tentativo) {
    return Trim(telefoni[SlotIndex(tentativo, 1)]);
}

HostPorta HostPerTentativo(const std::array<std::string, 3>& indirizzi, int porta, bool autoIncPorta, int tentativo) {
    if (!autoIncPorta) return {Trim(indirizzi[0]), porta};
    return {Trim(indirizzi[SlotIndex(tentativo, 2)]), porta + (tentativo < 1 ? 0 : tentativo - 1)};
}

}  // namespace morven

// ---------------------------------------------------------------------------------------------------------
// Modem and TCP

namespace morven {

namespace {

void Stato(Programma& p, const std::string& testo) { Write_Status(p, testo, "", 100, 0, "", ""); }

// The line is open: show it, start the session time and choose the first transfer.
void Connesso(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    Stato(p, "Connesso ");
    auto& main = p.FrmMorven();
    main.MostraTraccia(st.sTracciaEventi);
    main.AvanzamentoVisibile(true);
    st.nInizioCollegamento = SecondiSessione(p);
    st.nPassoSessione = imp.nTipoInterfaccia >= kClassePosta ? kPassoInviaPosta : kPassoConnesso;
    if (imp.bModeIFCK) st.nPassoSessione = kPassoInviaIFCK;
}

void ConfiguraPorta(Programma& p) {
    auto& port = p.MSComm();
    const auto& imp = p.impostazioni;
    port.DTREnable = true;
    port.EOFEnable = false;
    port.RTSEnable = true;
    port.Handshaking = 2;
    port.InBufferSize = 10240;
    port.InputLen = 0;
    port.InputMode = 0;
    port.ParityReplace.clear();
    port.NullDiscard = false;
    port.OutBufferSize = 2048;
    port.CommPort = imp.nCommPort;
    // sSpeedComm holds the configured speed until a call stores its connect speed there (emptied by the
    // connect step, "NET  " after a TCP call): a modem fall-back after TCP calls gets the slot's own speed.
    const bool velocita = !imp.sSpeedComm.empty() &&
                          imp.sSpeedComm.find_first_not_of("0123456789") == std::string::npos;
    std::string speed = velocita ? imp.sSpeedComm : imp.sSpeedCommPorta;
    if (speed.empty()) speed = kVelocitaPredefinita;
    port.Settings = speed + "," + imp.sSettings;
}

constexpr int kTentativiModem = 6;

// Tries one step of the modem's set-up (`prova` sends and returns what the modem said, kept as the line's
// last event) until the modem says "OK": true then. False when the call is aborted, or after six tries
// without it: the modem counts as silent, the main window shows "Il Modem Non Risponde !!!" and the
// program ends.
template <class Prova>
bool RispondeOK(Programma& p, Prova prova) {
    auto& st = p.sessione;
    for (int falliti = 0;;) {
        st.sStatoLinea = prova();
        if (Contiene(st.sStatoLinea, "OK")) return true;
        if (st.bProceduraAbortita) return false;
        if (++falliti >= kTentativiModem) {
            p.FrmMorven().Show();
            Stato(p, "Il Modem Non Risponde !!!");
            MessagBox(p, nullptr, "ERRORE MODEM", "Il Modem Non Risponde !!!", kMbOk + kMbIconStop);
            TerminaProgramma(p);
            return false;
        }
    }
}

}  // namespace

bool SettaggioModem(Programma& p) {
    bool ok = false;
    try {
        auto& st = p.sessione;
        auto& port = p.MSComm();
        Stato(p, "Settaggio Modem");
        p.FrmMorven().AvanzamentoVisibile(false);
        // The reset: the port opened (or opened again), "ATH0", two seconds of what the modem says.
        const bool resettato = RispondeOK(p, [&] {
            if (!port.PortOpen()) {
                ConfiguraPorta(p);
                port.SetPortOpen(true);
            } else {
                port.SetPortOpen(false);
                WaitMilliseconds(p, 1000);
                port.SetPortOpen(true);
            }
            ScriviComm(p, "ATH0");
            st.nTimeOutRicezione = 3;
            return SvuotaComm(p, 2);
        });
        if (!resettato) return false;
        // The set-up string is repeated as the reset is.
        const bool impostato = RispondeOK(p, [&] {
            ScriviComm(p, p.impostazioni.sModemSet);
            st.nTimeOutRicezione = 10;
            return LeggiComm(p, 10);
        });
        if (!impostato) return false;
        st.sStatoLinea = SvuotaComm(p, 2);
        ok = true;
    } catch (...) {
        const ErroreMorven e = ErroreCorrente();
        RegistraErrore(p, "SettaggioModem", e);
        // The last status says that the modem could not be set up, not that it still is.
        Write_Status(p, "Errore Modem", e.sDescrizione, 100, 0, "", "");
        if (p.oggetti.oFrmMorven) p.oggetti.oFrmMorven->Show();
        MessagBox(p, nullptr, "Errore Procedura",
                  "Si e' Verificato il seguente errore :\r\n" + std::to_string(e.nNumero) + " - " + e.sDescrizione +
                      "\r\nil programma verra terminato. ",
                  kMbOk + kMbIconStop);
        TerminaProgramma(p);
    }
    return ok;
}

bool EseguiChiamata(Programma& p) {
    return EseguiProcedura(p, "EseguiChiamata", false, [&] {
        auto& st = p.sessione;
        auto& imp = p.impostazioni;
        auto& clock = p.Orologio();
        st.nTimeOutRicezione = 10;
        st.bMancantiRicevuti = false;
        // Every attempt starts with a line that is not closed: only the peer's close of this attempt counts.
        st.bConnessioneChiusa = false;
        WaitMilliseconds(p, 3000);
        const std::string tentativo = " " + std::to_string(st.nTentativo);

        if (!imp.bModoInternet) {
            const std::string numero = TelefonoPerTentativo(imp.aTelefono, st.nTentativo);
            std::string comando = "ATDT" + numero;
            std::int64_t limite = imp.nTmConnNor;
            if (Contiene(UpperAscii(comando), "ANSWER")) {
                comando = "ATS0=1";
                limite = 30000;
                Stato(p, "Attesa Chiamata ");
            } else if (!p.opzioni.bComponiNumero) {
                Stato(p, "Tentativo di Connessione n." + tentativo + " a " + imp.sConnect);
            } else {
                Stato(p, "Tentativo di Connessione n." + tentativo + " al n. " + comando.substr(4));
            }
            ScriviComm(p, comando);
            auto inizio = clock.MonotonicMs();
            for (;;) {
                st.sStatoLinea = LeggiComm(p, 10);
                const std::string& r = st.sStatoLinea;
                if (Contiene(r, "RING")) {
                    Stato(p, "Chiamata in Arrivo ");
                    inizio = clock.MonotonicMs();
                    limite = imp.nTmConnNor;
                }
                if (Contiene(r, "CONNECT")) {
                    imp.sSpeedComm = VelocitaConnessione(r);
                    Connesso(p);
                    break;
                }
                if (FineAbortita(st)) break;
                if (LineaPersa(p, r) || Contiene(r, "BUSY")) {
                    ScriviGuasto(p, "EseguiChiamata", "chiamata" + tentativo + " non riuscita (" + TestoVisibile(Trim(r)) + ")");
                    st.nPassoSessione = kPassoRitenta;
                    break;
                }
                if (clock.MonotonicMs() - inizio >= limite * 1000) {
                    ScriviGuasto(p, "EseguiChiamata", "chiamata" + tentativo + " non riuscita: nessuna risposta in " +
                                                          std::to_string(limite) + " s");
                    st.nPassoSessione = kPassoRitenta;
                    break;
                }
            }
            return true;
        }

        auto& sock = p.Winsock();
        if (sock.State() != TcpSocket::sckClosed) sock.Close();
        std::string ras = imp.sNomeRas;
        if (!DialRasEntry(p, ras, imp.nTmConnRas)) {
            HangUpRasEntry(p, ras);
            imp.bModoInternet = false;
            CollegamentoImpossibile(p, "Connessione con " + imp.sNomeRas);
            TerminaProgramma(p);
            return true;
        }
        const HostPorta hp = HostPerTentativo(imp.aIndirizzoIp, imp.nPorta, imp.bAutoIncPorta, st.nTentativo);
        sock.RemoteHost = hp.host;
        sock.RemotePort = hp.porta;
        sock.Connect();
        Stato(p, "Richiesta di Connessione IP n." + tentativo + " a " + sock.RemoteHost);
        const auto inizio = clock.MonotonicMs();
        st.sStatoLinea.clear();
        for (;;) {
            AttendiEventi(p, inizio + std::int64_t{imp.nTmConnInt} * 1000);
            if (sock.State() == TcpSocket::sckConnected) {
                imp.sSpeedComm = "NET  ";
                Connesso(p);
                break;
            }
            if (Contiene(st.sStatoLinea, "BUSY")) {
                st.nPassoSessione = kPassoRitenta;
                break;
            }
            if (FineLinea(p, st.sStatoLinea)) break;
            if (clock.MonotonicMs() - inizio >= std::int64_t{imp.nTmConnInt} * 1000) {
                // A refusal was said by the socket's error event; a host that never answered is said here.
                ScriviGuasto(p, "EseguiChiamata", "connessione a " + sock.RemoteHost + ":" +
                                                      std::to_string(sock.RemotePort) +
                                                      " non riuscita: nessuna risposta in " +
                                                      std::to_string(imp.nTmConnInt) + " s");
                st.nPassoSessione = kPassoRitenta;
                break;
            }
        }
        return true;
    });
}

}  // namespace morven
