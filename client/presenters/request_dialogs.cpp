/*
 * Handles the events of the document request window and of the message composer through a View,
 * and writes the results into the program's request, settings and message state. Each handler runs
 * inside EseguiProceduraVoid or EseguiProcedura under its own name, and a confirm or cancel ends
 * with the close callback when one is set. The kCampiOpzione table drives the document window: a
 * click sets the option values and the fields, and a confirm reads the chosen option back through
 * OpzioneScelta. The composer splits its text with DividiMessaggio and compares it with mostrato_,
 * the text it opened with, to decide whether to withdraw a waiting message or to ask before
 * closing.
 */
#include "client/presenters/request_dialogs.h"

#include "client/engine/errors.h"
#include "client/engine/message_box.h"
#include "client/engine/order_file.h"
#include "client/engine/ports.h"
#include "client/engine/programma.h"
#include "client/presenters/keys.h"
#include "client/presenters/pht_order.h"
#include "client/presenters/text_fields.h"
#include "platform/core/clock.h"
#include "platform/core/text.h"

namespace morven {

namespace {

constexpr std::uint32_t kBianco = 0xFFFFFF;
constexpr std::uint32_t kGrigio = 0x80000000;  // the system colour of a disabled field
constexpr int kOpzioneScelta = -1;             // an option button's value when it is chosen
constexpr std::string_view kTitoloMessaggio = "Messaggio al Grossista";
constexpr int kStileUscitaMessaggio = 276;     // Yes and No, critical icon, No by default (as the PHT window)

// A key runs its button's click only when the button is shown and enabled.
bool Attivo(const View& form, std::string_view pulsante) { return form.Visible(pulsante) && form.Enabled(pulsante); }

// Which fields an option fills: the order number, the document series and number, the date.
struct CampiOpzione {
    std::string_view opzione;
    bool ordine, documento, data;
};
// Opzione_Click matches these rows by option name. OptListino and OptTrattatiPHT leave every field
// disabled, and OptDDtFatture takes no order number.
constexpr CampiOpzione kCampiOpzione[] = {
    {"OptDDt", true, true, true},           {"OptFatture", true, true, true},
    {"OptDDtFatture", false, true, true},   {"OptListino", false, false, false},
    {"OptTrattatiPHT", false, false, false},
};

// The field is emptied whatever its new state, so text typed for one option never survives a
// switch to another.
void Campo(View& form, std::string_view nome, bool abilitato) {
    form.SetText(nome, "");
    form.SetEnabled(nome, abilitato);
    form.SetBackColor(nome, abilitato ? kBianco : kGrigio);
}

// F1 confirms, F3 cancels, through their buttons; every other code does nothing. True.
template <class Conferma, class Annulla>
bool TastiConfermaAnnulla(Programma& p, const View& form, int& tasto, int shift, Conferma conferma, Annulla annulla) {
    // The key is rewritten with the Shift state before the comparison, so Shift+F1 gives a
    // different code and does nothing here. The rewritten code goes back to the caller through the
    // reference.
    EseguiProceduraVoid(p, "Gestisci_Tasto_Funzione", [&] {
        tasto = CodiceTasto(tasto, shift);
        if (tasto == kTastoF1 && Attivo(form, "CmdConferma")) conferma();
        else if (tasto == kTastoF3 && Attivo(form, "CmdAnnulla")) annulla();
    });
    // True is returned whichever key arrived.
    return true;
}

std::string Data(const DateTime& t) {
    // Day and month are zero-padded to two digits and the year to four: day 5 and month 3 become
    // "05" and "03".
    return PadLeft(t.day, 2, "0") + "/" + PadLeft(t.month, 2, "0") + "/" + PadLeft(t.year, 4, "0");
}

}  // namespace

bool RichiestaSenzaPersona(bool bBlkRun, std::string_view piattaforma, bool schermo) {
    // Outside a batch run the pharmacist is taken to be present. Inside one, a missing screen or
    // either headless platform name is enough.
    if (!bBlkRun) return false;
    return !schermo || piattaforma == "offscreen" || piattaforma == "minimal";
}

EventiFrmRicDocumenti::EventiFrmRicDocumenti(Programma& p, View& form, std::function<void()> chiudi)
    : p_(p), form_(form), chiudi_(std::move(chiudi)) {}

void EventiFrmRicDocumenti::Form_Load() {
    EseguiProceduraVoid(p_, "Form_Load", [&] {
        // OptListino gets -1 and the other options 0, which agrees with the fallback of
        // OpzioneScelta.
        for (std::string_view o : kOpzioniDocumento) form_.SetValue(o, o == "OptListino" ? kOpzioneScelta : 0);
        for (std::string_view c : {"TxtNumeroOrdine", "TxtSiglaDocumento", "TxtNumeroDocumento"}) Campo(form_, c, false);
        form_.SetEnabled("DTDataDocumento", false);
        form_.SetText("DTDataDocumento", Data(p_.Orologio().Now()));
    });
}

void EventiFrmRicDocumenti::Opzione_Click(std::string_view opzione) {
    EseguiProceduraVoid(p_, "Opzione_Click", [&] {
        // An option missing from the table changes nothing, not even the option values.
        for (const CampiOpzione& c : kCampiOpzione) {
            if (c.opzione != opzione) continue;
            for (std::string_view o : kOpzioniDocumento) form_.SetValue(o, o == opzione ? kOpzioneScelta : 0);
            Campo(form_, "TxtNumeroOrdine", c.ordine);
            Campo(form_, "TxtSiglaDocumento", c.documento);
            Campo(form_, "TxtNumeroDocumento", c.documento);
            form_.SetEnabled("DTDataDocumento", c.data);
        }
    });
}

std::string EventiFrmRicDocumenti::OpzioneScelta() const {
    for (std::string_view o : kOpzioniDocumento)
        if (form_.Value(o) != 0) return std::string(o);
    return "OptListino";  // the window always has one chosen; opening chooses the price list
}

void EventiFrmRicDocumenti::CmdConferma_Click() {
    EseguiProceduraVoid(p_, "CmdConferma_Click", [&] {
        auto& r = p_.richiesta;
        bool& docs = p_.impostazioni.bRichDocs;
        // The three references are trimmed, but the date text is stored as the picker shows it.
        r.sNumeroOrdine = Trim(TestoCampo(form_, "TxtNumeroOrdine"));
        r.sNumeroDocumento = Trim(TestoCampo(form_, "TxtNumeroDocumento"));
        r.sSiglaDocumento = Trim(TestoCampo(form_, "TxtSiglaDocumento"));
        r.sDataDocumento = TestoCampo(form_, "DTDataDocumento");
        const std::string o = OpzioneScelta();
        // OptDDtFatture sets kind "0" and leaves bRichAltro, bRichTrattatiPht and bRichListino as
        // they were. OptDDt and OptFatture clear all three.
        if (o == "OptDDtFatture") {
            docs = true;
            r.sTipoDocumento = "0";
        } else if (o == "OptDDt" || o == "OptFatture") {
            docs = true;
            r.bRichAltro = r.bRichTrattatiPht = r.bRichListino = false;
            r.sTipoDocumento = o == "OptDDt" ? "1" : "2";
        } else {
            docs = r.bRichAltro = false;
            r.bRichListino = o == "OptListino";
            r.bRichTrattatiPht = o == "OptTrattatiPHT";
            r.sTipoListino = "C";
        }
        if (chiudi_) chiudi_();
    });
}

void AnnullaRichiestaDocumento(Programma& p) {
    p.richiesta.bRichListino = p.richiesta.bRichAltro = p.richiesta.bRichTrattatiPht = false;
    p.impostazioni.bRichDocs = false;
}

void EventiFrmRicDocumenti::CmdAnnulla_Click() {
    EseguiProceduraVoid(p_, "CmdAnnulla_Click", [&] {
        AnnullaRichiestaDocumento(p_);
        if (chiudi_) chiudi_();
    });
}

bool EventiFrmRicDocumenti::Gestisci_Tasto_Funzione(int& tasto, int shift) {
    return TastiConfermaAnnulla(p_, form_, tasto, shift, [this] { CmdConferma_Click(); }, [this] { CmdAnnulla_Click(); });
}

std::optional<RigheMessaggio> DividiMessaggio(std::string_view testo) {
    if (Trim(testo).empty()) return std::nullopt;
    RigheMessaggio m;
    std::string* righe[] = {&m.sMes1, &m.sMes2, &m.sMes3, &m.sMes4};
    // Any CR or LF switches to line-by-line splitting. Text after the fourth break is dropped.
    if (testo.find_first_of("\r\n") != std::string_view::npos) {
        for (std::string* riga : righe) {
            const std::size_t a = testo.find_first_of("\r\n");
            // Once the text runs out, each remaining line is set to empty: "a\nb" gives "a ", "b",
            // "" and "".
            if (a == std::string_view::npos) {
                *riga = std::string(testo);
                testo = {};
                continue;
            }
            *riga = std::string(testo.substr(0, a)) + " ";
            // A CR LF pair counts as one break, so "a\r\nb" does not produce an empty line between
            // "a " and "b".
            const std::size_t dopo = a + (testo[a] == '\r' && a + 1 < testo.size() && testo[a + 1] == '\n' ? 2 : 1);
            testo.remove_prefix(dopo);
        }
    } else {
        // Mid is 1-based and covers characters 1–80, 81–160 and 161–240. sMes4 stays empty, and
        // anything past 240 is lost.
        m.sMes1 = Mid(testo, 1, 80);
        m.sMes2 = Mid(testo, 81, 80);
        m.sMes3 = Mid(testo, 161, 80);
    }
    return m;
}

bool MessaggioInviabile(std::string_view testo) {
    // Only CR LF counts as a break here, while DividiMessaggio also splits on a lone CR or LF.
    if (testo.find("\r\n") == std::string_view::npos) return testo.size() <= kCaratteriMessaggioUnito;
    std::size_t righe = 0;
    for (;;) {
        const std::size_t a = testo.find("\r\n");
        // On the last line a is npos, so min yields that line's length. A fifth line fails on the
        // count before its length is checked.
        if (++righe > kRigheMessaggio || std::min(a, testo.size()) > kCaratteriRigaMessaggio) return false;
        if (a == std::string_view::npos) return true;
        testo.remove_prefix(a + 2);
    }
}

EventiFrmMessaggio::EventiFrmMessaggio(Programma& p, View& form, std::function<void()> chiudi,
                                       std::function<void()> abbandona)
    : p_(p), form_(form), chiudi_(std::move(chiudi)), abbandona_(std::move(abbandona)) {}

void EventiFrmMessaggio::Form_Load() {
    EseguiProceduraVoid(p_, "Form_Load", [&] {
        form_.SetText("LblMessaggio", "Messaggio (al massimo " + std::to_string(kRigheMessaggio) + " righe di " +
                                          std::to_string(kCaratteriRigaMessaggio) + " caratteri)");
        form_.SetText("Imessaggio", MessaggioDellaChiamata(p_).sTesto);
        // mostrato_ is read back from the field rather than from the message, so later comparisons
        // use text read the same way.
        mostrato_ = RigheCampo(form_, "Imessaggio");
    });
}

void EventiFrmMessaggio::CmdConferma_Click() {
    EseguiProceduraVoid(p_, "CmdConferma_Click", [&] {
        const std::string testo = RigheCampo(form_, "Imessaggio");
        if (auto m = DividiMessaggio(testo)) {
            p_.messaggio = std::move(*m);
            // The wholesaler is always the one of the call under way, not the one of any message
            // shown.
            p_.messaggio.sGrossista = p_.sessione.sGrossistaChiamata;
            p_.messaggio.sTesto = testo;
        } else if (!Trim(mostrato_).empty()) {
            p_.messaggio = {};  // the waiting message shown was emptied: it does not go
        }
        if (chiudi_) chiudi_();
    });
}

bool EventiFrmMessaggio::CmdAnnulla_Click() {
    return EseguiProcedura(p_, "CmdAnnulla_Click", false, [&](bool& chiusa) {
        // A typed message is never thrown away without a question.
        const std::string testo = RigheCampo(form_, "Imessaggio");
        // The trimmed texts are compared. An unchanged text closes without a question, while No or
        // any other answer leaves chiusa false and the window open.
        if (Trim(testo) != Trim(mostrato_) &&
            MessagBox(p_, &form_, kTitoloMessaggio, "Confermi Uscita", kStileUscitaMessaggio) != kMsgYes)
            return;
        chiusa = true;
        // abbandona_ takes precedence, and chiudi_ is used only when abbandona_ is unset.
        if (abbandona_) abbandona_();
        else if (chiudi_) chiudi_();
    });
}

bool EventiFrmMessaggio::Gestisci_Tasto_Funzione(int& tasto, int shift) {
    return TastiConfermaAnnulla(p_, form_, tasto, shift, [this] { CmdConferma_Click(); }, [this] { CmdAnnulla_Click(); });
}

}  // namespace morven
