/*
 * Handles the events of the PHT order window, which moves between three states: code entry with
 * FrameCodice enabled, product search with FrameRicerca visible, and quantity entry with
 * FrameRicetta enabled. riga_ holds the row being built, filled from the picked product or from a
 * double-clicked order row. rigaOrdine_ is the index of the order row being edited (-1 for a new
 * row), and rigaProdotto_ is the product row double-clicked in the search (-1 for none).
 * CmdAnnulla_Click returns to code entry and runs after each successful change to the order.
 * Form_Load must run first, because it sets the product file path that the search reads.
 */
#include "client/presenters/pht_order_window.h"

#include "client/engine/errors.h"
#include "client/engine/message_box.h"
#include "client/engine/ports.h"
#include "client/engine/programma.h"
#include "client/presenters/keys.h"
#include "client/presenters/text_fields.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace morven {

namespace {

constexpr std::string_view kTitolo = "Emissione Ordine PHT";
constexpr int kTastoF2 = 113, kTastoF4 = 115;
constexpr int kStileUscita = 276;     // Yes and No, critical icon, No by default
constexpr int kStileAvviso = 48;      // OK, exclamation icon
constexpr int kStileErrore = 16;      // OK, critical icon

// A frame and the controls inside it, which Cornice enables or disables together with the frame.
struct ControlliCornice {
    std::string_view cornice;
    std::initializer_list<std::string_view> controlli;
};
const ControlliCornice kCornici[] = {
    {"FrameCodice", {"TxtCodice", "TxtDescrizione"}},
    {"FrameRicetta", {"TxtQta", "TxtRicettaParte1", "TxtRicettaParte2"}},
    {"FrameRicerca", {"LvWProdotti", "CmdRicConferma", "CmdRicAnnulla"}},
};

std::string Testo(const ListItem& it, std::size_t i) { return i < it.texts.size() ? it.texts[i] : std::string(); }

}  // namespace

EventiFrmOrdinePht::EventiFrmOrdinePht(Programma& p, View& form, CollegamentiFrmOrdinePht c)
    : p_(p), form_(form), c_(std::move(c)) {}

void EventiFrmOrdinePht::Cornice(std::string_view cornice, bool abilitata) {
    // A frame without an entry in kCornici changes only itself.
    form_.SetEnabled(cornice, abilitata);
    for (const ControlliCornice& c : kCornici)
        if (c.cornice == cornice)
            for (std::string_view n : c.controlli) form_.SetEnabled(n, abilitata);
}

void EventiFrmOrdinePht::Fuoco(std::string_view controllo) {
    // The focus callback is optional; without it, focus requests do nothing.
    if (c_.Fuoco) c_.Fuoco(controllo);
}

int EventiFrmOrdinePht::Righe(std::string_view lista) const {
    return static_cast<int>(form_.List(lista).items.size());
}

void EventiFrmOrdinePht::ChiudiRicerca() {
    Cornice("FrameRicerca", false);
    // The frame is disabled, then hidden. Ricerca reads its visibility, so hiding it also sends
    // keys back to the entry handlers.
    form_.SetVisible("FrameRicerca", false);
}

void EventiFrmOrdinePht::StatoQuantita(bool rigaInModifica) {
    Cornice("FrameCodice", false);
    Cornice("FrameRicetta", true);
    form_.SetEnabled("CmdCerca", false);
    form_.SetEnabled("CmdConferma", true);
    // Delete is offered only when an existing order row is being edited.
    form_.SetEnabled("CmdCancella", rigaInModifica);
    Fuoco("TxtQta");
}

bool EventiFrmOrdinePht::Ricerca() const { return form_.Visible("FrameRicerca"); }

void EventiFrmOrdinePht::Form_Load() {
    EseguiProceduraVoid(p_, "Form_Load", [&] {
        // The product file path is set here, before CmdCerca_Click can read it.
        p_.percorsi.sFilePht = FilePhtDelloSlot(p_.percorsi.sPathApp, p_.percorsi.sFileImpostazioni);
        emesso_ = false;
        rigaProdotto_ = -1;
        ChiudiRicerca();
        ImpostaLvWOrdine(p_, form_, "LvwOrdinePht");
        // Ends in the code-entry state with empty fields.
        CmdAnnulla_Click();
    });
}

void EventiFrmOrdinePht::CmdAnnulla_Click() {
    EseguiProceduraVoid(p_, "CmdAnnulla_Click", [&] {
        rigaOrdine_ = -1;
        riga_ = {};
        for (std::string_view t : {"TxtCodice", "TxtDescrizione", "TxtRicettaParte1", "TxtRicettaParte2"})
            form_.SetText(t, "");
        // The quantity starts at 1, the smallest value ErroreRigaPht accepts.
        form_.SetText("TxtQta", "1");
        Cornice("FrameCodice", true);
        Cornice("FrameRicetta", false);
        form_.SetEnabled("CmdCerca", true);
        form_.SetEnabled("CmdConferma", false);
        form_.SetEnabled("CmdCancella", false);
        // Emitting is offered only when the order has at least one row.
        form_.SetEnabled("CmdEmettiOrdine", Righe("LvwOrdinePht") > 0);
        Fuoco("TxtCodice");
    });
}

