/*
 * Carries the main window's events on the engine: Form_Load resets the run and applies the
 * start-up command; a menu connect entry arms Timer1, whose tick runs the call driver; the
 * availability answer shown by MostraRispostaMancanti waits for CmdConferma or CmdAnnulla. An IFCK
 * confirm writes the order and arms Timer4, whose tick runs the order session; otherwise a Timer4
 * tick means the time to confirm ran out. ChiamataInCorso combines chiamataInCorso_ with the two
 * timer flags, and rispostaInAttesa_ tracks the pending answer; AggiornaMenu follows every change
 * of them so the menu locks match. Each handler runs under EseguiProceduraVoid or EseguiProcedura
 * with its own procedure name.
 */
#include "client/presenters/main_window.h"

#include "client/engine/helpers.h"
#include "client/engine/errors.h"
#include "client/engine/exchange_files.h"
#include "client/engine/line_io.h"
#include "client/engine/logs.h"
#include "client/engine/markers.h"
#include "client/engine/message_box.h"
#include "client/engine/programma.h"
#include "client/presenters/browser_window.h"
#include "client/session/ifck_request.h"
#include "client/presenters/keys.h"
#include "client/session/layout.h"
#include "client/engine/menu.h"
#include "client/engine/order_send.h"
#include "client/engine/work_files.h"
#include "client/session/startup.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

#include <cstdlib>
#include <filesystem>

