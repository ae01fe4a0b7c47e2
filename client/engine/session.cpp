#include "client/engine/session.h"

#include "client/engine/function_log.h"
#include "client/engine/logs.h"
#include "client/engine/markers.h"
#include "client/engine/message_box.h"
#include "client/engine/programma.h"

namespace morven {

std::int32_t SecondiSessione(Programma& p) {
    return static_cast<std::int32_t>(p.Orologio().MonotonicMs() / 1000);
}

bool FaseScaduta(Programma& p) {
    auto& st = p.sessione;
    if (SecondiSessione(p) - st.nInizioCollegamento <= st.nTimeMaxCorrente) return false;
    // Every transfer ends on it: the limit is named once per line opened, in the session log and the
    // outcome, so a limit set too short is seen at once, not after a run of calls that send nothing.
    if (st.nFaseScadutaDetta != st.nInizioCollegamento) {
        st.nFaseScadutaDetta = st.nInizioCollegamento;
        const auto& imp = p.impostazioni;
        const char* chiave = st.nTimeMaxCorrente == imp.nTimeMaxOrd   ? " (TimeMaxOrd)"
                             : st.nTimeMaxCorrente == imp.nTimeMaxRxP ? " (TimeMaxRxP)"
                             : st.nTimeMaxCorrente == imp.nTimeMaxTxP ? " (TimeMaxTxP)"
                                                                      : "";
        ScriviGuasto(p, "FaseScaduta",
                     "tempo massimo della fase superato: " + std::to_string(st.nTimeMaxCorrente) + " s" + chiave);
    }
    return true;
}

bool RecordScaduto(Programma& p) {
    auto& st = p.sessione;
    if (SecondiSessione(p) - st.nInizioTrasferimento <= st.nTimeOutRecord) return false;
    // Named once per line opened, as the phase limit is: a wholesaler that falls silent is said so.
    if (st.nRecordScadutoDetto != st.nInizioCollegamento) {
        st.nRecordScadutoDetto = st.nInizioCollegamento;
        ScriviGuasto(p, "RecordScaduto",
                     "tempo massimo tra due record superato: " + std::to_string(st.nTimeOutRecord) + " s");
    }
    return true;
}

void InvioConfermato(Programma& p) {
    p.sessione.bOrdineTrasmesso = true;
    p.sessione.bRichiestaInviata = true;
    p.sessione.bFineRichiestaInviata = true;
    // A run killed from here on leaves abort.dat saying that the wholesaler holds the order.
    StatoAbortDat(p, kStatoInviato);
    // The message went with the order: it belongs to this call only and is never sent again.
    if (p.sessione.bMessaggioNeiRecord) {
        p.messaggio = {};
        p.sessione.bMessaggioNeiRecord = false;
    }
}

void FineInviata(Programma& p) {
    auto& st = p.sessione;
    st.bFineInviata = true;
    st.bFineRichiestaInviata = true;
    // A run killed from here on leaves abort.dat saying that the wholesaler may hold the order, unless an
    // earlier call of this session had it confirmed (a new call of /RITENTAMANCANTI sends it again).
    if (!st.bOrdineTrasmesso && st.sStatoAbortDat != kStatoInviato) StatoAbortDat(p, kStatoNonConfermato);
}

void ScriviGuasto(Programma& p, std::string_view procedura, const std::string& testo) {
    if (!p.percorsi.sFileLogSessione.empty()) ScriviLog(p, p.percorsi.sFileLogSessione, true, testo);
    p.sessione.aGuastiDelPasso.push_back({std::string(procedura), testo});
}

std::string TitoloConnessione(const ImpostazioniGrossista& imp) { return "Connessione con " + imp.sConnect; }

void CollegamentoImpossibile(Programma& p, const std::string& titoloPlain) {
    const auto& imp = p.impostazioni;
    Write_Status(p, "Collegamento Impossibile", "", 100, 0, "", "");
    MotivoEsito(p.sessione, "Collegamento Impossibile");
    if (!p.percorsi.sFileLogSessione.empty())
        ScriviLog(p, p.percorsi.sFileLogSessione, true, "Collegamento Impossibile");
    if (!imp.bDispOrdine[0] && !imp.bDispOrdine[2])
        MessagBox(p, p.oggetti.oFrmMorven, TitoloConnessione(p.impostazioni), "Collegamento Impossibile", kMbOk + kMbIconStop);
    else
        MessagBox(p, nullptr, titoloPlain, "Collegamento Impossibile", kMbOk + kMbIconStop);
}

}  // namespace morven
