/*
 * Holds the shared top of a receiving cycle and the bookkeeping of numbered receives.
 * ControlliCicloRicezione sets nPassoSessione and returns false at the first check that stops the
 * transfer; otherwise it leaves a record in sRecordRicevuto for the caller. NumerazioneRicezione
 * tracks the last accepted number, the header's count and the highest number known to exist.
 * Classifica places each incoming number, Buco and Differenza read the three values at the end
 * record, and NumerazioneCompleta turns their texts into log lines and the keep-or-drop answer.
 */
#include "client/engine/receive_cycle.h"

#include "client/engine/line_io.h"
#include "client/engine/logs.h"
#include "client/engine/order_send.h"
#include "client/engine/programma.h"
#include "client/engine/session.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cstdlib>

namespace morven {

bool ControlliCicloRicezione(Programma& p, const std::string& stato, int nMax, int nValore, bool accettato,
                             const std::function<std::string(Programma&)>& leggi) {
    auto& st = p.sessione;
    StatoTrasferimento(p, stato, nMax, nValore);
    if (st.bConnessioneChiusa) {
        st.nPassoSessione = kPassoAbortito;
        return false;
    }
    if (FaseScaduta(p)) {
        st.nPassoSessione = kPassoRitenta;
        return false;
    }
    if (RecordScaduto(p)) {
        // Before anything is accepted, the record limit does not stop the transfer: the record
        // clock restarts from the current session time.
        if (accettato) {
            st.nPassoSessione = kPassoRitenta;
            return false;
        }
        st.nInizioTrasferimento = SecondiSessione(p);  // before the first record only the phase limit counts
    }
    // A record already waiting in sRecordRicevuto is used again rather than read a second time.
    if (st.sRecordRicevuto.empty()) {
        st.sStatoLinea = leggi(p);
        if (TrasferimentoSenzaLinea(p, st.sStatoLinea)) {
            // A line lost because the wholesaler closed the socket ends as the closed socket does at the top
            // of the cycle, whichever of the two noticed it first.
            p.Pump().process();
            st.nPassoSessione = st.bConnessioneChiusa ? kPassoAbortito : kPassoRitenta;
            return false;
        }
        if (FineAbortita(st)) return false;
        st.sRecordRicevuto = st.sStatoLinea;
    }
    return true;
}

NumerazioneRicezione::Posto NumerazioneRicezione::Classifica(long numero) const {
    // Fine is checked first and needs the header, so 9999 before the header falls through and is
    // refused as Fuori.
    if (numero == 9999 && ultimo_ >= 0) return Posto::Fine;
    if (numero == ultimo_ + 1) return Posto::Successivo;
    // The guard keeps number -1 from matching ultimo_ while no header has been taken.
    if (numero == ultimo_ && ultimo_ >= 0) return Posto::Ripetuto;
    return Posto::Fuori;
}

void NumerazioneRicezione::Esiste(long numero) {
    // Only numbers past the last accepted one, after the header and other than the end, are kept,
    // and only the highest.
    if (ultimo_ >= 0 && numero > ultimo_ && numero != 9999) esistente_ = std::max(esistente_, numero);
}

void NumerazioneRicezione::Guasto(long letto) {
    // With 4 accepted, a faulty record read as 5 marks 5 as existing; accepting 5 later clears
    // that hole.
    if (letto == ultimo_ + 1) Esiste(letto);
}

void NumerazioneRicezione::Rifiuta(long numero) { Esiste(numero); }

std::string NumerazioneRicezione::Buco() const {
    if (ultimo_ < 0) return {};
    // With 4 accepted and 6 known to exist, the text names 5 as never received.
    if (esistente_ > ultimo_) return singolare_ + " " + PadLeft(ultimo_ + 1, 4, "0") + " mai ricevuto";
    if (ultimo_ == 0 && annunciati_ >= 2)
        return "nessun " + singolare_ + " dopo la testata, che ne annunciava " + std::to_string(annunciati_);
    return {};
}

std::string NumerazioneRicezione::Differenza() const {
    // With 4 as the last number, a count of 3, 4 or 5 is normal and a count of 7 is named.
    if (annunciati_ < 0 || ultimo_ < 0 || std::abs(annunciati_ - ultimo_) <= 1) return {};
    return plurale_ + " ricevuti " + std::to_string(ultimo_) + " diversi dalla testata " + std::to_string(annunciati_);
}

bool NumerazioneCompleta(Programma& p, const NumerazioneRicezione& n, std::string_view procedura) {
    const std::string& logSessione = p.percorsi.sFileLogSessione;
    if (const std::string buco = n.Buco(); !buco.empty()) {
        const std::string testo = "risposta incompleta, " + buco;
        if (!logSessione.empty()) ScriviLog(p, logSessione, true, "RX: " + testo);
        ScriviLogFunzione(p, std::string(procedura) + " :" + testo);
        return false;
    }
    if (const std::string differenza = n.Differenza(); !differenza.empty()) {
        // The session log line starts with a capital letter; the function log keeps the text as it
        // is.
        if (!logSessione.empty()) ScriviLog(p, logSessione, true, UpperAscii(differenza.substr(0, 1)) + differenza.substr(1));
        ScriviLogFunzione(p, std::string(procedura) + " :" + differenza);
        NotaEsito(p.sessione, differenza);
    }
    return true;
}

}  // namespace morven