void EventiFrmOrdinePht::CmdCerca_Click() {
    EseguiProceduraVoid(p_, "CmdCerca_Click", [&] {
        const std::string filtro = FiltroRicercaPht(TestoCampo(form_, "TxtCodice"), TestoCampo(form_, "TxtDescrizione"));
        // A product picked in an earlier search is forgotten.
        rigaProdotto_ = -1;
        // A failed read is reported, but the search frame still opens and shows the empty list.
        if (!PopolaLvWProdottiPht(p_, form_, "LvWProdotti", p_.percorsi.sFilePht, filtro))
            MessagBox(p_, &form_, kTitolo, "Archivio prodotti PHT non disponibile: " + p_.percorsi.sFilePht,
                      kStileAvviso);
        Cornice("FrameRicerca", true);
        form_.SetVisible("FrameRicerca", true);
        // Confirm stays off until a product is double-clicked or selected.
        form_.SetEnabled("CmdRicConferma", false);
        Fuoco("LvWProdotti");
    });
}

void EventiFrmOrdinePht::LeggiProdotto(int riga) {
    // at throws for a bad index; every caller checks the row first.
    const ListItem& it = form_.List("LvWProdotti").items.at(static_cast<std::size_t>(riga));
    riga_.sCodicePht = Testo(it, 0);
    riga_.sDescrizionePht = Testo(it, 1);
}

void EventiFrmOrdinePht::LvWProdotti_DblClick(int riga) {
    EseguiProceduraVoid(p_, "LvWProdotti_DblClick", [&] {
        // Rows outside the list are ignored, leaving any earlier pick in place.
        if (riga < 0 || riga >= Righe("LvWProdotti")) return;
        rigaProdotto_ = riga;
        LeggiProdotto(riga);
        form_.SetEnabled("CmdRicConferma", true);
    });
}

void EventiFrmOrdinePht::LvWProdotti_Selezione(int riga) {
    // A selection counts as a pick only while the search is open.
    if (Ricerca()) LvWProdotti_DblClick(riga);
}

void EventiFrmOrdinePht::CmdRicConferma_Click() {
    EseguiProceduraVoid(p_, "CmdRicConferma_Click", [&] {
        // Without a pick, the list's selection is used instead; with neither, the search stays
        // open.
        if (rigaProdotto_ < 0) {
            const int scelta = form_.List("LvWProdotti").selected;
            if (scelta < 0 || scelta >= Righe("LvWProdotti")) return;  // nothing picked: nothing to take
            LeggiProdotto(scelta);
        }
        rigaProdotto_ = -1;
        form_.SetText("TxtCodice", riga_.sCodicePht);
        form_.SetText("TxtDescrizione", riga_.sDescrizionePht);
        ChiudiRicerca();
        // Moves to quantity entry with delete turned off.
        StatoQuantita(false);
    });
}

void EventiFrmOrdinePht::CmdRicAnnulla_Click() {
    EseguiProceduraVoid(p_, "CmdRicAnnulla_Click", [&] {
        rigaProdotto_ = -1;
        ChiudiRicerca();
        Fuoco("TxtCodice");
    });
}

void EventiFrmOrdinePht::CmdConferma_Click() {
    EseguiProceduraVoid(p_, "CmdConferma_Click", [&] {
        RigaOrdinePht r = riga_;
        // The quantity and prescription parts are trimmed before the check, so padded text is
        // accepted and stored trimmed.
        r.sQuantitaPht = Trim(TestoCampo(form_, "TxtQta"));
        r.sCodiceRicettario = Trim(TestoCampo(form_, "TxtRicettaParte1"));
        r.sCodiceRegione = Trim(TestoCampo(form_, "TxtRicettaParte2"));
        // A refused row stays in the fields with focus on the quantity, and nothing reaches the
        // list.
        if (const auto errore = ErroreRigaPht(r)) {
            MessagBox(p_, &form_, kTitolo, *errore, kStileAvviso);
            Fuoco("TxtQta");
            return;
        }
        riga_ = r;
        // A rigaOrdine_ of 0 or more replaces the order row at that index; -1 adds a new row.
        const bool fatto = rigaOrdine_ >= 0 ? ModificaRigaLvWOrdine(p_, form_, "LvwOrdinePht", rigaOrdine_, r)
                                            : AggiungiRigaLvWOrdine(p_, form_, "LvwOrdinePht", r);
        // Only a successful list change resets the fields; a failure keeps them for another try.
        if (fatto) CmdAnnulla_Click();
    });
}

void EventiFrmOrdinePht::LvwOrdinePht_DblClick(int riga) {
    EseguiProceduraVoid(p_, "LvwOrdinePht_DblClick", [&] {
        if (riga < 0 || riga >= Righe("LvwOrdinePht")) return;
        rigaOrdine_ = riga;
        const ListItem& it = form_.List("LvwOrdinePht").items[static_cast<std::size_t>(riga)];
        // All five row texts are taken, so a row that is edited and confirmed again keeps its code
        // and description.
        riga_ = {Testo(it, 0), Testo(it, 1), Testo(it, 2), Testo(it, 3), Testo(it, 4)};
        form_.SetText("TxtCodice", riga_.sCodicePht);
        form_.SetText("TxtDescrizione", riga_.sDescrizionePht);
        form_.SetText("TxtQta", riga_.sQuantitaPht);
        form_.SetText("TxtRicettaParte1", riga_.sCodiceRicettario);
        form_.SetText("TxtRicettaParte2", riga_.sCodiceRegione);
        StatoQuantita(true);
    });
}

