/*
 * Maps the View call operations onto a window's named widgets. Each operation first hands its name
 * and text to the Operazione hook, then writes the widget that ElementiVista names for it through
 * the named-control calls (SetText, SetValue, SetVisible and the like). An empty widget name means
 * the window lacks that widget, so the operation is still recorded but nothing is set. ControlId
 * builds the ids of control-array elements, and SystemDesktop passes the desktop port's two calls
 * on to the platform's functions.
 */
#include "client/engine/ports.h"

#include "platform/core/desktop.h"

namespace morven {

// ControlId("Frame", 0) gives "Frame(0)"; any negative index leaves the bare name, "Frame".
std::string ControlId(std::string_view name, int index) {
    std::string id(name);
    if (index >= 0) id += "(" + std::to_string(index) + ")";
    return id;
}

// An empty name stands for a widget the window does not have, so nothing is set.
void VistaElementi::Imposta(const std::string& controllo, std::string_view testo) {
    if (!controllo.empty()) SetText(controllo, testo);
}

// The operation is recorded even when the window has no matching widget, and always before the
// widget is written.
void VistaElementi::Testo(std::string_view operazione, const std::string& controllo, std::string_view testo) {
    Operazione(operazione, testo);
    Imposta(controllo, testo);
}

void VistaElementi::MostraStato(std::string_view testo) { Testo("MostraStato", elementi.stato, testo); }
void VistaElementi::MostraTraccia(std::string_view testo) { Testo("MostraTraccia", elementi.traccia, testo); }
void VistaElementi::MostraBlocchi(std::string_view testo) { Testo("MostraBlocchi", elementi.blocchi, testo); }
void VistaElementi::MostraMessaggi(std::string_view testo) { Testo("MostraMessaggi", elementi.messaggi, testo); }
void VistaElementi::MostraTipoNotizie(std::string_view testo) {
    Testo("MostraTipoNotizie", elementi.tipoNotizie, testo);
}

// Both texts are recorded as one operation, joined by a space, but each counter is set on its own,
// so a window with only one of the two counters still shows that one.
void VistaElementi::MostraTempi(std::string_view collegamento, std::string_view trasferimento) {
    Operazione("MostraTempi", std::string(collegamento) + " " + std::string(trasferimento));
    Imposta(elementi.tempoCollegamento, collegamento);
    Imposta(elementi.tempoTrasferimento, trasferimento);
}

void VistaElementi::MostraIntestazione(std::string_view titolo, std::string_view descrizione) {
    Operazione("MostraIntestazione", std::string(titolo) + " " + std::string(descrizione));
    Imposta(elementi.titolo, titolo);
    Imposta(elementi.descrizione, descrizione);
}

// The operation is recorded before the missing-bar check, so a window without a progress bar still
// reports it.
void VistaElementi::MostraAvanzamento(int massimo, int valore) {
    Operazione("MostraAvanzamento", std::to_string(massimo) + " " + std::to_string(valore));
    if (elementi.avanzamento.empty()) return;
    SetMax(elementi.avanzamento, massimo);
    SetValue(elementi.avanzamento, valore);
}

void VistaElementi::AzzeraAvanzamento() {
    Operazione("AzzeraAvanzamento", "");
    if (!elementi.avanzamento.empty()) SetValue(elementi.avanzamento, 0);
}

void VistaElementi::AvanzamentoVisibile(bool visibile) {
    Operazione("AvanzamentoVisibile", visibile ? "1" : "0");
    if (!elementi.avanzamento.empty()) SetVisible(elementi.avanzamento, visibile);
}

void VistaElementi::MostraPagina(std::string_view indirizzo) {
    Operazione("MostraPagina", indirizzo);
    if (!elementi.browser.empty()) Navigate(elementi.browser, indirizzo);
}

// Each name listed in testiChiamata gets empty text; an empty list sets nothing.
void VistaElementi::PulisciTestiChiamata() {
    Operazione("PulisciTestiChiamata", "");
    for (const std::string& c : elementi.testiChiamata) SetText(c, "");
}

void VistaElementi::AggiungiRigaTraccia(std::string_view riga, bool svuota) {
    Operazione("AggiungiRigaTraccia", riga);
    if (elementi.listaTraccia.empty()) return;
    ListModel& list = List(elementi.listaTraccia);
    // With svuota the list keeps only the line added next.
    if (svuota) list.items.clear();
    // The new row has no key, one text and colour 0, the list's own colour.
    list.items.push_back(ListItem{{}, {std::string(riga)}, {0}});
    // The new last row becomes the selection: with three rows, selected is 2.
    list.selected = static_cast<int>(list.items.size()) - 1;
    // The model was edited in place, so ListChanged is needed for the control to show it.
    ListChanged(elementi.listaTraccia);
}

void VistaElementi::ImpostaElemento(ElementoFinestra elemento, ProprietaElemento proprieta, bool valore) {
    const bool visibile = proprieta == ProprietaElemento::Visibile;
    // Chiudi made invisible is recorded as "3 visibile 0".
    Operazione("ImpostaElemento", std::to_string(static_cast<int>(elemento)) +
                                      (visibile ? " visibile " : " abilitato ") + (valore ? "1" : "0"));
    // parti holds one entry per ElementoFinestra value, 12 of each, so a declared enumerator
    // always indexes inside the array.
    const std::string& nome = elementi.parti[static_cast<std::size_t>(elemento)];
    if (nome.empty()) return;
    if (visibile)
        SetVisible(nome, valore);
    else
        SetEnabled(nome, valore);
}

void VistaElementi::MostraVoceSlot(int slot, VoceSlot voce, std::string_view testo, bool abilitata) {
    const bool connessione = voce == VoceSlot::Connessione;
    Operazione("MostraVoceSlot", std::to_string(slot) + (connessione ? " connessione " : " impostazioni ") +
                                     (abilitata ? "1 " : "0 ") + std::string(testo));
    const std::vector<std::string>& voci = connessione ? elementi.vociConnessione : elementi.vociImpostazioni;
    // Slots count from 1, so slot 1 is voci[0]; slot 0, a slot past the list's end, or an unnamed
    // entry sets nothing.
    if (slot < 1 || static_cast<std::size_t>(slot) > voci.size() || voci[static_cast<std::size_t>(slot - 1)].empty())
        return;
    const std::string& nome = voci[static_cast<std::size_t>(slot - 1)];
    SetText(nome, testo);
    SetEnabled(nome, abilitata);
}

// Qualified so that it calls the platform's free function; an unqualified name here would find
// this member itself.
std::string SystemDesktop::TempDirectory() { return morven::TempDirectory(); }

std::string SystemDesktop::DefaultBrowser(int& code) { return FindDefaultBrowser(code); }

}  // namespace morven