namespace morven {

namespace {

// Title of every message box raised by a failed or late confirm.
constexpr std::string_view kTitoloConferma = "Errore in Conferma";
// The heading once the answer was dealt with.
constexpr std::string_view kConfermaInviata = "Conferma Inviata";
// Headings written into LblSpazioRosso after a confirm, a refuse, or a line lost while waiting.
constexpr std::string_view kOrdineConfermato = "Ordine Confermato";
constexpr std::string_view kRispostaRifiutata = "Risposta Rifiutata";
constexpr std::string_view kRifiutoNonInviato = "Risposta Rifiutata, Linea Non Disponibile";
constexpr std::string_view kLineaPersaInAttesa = "Linea Non Disponibile, Conferma Impossibile";
// What the idle window shows in its caption, title and description.
constexpr std::string_view kCaptionRiposo = "Morven []";
constexpr std::string_view kTitoloRiposo = "Morven";
constexpr std::string_view kDescrizioneRiposo = "Scegliere il grossista dal menu Collegamento";

// The ids of slot n's menu entries (1..kNumeroSlot), as the window reports a click.
std::string VoceConnessione(int n) { return "MNU_CON_GROSS" + std::to_string(n); }
// VoceImpostazioni(3) gives "MNU_SET_GROSS3"; SmartMenu_ItemClick compares clicks against these
// ids.
std::string VoceImpostazioni(int n) { return "MNU_SET_GROSS" + std::to_string(n); }

// Logs, for example, "Form_Load :FrmImpostazioni non disponibile" when a linked window is unset.
void NonDisponibile(Programma& p, std::string_view procedura, std::string_view cosa) {
    ScriviLogFunzione(p, std::string(procedura) + " :" + std::string(cosa) + " non disponibile");
}

}  // namespace

// Built from the three version constants, each as a plain decimal number.
std::string TestoVersione() {
    return " Versione  " + std::to_string(kVersioneMaggiore) + "." + std::to_string(kVersioneMinore) + "." +
           std::to_string(kVersioneRevisione);
}

EventiFrmMorven::EventiFrmMorven(Programma& p, View& form, VistaRisposte& risposte, CollegamentiFrmMorven c)
    : p_(p), form_(form), risposte_(risposte), c_(std::move(c)) {}

// The sink holds the Programma's address, not this object's, so it stays usable as long as that
// Programma lives.
LogFunzione EventiFrmMorven::Log() const {
    Programma* p = &p_;
    return [p](std::string_view m) { ScriviLogFunzione(*p, m); };
}

void EventiFrmMorven::Form_Load(std::string_view argomenti) {
    EseguiProceduraVoid(p_, "Form_Load", [&] {
        OpzioniAvvio& o = p_.opzioni;
        StatoSessione& st = p_.sessione;

        // Timer1 is disabled before anything else, so no call can fire while the run is being set
        // up.
        form_.SetEnabled("Timer1", false);
        // The run starts from the settings' defaults, which the settings key table gives; a slot's file is
        // read when its call starts.
        p_.impostazioni = ImpostazioniGrossista{};
        st.bUpgradeRicevuto = false;
        // Every run-wide switch starts false; only the start-up command turns any of them on.
        o.bRichDisp = o.bRitentaMancanti = o.bDebug = o.bDebugAvvio = false;
        st.bInvioInCorso = st.bRicezioneInCorso = false;
        o.bBlkCfg = o.bModoPartner = o.bBDati = false;
        FileScambioPredefinito(o);

        std::string vuoto;
        // The browser starts with no address and the "NONE" slot, before the idle window is shown.
        ImpostaMainBrowser(p_, vuoto, "NONE", true);
        MostraRiposo();

        const std::string news = p_.percorsi.sPathApp + "/" + kCartellaNotizie;
        // The news folder is looked up without regard to case and created only when no entry of
        // that name exists.
        if (!FindNameNoCase(p_.percorsi.sPathApp, kCartellaNotizie)) {
            std::string cartella = news;
            CreaDir(p_, cartella);
        }
        const std::string fine = p_.percorsi.sPathApp + "/" + kFileFineEsecuzione;
        // An end marker left by a previous run is removed, so one found later was written by this
        // run.
        if (FileExists(fine)) std::filesystem::remove(fine);

        o.bBlkRun = false;
        st.bConnessioneChiusa = false;
        o.bComponiNumero = true;

        // The options file's first line and the arguments become one command line; each rejected
        // switch gets its own log line.
        const std::string riga = RigaComandoAvvio(LeggiOpzioni(p_), argomenti);
        const ComandoAvvio comando = AnalizzaRigaComando(riga);
        for (const std::string& r : comando.rifiutati) ScriviLogFunzione(p_, "Form_Load :switch non valido " + r);

        // The switches matched without case come first, then the menu and the log clean-up, then the rest:
        // they touch different fields, so applying them together keeps that order's outcome.
        ApplicaComandoAvvio(p_, comando);
        ImpostaElencoConnessioni(p_, form_, false);
        // Session logs are cleaned with 30 passed as the limit.
        PulisciLog(p_, 30);

        // A call requested on the command line is armed here; timer1Armato_ makes ChiamataInCorso
        // report it before it fires.
        if (comando.bTimer1) {
            form_.SetValue("Timer1", comando.nIntervalloTimer1);
            form_.SetEnabled("Timer1", true);
            timer1Armato_ = true;
        }
        // A configuration-only run hides the main window and opens the settings window non-modal.
        if (comando.bBlkCfg) {
            form_.Hide();
            if (c_.MostraImpostazioni)
                c_.MostraImpostazioni(false);
            else
                NonDisponibile(p_, "Form_Load", "FrmImpostazioni");
        }
    });
}

bool EventiFrmMorven::Gestisci_Tasto_Funzione(int& tasto, int shift) {
    EseguiProceduraVoid(p_, "Gestisci_Tasto_Funzione", [&] {
        // The computed code is written back through the reference for the caller.
        tasto = CodiceTasto(tasto, shift);
        const std::string pulsante = PulsanteDelTasto(form_, tasto);
        // Confirm and refuse check Offerto themselves, so their key does nothing while the button
        // is hidden or disabled.
        if (pulsante == "CmdConferma") CmdConferma_Click();
        else if (pulsante == "CmdAnnulla") CmdAnnulla_Click();
        else if (pulsante == "CmdNaviga") CmdNaviga_Click();
        // Not in the middle of a call: the wholesaler would be left with half an exchange.
        else if (pulsante == "CmdChiudi(0)" && !ChiamataInCorso()) CmdChiudi_Click(0);
    });
    // Always true, whatever the key.
    return true;
}

void EventiFrmMorven::MostraRiposo() {
    // The idle window names itself and says where a call starts; nothing of a call that was not made (a
    // request window left, a refused call) stays in its caption.
    form_.SetCaption(kCaptionRiposo);
    ImpostaVisualizzazione(p_, form_, kFaseAvvio, kTitoloRiposo, kDescrizioneRiposo);
}

bool EventiFrmMorven::Offerto(std::string_view pulsante) const {
    // Visible alone is not enough: a disabled button counts as not offered.
    return form_.Visible(pulsante) && form_.Enabled(pulsante);
}

bool EventiFrmMorven::ChiamataInCorso() const {
    // True from the moment either timer is armed, not only while the call runs.
    return chiamataInCorso_ || timer1Armato_ || timer4Armato_;
}

bool EventiFrmMorven::RispostaInAttesa() const { return rispostaInAttesa_; }

void EventiFrmMorven::AggiornaMenu() {
    const bool chiamata = ChiamataInCorso();
    // The first flag locks the connect entries, the second the settings entries, so a pending
    // answer locks only connecting.
    ImpostaElencoConnessioni(p_, form_, chiamata || RispostaInAttesa(), chiamata);
}

void EventiFrmMorven::FinePulsanti() {
    // Ends the dialogue: the pending flag is cleared, Timer4 disarmed, closing allowed again and
    // both buttons hidden, so a second click or key finds nothing offered.
    rispostaInAttesa_ = false;
    form_.SetEnabled("Timer4", false);
    timer4Armato_ = false;
    form_.SetEnabled("CmdChiudi(0)", true);
    form_.SetVisible("CmdAnnulla", false);
    form_.SetVisible("CmdConferma", false);
}

bool EventiFrmMorven::Invia(std::string_view riga) {
    // With no line writer the send is logged and reported as failed, so the caller takes the line
    // as lost.
    if (!c_.ScriviComm) {
        NonDisponibile(p_, "ScriviComm", "linea");
        return false;
    }
    return c_.ScriviComm(p_, riga);
}

void EventiFrmMorven::Termina() {
    // Ends the program once: a second call after termination does nothing.
    if (!p_.sessione.bProgrammaTerminato) TerminaProgramma(p_);
}

void EventiFrmMorven::FineBatch() {
    // Only in a batch run that is still running: waits kAttesaFineBatch, 3000 ms, then ends the
    // program.
    if (!p_.opzioni.bBlkRun || p_.sessione.bProgrammaTerminato) return;
    WaitMilliseconds(p_, kAttesaFineBatch);
    Termina();
}

void EventiFrmMorven::CmdConferma_Click() {
    EseguiProceduraVoid(p_, "CmdConferma_Click", [&] {
        if (!Offerto("CmdConferma")) return;
        FinePulsanti();
        // Outside IFCK the confirm is the line "6UUU" on the open line; in IFCK it is a new order
        // written from the list and sent by a second session.
        if (!p_.impostazioni.bModeIFCK) {
            const bool persa = LineaCaduta(p_);
            // A line that refuses the answer is lost as well: "6UUU" is never reported as sent when it was not.
            if (persa || !Invia("6UUU")) {
                // A lost line ends the program after the error box; nothing is confirmed.
                RicDispAggiornaMancanti(p_);
                MessagBox(p_, &form_, kTitoloConferma,
                          "Errore di Connessione\r\nNon e' stato possibile confermare l'ordine.", kMbOk + kMbIconStop);
                Termina();
                return;
            }
            form_.SetText("LblSpazioRosso", kConfermaInviata);
            AggiornaMenu();
            FineBatch();
            return;
        }
        // Cleared so that Timer4's tick takes the order-session branch, not the timeout branch.
        p_.impostazioni.bDisponibilita = false;
        OpzioniAvvio& o = p_.opzioni;
        // Both exchange file names move to type "02" for the order session.
        o.sFileIFCKIn = CambiaTipoScambio(o.sFileIFCKIn, "02");
        o.sFileIFCKOut = CambiaTipoScambio(o.sFileIFCKOut, "02");
        // A linked order writer replaces the engine's CreaOrdine when set.
        const bool scritto = c_.CreaOrdine ? c_.CreaOrdine(p_, lista_) : CreaOrdine(p_, lista_);
        if (scritto) {
            form_.SetText("LblSpazioRosso", kOrdineConfermato);
            // Timer4 fires after kIntervalloInvioOrdine, 100 ms, and starts the order session.
            form_.SetValue("Timer4", kIntervalloInvioOrdine);
            form_.SetEnabled("Timer4", true);
            timer4Armato_ = true;
            // The order's session is on its way: the menu stays locked until it ends.
            AggiornaMenu();
        } else {
            // When no order was written, Timer4 stays disarmed and no session follows.
            MessagBox(p_, &form_, kTitoloConferma,
                      "Errore Generazione Ordine\r\nNon e' stato possibile Generare l'ordine.", kMbOk + kMbIconStop);
        }
    });
}

void EventiFrmMorven::CmdAnnulla_Click() {
    EseguiProceduraVoid(p_, "CmdAnnulla_Click", [&] {
        if (!Offerto("CmdAnnulla")) return;
        FinePulsanti();
        // The refuse always sends "6NNN", also in IFCK mode.
        RicDispAggiornaMancanti(p_);
        const bool inviato = Invia("6NNN");
        // An IFCK answer came in a session that is over: refusing it sends nothing, nothing is ordered.
        form_.SetText("LblSpazioRosso", inviato || p_.impostazioni.bModeIFCK ? kRispostaRifiutata : kRifiutoNonInviato);
        AggiornaMenu();
        FineBatch();
    });
}

// The button index is not used; the program ends with no question.
void EventiFrmMorven::CmdChiudi_Click(int) { TerminaProgramma(p_); }

void EventiFrmMorven::CmdNaviga_Click() {
    // True means the external browser took the address; the fallback below is skipped.
    if (MostraBrowser(p_, p_.percorsi.sUltimoUrl)) return;
    // Without an external browser (none found, or it would not start) the program's own browser window
    // shows the page.
    if (c_.MostraPagina) c_.MostraPagina(PaginaBrowserInterno(p_));
}

bool EventiFrmMorven::Form_QueryUnload() {
    // The close is always cancelled; whether the program ends is decided by the question in
    // fine_lavoro.
    fine_lavoro();
    return true;
}

void EventiFrmMorven::fine_lavoro() {
    EseguiProceduraVoid(p_, "fine_lavoro", [&] {
        const MsgResult r =
            MessagBox(p_, &form_, "Fine Lavoro", "Confermi Uscita dal Programma", kMbOkCancel + kMbIconExclamation);
        // Any answer but OK keeps the program running.
        if (r != kMsgOk) return;
        // An open serial port is closed before the program ends.
        if (SerialPort* com = p_.oggetti.oMSComm; com && com->PortOpen()) com->SetPortOpen(false);
        TerminaProgramma(p_);
    });
}

void EventiFrmMorven::Timer1_Timer() {
    EseguiProceduraVoid(p_, "Timer1_Timer", [&] {
        // One shot: the timer is disabled at its first tick, and chiamataInCorso_ takes over from
        // timer1Armato_ before the menu is rebuilt, so the lock never lapses.
        form_.SetEnabled("Timer1", false);
        timer1Armato_ = false;
        chiamataInCorso_ = true;
        AggiornaMenu();
        bool chiamata = false;
        // The selected slot goes by reference, so the driver can change it.
        if (c_.SceltaChiamata)
            chiamata = c_.SceltaChiamata(p_, p_.opzioni.sGrossistaSelezionato);
        else
            NonDisponibile(p_, "Timer1_Timer", "SceltaChiamata");
        chiamataInCorso_ = false;
        // A call that ended the program leaves the window as it is.
        if (p_.sessione.bProgrammaTerminato) return;
        // No call made (refused, or a request window left without a request): the window is idle again.
        if (!chiamata) MostraRiposo();
        // The menu comes back, its connect entries once an answer on screen was confirmed or refused.
        AggiornaMenu();
    });
    chiamataInCorso_ = false;  // also when the call failed on its way
}

void EventiFrmMorven::Timer4_Timer() {
    EseguiProceduraVoid(p_, "Timer4_Timer", [&] {
        // In IFCK after a confirm the tick runs the order session; in every other case it means
        // the time to confirm ran out.
        if (p_.impostazioni.bModeIFCK && !p_.impostazioni.bDisponibilita) {
            ImpostaVisualizzazione(p_, form_, kFaseCollegamento, "Collegamento", p_.impostazioni.sConnect);
            // The connection is marked open again before the session loop runs.
            p_.sessione.bConnessioneChiusa = false;
            form_.SetEnabled("Timer4", false);
            timer4Armato_ = false;
            chiamataInCorso_ = true;
            AggiornaMenu();
            if (c_.LoopTrasmissione)
                c_.LoopTrasmissione(p_);
            else
                NonDisponibile(p_, "Timer4_Timer", "LoopTrasmissione");
            chiamataInCorso_ = false;
            // The menu is rebuilt only if the session did not end the program.
            if (!p_.sessione.bProgrammaTerminato) AggiornaMenu();
            return;
        }
        form_.SetEnabled("Timer4", false);
        timer4Armato_ = false;
        // Time out: the program ends after the message, with nothing confirmed.
        RicDispAggiornaMancanti(p_);
        MessagBox(p_, &form_, kTitoloConferma, "Tempo Scaduto\r\nNon e' piu' possibile confermare l'ordine.",
                  kMbOk + kMbIconStop);
        TerminaProgramma(p_);
    });
    chiamataInCorso_ = false;  // also when the session failed on its way
}

void EventiFrmMorven::SmartMenu_ItemClick(std::string_view chiave) {
    EseguiProceduraVoid(p_, "SmartMenu_ItemClick", [&] {
        if (chiave == "MNU_FINE") {
            // The exit entry takes the same path as the close box, question included.
            Form_QueryUnload();
            return;
        }
        if (chiave == "MNU_INFO") {
            if (c_.MostraInformazioni)
                c_.MostraInformazioni(TestoVersione());
            else
                NonDisponibile(p_, "SmartMenu_ItemClick", "frmSplash");
            return;
        }
        if (chiave == "MNU_DEBUG") {
            View* debug = p_.oggetti.oFrmDebug;
            if (!debug) return;
            // The debug window and bDebug toggle together.
            if (debug->IsShown()) {
                p_.opzioni.bDebug = false;
                debug->Hide();
            } else {
                p_.opzioni.bDebug = true;
                debug->Show();
            }
            return;
        }
        // Slots 1 to kNumeroSlot: "MNU_CON_GROSS3" selects slot "03" for a call, "MNU_SET_GROSS3"
        // its settings; a key matching no entry does nothing.
        for (int n = 1; n <= kNumeroSlot; ++n) {
            const bool impostazioni = chiave == VoceImpostazioni(n);
            if (!impostazioni && chiave != VoceConnessione(n)) continue;
            // An entry the menu does not offer now (locked under a session) does nothing.
            if (!form_.Enabled(chiave)) return;
            p_.opzioni.sGrossistaSelezionato = PadLeft(n, 2, "0");
            if (impostazioni) {
                if (c_.MostraImpostazioni)
                    c_.MostraImpostazioni(true);
                else
                    NonDisponibile(p_, "SmartMenu_ItemClick", "FrmImpostazioni");
            } else {
                ChiamataSenzaComandoAvvio(p_.opzioni);
                // The call starts when Timer1 fires after kIntervalloMenu, 100 ms, outside this
                // click handler.
                form_.SetValue("Timer1", kIntervalloMenu);
                form_.SetEnabled("Timer1", true);
                timer1Armato_ = true;
                // Locked from the moment the call is armed: a second click can not choose another slot.
                AggiornaMenu();
            }
            return;
        }
    });
}

void EventiFrmMorven::AggiornaContatori() {
    EseguiProceduraVoid(p_, "AggiornaContatori", [&] {
        // Runs only while a call is running and its transfer counter is shown.
        if (!chiamataInCorso_ || form_.Text("ttra").empty()) return;
        const ContatoriTempo c = ContatoriSessione(p_);
        form_.SetText("tres", c.residuo);
        form_.SetText("ttra", c.trascorso);
    });
}

void EventiFrmMorven::SorvegliaLinea() {
    EseguiProceduraVoid(p_, "SorvegliaLinea", [&] {
        // Acts only for a non-IFCK availability answer still waiting with its confirm offered,
        // once the line is found gone.
        if (!rispostaInAttesa_ || p_.impostazioni.bModeIFCK || !Offerto("CmdConferma") || !LineaCaduta(p_)) return;
        // Hiding the button makes Offerto false, so this runs once and F1 no longer confirms.
        form_.SetVisible("CmdConferma", false);
        form_.SetText("LblSpazioRosso", kLineaPersaInAttesa);
        // Written to the session log only when a session log path is set.
        if (!p_.percorsi.sFileLogSessione.empty())
            ScriviLog(p_, p_.percorsi.sFileLogSessione, true, "Linea caduta in attesa della conferma");
    });
}

void EventiFrmMorven::WebBrowser1_NavigateError(std::string_view indirizzo) {
    EseguiProceduraVoid(p_, "WebBrowser1_NavigateError", [&] { DopoErroreNavigazione(p_, indirizzo); });
}

void EventiFrmMorven::LVWMancanti_ColumnClick(int colonna) {
    EseguiProceduraVoid(p_, "LVWMancanti_ColumnClick", [&] {
        // A negative column or one past the model's columns is ignored.
        if (colonna < 0 || static_cast<std::size_t>(colonna) >= lista_.colonne.size()) return;
        OrdinaLista(lista_, static_cast<std::size_t>(colonna));
        risposte_.MostraLista(lista_);
    });
}

void EventiFrmMorven::LVWMancanti_DblClick() {
    EseguiProceduraVoid(p_, "LVWMancanti_DblClick", [&] {
        // Acts only on a list with columns whose first column heading is empty.
        if (lista_.colonne.empty() || !lista_.colonne[0].intestazione.empty()) return;
        const int indice = risposte_.RigaSelezionata();
        if (indice < 0 || static_cast<std::size_t>(indice) >= lista_.righe.size()) return;
        RigaLista& riga = lista_.righe[static_cast<std::size_t>(indice)];
        // The row needs at least four texts: the product code at index 1 and the quantity at index
        // 3.
        if (riga.testi.size() < 4) return;
        const std::string codice = riga.testi[1];
        // A quantity text that is not a number reads as 0.
        const int iniziale = std::atoi(riga.testi[3].c_str());
        if (!c_.DettaglioOfferta) {
            NonDisponibile(p_, "LVWMancanti_DblClick", "FrmDettaglioOfferta");
            return;
        }
        // The offer file is the IFCK output file in the application folder.
        const int scelta = c_.DettaglioOfferta(codice, p_.percorsi.sPathApp + "/" + p_.opzioni.sFileIFCKOut, iniziale);
        // An unchanged quantity leaves the row as it was.
        if (scelta == iniziale) return;
        // A choice of 12 is stored as "00012".
        riga.testi[3] = PadLeft(scelta, 5, "0");
        // The colours grow to the texts' count first, so index 3 exists; the changed quantity is
        // then coloured 255.
        if (riga.colori.size() < riga.testi.size()) riga.colori.resize(riga.testi.size());
        riga.colori[3] = 255;
        risposte_.MostraLista(lista_);
    });
}

bool EventiFrmMorven::MostraRispostaMancanti() {
    // Result false when the body raises; the second handler then runs.
    return EseguiProcedura(p_, "DisplayMancanti", false, [&](bool& ok) {
        const ImpostazioniGrossista& s = p_.impostazioni;
        SorgenteRisposta sorgente{p_.percorsi.sPathApp, p_.opzioni.sFileIFCKOut, s.bDisponibilita, s.bModeIFCK,
                                  s.sConnect};
        VistaRisposta v = DisplayMancanti(sorgente, Log());
        ImpostaVisualizzazione(p_, form_, v.fase, v.titolo, v.descrizioneConnessione);
        // The availability dialogue waits for the pharmacist's confirm or refuse.
        rispostaInAttesa_ = v.fase == kFaseDisponibilita;
        lista_ = std::move(v.lista);
        risposte_.MostraNuovaLista(lista_);
        // The order reference and the order notes are written only when the answer carries them.
        if (lista_.rifOrdineGrossista) form_.SetText("LblRifOrdineGrossista", *lista_.rifOrdineGrossista);
        if (lista_.noteOrdine) form_.SetText("TxtNoteOrdine", *lista_.noteOrdine);
        if (v.messaggi) form_.SetText("TextMess", v.messaggi->testo);
        // A list that was not read whole must never become an order.
        if (!v.riuscito) form_.SetVisible("CmdConferma", false);
        ok = v.riuscito;
    }, [&](const ErroreMorven&) {
        // Nor one that failed on its way to the screen.
        Istruzione(p_, "DisplayMancanti", kStadioSalta, [&] { form_.SetVisible("CmdConferma", false); });
    });
}

void EventiFrmMorven::MostraRispostaDocumenti() {
    EseguiProceduraVoid(p_, "DisplayDocumenti", [&] {
        const std::string& connessione = p_.impostazioni.sConnect;
        // The phase follows whether documents were asked for; only then is the tree filled, from
        // the type "03" output file.
        if (p_.impostazioni.bRichDocs) {
            ImpostaVisualizzazione(p_, form_, kFaseDocumenti, "Fine", connessione);
            const std::filesystem::path file =
                std::filesystem::path(p_.percorsi.sPathApp) / FileIFCKOut("03", p_.opzioni.sSorgenteIFCK);
            risposte_.MostraDocumenti(DisplayDocumenti(file, Log()));
        } else {
            ImpostaVisualizzazione(p_, form_, kFaseFine, "Fine", connessione);
        }
        // The messages are shown in both cases.
        form_.SetText("TextMess", DisplayMessaggi(p_.percorsi.sPathApp, connessione, Log()).testo);
    });
}

}  // namespace morven