void EventiFrmOrdinePht::CmdCancella_Click() {
    EseguiProceduraVoid(p_, "CmdCancella_Click", [&] {
        // Delete acts only on the order row being edited.
        if (rigaOrdine_ < 0) return;
        if (CancellaRigaLvWOrdine(p_, form_, "LvwOrdinePht", rigaOrdine_)) CmdAnnulla_Click();
    });
}

void EventiFrmOrdinePht::CmdEmettiOrdine_Click() {
    EseguiProceduraVoid(p_, "CmdEmettiOrdine_Click", [&] {
        const auto righe = RigheOrdinePht(form_.List("LvwOrdinePht"));
        if (righe.empty()) return;  // an empty order is never emitted
        // The request file sits in the application folder, under the name the options give.
        const std::string file = JoinPath(p_.percorsi.sPathApp, p_.opzioni.sFileIFCKIn);
        if (!EmettiOrdinePHTLvW(p_, righe, file, TestataDaImpostazioni(p_.impostazioni))) {
            MessagBox(p_, &form_, kTitolo, "Impossibile scrivere l'ordine PHT " + file, kStileErrore);
            return;
        }
        // emesso_ becomes true only after the file is written. On failure the window stays open
        // with its rows.
        emesso_ = true;
        if (c_.Chiudi) c_.Chiudi();
    });
}

void EventiFrmOrdinePht::CmdUscita_Click() {
    EseguiProceduraVoid(p_, "CmdUscita_Click", [&] {
        // Only a Yes answer closes the window.
        if (MessagBox(p_, &form_, kTitolo, "Confermi Uscita", kStileUscita) != kMsgYes) return;
        if (c_.Chiudi) c_.Chiudi();
    });
}

void EventiFrmOrdinePht::TxtRicerca_KeyPress(int carattere) {
    // Enter (character 13) starts the search only when the search is not open and CmdCerca is
    // enabled.
    if (carattere == 13 && !Ricerca() && form_.Enabled("CmdCerca")) CmdCerca_Click();
}

void EventiFrmOrdinePht::TxtRiga_KeyPress(int carattere) {
    // Enter confirms the row only when the search is not open and CmdConferma is enabled, which is
    // the quantity state.
    if (carattere == 13 && !Ricerca() && form_.Enabled("CmdConferma")) CmdConferma_Click();
}

bool EventiFrmOrdinePht::Gestisci_Tasto_Funzione(int& tasto, int shift) {
    EseguiProceduraVoid(p_, "Gestisci_Tasto_Funzione", [&] {
        tasto = CodiceTasto(tasto, shift);
        // Whether the search is open decides which of the paired entries for F1, F3 and F10
        // applies.
        const bool ricerca = Ricerca();
        struct Azione {
            int codice;
            bool inRicerca;
            std::string_view pulsante;
            void (EventiFrmOrdinePht::*clic)();
        };
        // kTastoF1 + 2000 is Ctrl+F1 in the combined code CodiceTasto writes back. F10 has an
        // entry for both states, so exit also works during a search.
        static constexpr Azione kAzioni[] = {
            {kTastoF1, false, "CmdConferma", &EventiFrmOrdinePht::CmdConferma_Click},
            {kTastoF1, true, "CmdRicConferma", &EventiFrmOrdinePht::CmdRicConferma_Click},
            {kTastoF1 + 2000, false, "CmdEmettiOrdine", &EventiFrmOrdinePht::CmdEmettiOrdine_Click},
            {kTastoF2, false, "CmdCerca", &EventiFrmOrdinePht::CmdCerca_Click},
            {kTastoF3, false, "CmdAnnulla", &EventiFrmOrdinePht::CmdAnnulla_Click},
            {kTastoF3, true, "CmdRicAnnulla", &EventiFrmOrdinePht::CmdRicAnnulla_Click},
            {kTastoF4, false, "CmdCancella", &EventiFrmOrdinePht::CmdCancella_Click},
            {kTastoF10, false, "CmdUscita", &EventiFrmOrdinePht::CmdUscita_Click},
            {kTastoF10, true, "CmdUscita", &EventiFrmOrdinePht::CmdUscita_Click},
        };
        // The first entry matching both code and state decides. Its button must be visible and
        // enabled, otherwise the key does nothing, and later entries are not tried.
        for (const Azione& a : kAzioni) {
            if (a.codice != tasto || a.inRicerca != ricerca) continue;
            if (form_.Visible(a.pulsante) && form_.Enabled(a.pulsante)) (this->*a.clic)();
            return;
        }
    });
    // Always true, even for keys with no entry.
    return true;
}

}  // namespace morven
