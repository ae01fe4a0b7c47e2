/*
 * Builds the texts of the offer detail dialog and drives its quantity choice. TestiDettaglio turns
 * the answer lines into a map from control name to text: TestiProdotto fills the product's fields
 * and TestiOffert fills one column for each of the first kColonneGrigliaOfferta offers.
 * DettaglioOfferta::Prepara writes that map into the View. The dialog then keeps two quantities:
 * nTmpQtaOri, set by Prepara, and nTmpQta, which Conferma sets from the box and Annulla and Uscita
 * set back to nTmpQtaOri. Prepara must run before any button, because it sets both.
 */
#include "client/presenters/offer_detail.h"

#include "client/engine/errors.h"
#include "client/engine/logs.h"
#include "client/engine/message_box.h"
#include "client/engine/ports.h"
#include "client/engine/programma.h"
#include "client/session/answer_file.h"
#include "client/session/answer_helpers.h"
#include "client/presenters/keys.h"
#include "client/presenters/text_fields.h"

#include <optional>

namespace morven {

namespace {

// The procedure name under which Prepara runs, also passed as the label to
// LeggiProdottoDisponibilita.
constexpr std::string_view kImpostaForm = "ImpostaForm";

// A quantity field as plain digits ("00012" -> "12", blanks -> "0"); empty when it holds no number.
std::string Numero(std::string_view campo) {
    const std::optional<long> n = LeggiQuantita(campo);
    return n ? std::to_string(*n) : std::string();
}

// A field without a number counts as 0, for example the quantity passed to CalcolaPrezzoSingolo.
long ValoreIntero(std::string_view campo) { return LeggiQuantita(campo).value_or(0); }

void TestiProdotto(TestiDettaglioOfferta& t, const RecordProdotto& r, const std::string& deivato,
                   const LogFunzione& log) {
    t["LblDescrizioneProdotto"] = r.descrizione;
    // A blank state code shows as available; any other code takes its text from NotaProdotto.
    t["LblSituazioneProdotto"] = r.stato == " " ? std::string("Disponibile") : NotaProdotto(r);
    t["LblAliquota"] = r.aliquota;
    // The public price is computed for a single piece, while the net amount is computed with the
    // delivered quantity.
    const std::string pubblico = CalcolaPrezzoSingolo(r.prezzoPubblico, 1, log);
    const std::string netto = CalcolaPrezzoSingolo(r.importoNetto, ValoreIntero(r.qtaConsegnata), log);
    t["LblPrezzoPubblico"] = pubblico;
    t["LblPrezzoDeivato"] = deivato;
    t["LblPrezzoNetto"] = netto;
    // Both discounts are measured to the net price: one from deivato, the other from the public
    // price.
    t["LblScontoNetto"] = CalcolaSconto(deivato, netto, log);
    t["LblScontoLOrdo"] = CalcolaSconto(pubblico, netto, log);
}

void TestiOfferta(TestiDettaglioOfferta& t, int colonna, const RecordOfferta& o, const std::string& deivato,
                  const LogFunzione& log) {
    // cella returns a reference into the map, keyed by the row's control name for this column
    // through ControlId, so each assignment below sets one grid cell and creates its key if
    // missing.
    auto cella = [&](std::string_view riga) -> std::string& { return t[ControlId(riga, colonna)]; };
    // Every cell text ends in a space, even when the value before it is empty.
    cella("LblValidita") = VerificaData(o.validita, log) + " ";
    cella("LblQtaMinima") = Numero(o.qtaMinima) + " ";
    cella("LblQtaDaA") = Numero(o.qtaDa) + " / " + Numero(o.qtaA) + " ";
    cella("LblQtaAssegnata") = Numero(o.qtaAssegnata) + " ";
    cella("LblQtaOmaggio") = Numero(o.qtaOmaggio) + " ";
    // The unit price uses the assigned quantity. Its discount is measured from deivato, which is
    // empty when the product was not found.
    const std::string unitario = CalcolaPrezzoSingolo(o.importo, ValoreIntero(o.qtaAssegnata), log);
    cella("LblPrezzoUnitario") = unitario + " / " + CalcolaSconto(deivato, unitario, log) + " ";
    cella("LblAltroOmaggio") = o.descrizioneAltroOmaggio + " ";
    cella("LblQtaAltroOmaggio") = Numero(o.qtaAltroOmaggio) + " ";
    cella("LblPagamento") = o.pagamento + " ";
}

}  // namespace

TestiDettaglioOfferta TestiDettaglio(const std::vector<std::string>& righe, std::string_view codice,
                                     const LogFunzione& log) {
    TestiDettaglioOfferta t;
    // Every product, background and grid key is created first with an empty text. The map
    // therefore lists all controls even when the product is missing, and Prepara relies on this to
    // clear the window.
    for (std::string_view c : kCampiProdottoOfferta) t[std::string(c)];
    for (std::string_view c : kCampiFondoOfferta) t[std::string(c)];
    for (std::string_view r : kRigheGrigliaOfferta)
        for (int i = 0; i < kColonneGrigliaOfferta; ++i) t[ControlId(r, i)];
    // The code is shown as passed, even when no product matches it.
    t["LblCodiceProdotto"] = std::string(codice);

    const ProdottoDisponibilita prodotto = LeggiProdottoDisponibilita(righe, codice, log, kImpostaForm);
    std::string deivato;
    // Without a product record, deivato stays empty and the product fields keep their empty texts,
    // but the offers are still filled.
    if (prodotto.prodotto) {
        const RecordProdotto& r = *prodotto.prodotto;
        deivato = CalcolaPrezzoDeivato(r.prezzoPubblico, ValoreIntero(r.aliquota), log);
        TestiProdotto(t, r, deivato, log);
    }
    // Only the first kColonneGrigliaOfferta offers get a column; with seven offers, for example,
    // offers 5 and 6 are not shown.
    for (std::size_t i = 0; i < prodotto.offerte.size() && i < std::size_t(kColonneGrigliaOfferta); ++i)
        TestiOfferta(t, static_cast<int>(i), prodotto.offerte[i], deivato, log);
    return t;
}

int LeggiQtaRichiesta(std::string_view testo) {
    // Spaces are taken out by TogliSpazi first. More than five characters is refused, so n always
    // fits an int before the range check. For example "  42 " gives 42, while "12a" and "10000"
    // give -1.
    const std::string t = TogliSpazi(testo);
    if (t.empty() || t.size() > 5) return -1;
    int n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= kQtaMassimaOfferta ? n : -1;
}

DettaglioOfferta::DettaglioOfferta(Programma& p, View& form) : p_(p), form_(form) {}

bool DettaglioOfferta::Prepara(std::string_view codice, const std::filesystem::path& fileRisposta, int quantita) {
    // ok is set only at the very end, so an error raised while reading the file leaves it false
    // and both quantities unchanged.
    return EseguiProcedura(p_, kImpostaForm, false, [&](bool& ok) {
        const LogFunzione log = [this](std::string_view m) { ScriviLogFunzione(p_, m); };
        // Every field starts empty, so nothing of a product shown before stays in the window.
        const TestiDettaglioOfferta vuoti = TestiDettaglio({}, "", {});
        for (const auto& [nome, testo] : vuoti) form_.SetText(nome, testo);
        form_.SetText("TxtQtaRichiesta", "");

        // When CercaFile finds no match, the path is used as given, so an absent file still
        // reaches LeggiFileLimitato and yields the not-found error.
        const auto trovato = CercaFile(fileRisposta.parent_path(), fileRisposta.filename().string());
        const ContenutoFile f = LeggiFileLimitato(trovato ? *trovato : fileRisposta);
        // A missing file and any other read failure are raised with different error codes. Both
        // stop the procedure after the clearing and before any field is filled.
        if (f.esito == EsitoLettura::Mancante) SollevaErrore(kErrFileNonTrovato, "File non trovato " + fileRisposta.string());
        if (f.esito != EsitoLettura::Letto) SollevaErrore(kErrIODispositivo, f.errore);

        for (const auto& [nome, testo] : TestiDettaglio(DividiRighe(f.dati), codice, log)) form_.SetText(nome, testo);
        // Both quantities start equal, so Uscita or Annulla used right away hand back the passed
        // quantity.
        nTmpQtaOri = nTmpQta = quantita;
        form_.SetText("TxtQtaRichiesta", std::to_string(nTmpQta));
        ok = true;
    });
}

bool DettaglioOfferta::CmdConferma_Click() {
    return EseguiProcedura(p_, "CmdConferma_Click", false, [&](bool& chiudi) {
        // An invalid text leaves nTmpQta and chiudi untouched, so the dialog stays open showing
        // what was typed.
        const int n = LeggiQtaRichiesta(TestoCampo(form_, "TxtQtaRichiesta"));
        if (n < 0) {
            MessagBox(p_, &form_, "Dettaglio Offerta",
                      "Quantit\xE0 non valida\r\nIndicare un numero da 0 a " + std::to_string(kQtaMassimaOfferta) + ".",
                      kMbOk + kMbIconExclamation);
            return;
        }
        nTmpQta = n;
        chiudi = true;
    });
}

bool DettaglioOfferta::CmdAnnulla_Click() {
    // The quantity is restored outside the procedure, so it holds even if the box update fails.
    // Returning false keeps the dialog open.
    nTmpQta = nTmpQtaOri;
    EseguiProceduraVoid(p_, "CmdAnnulla_Click", [&] { form_.SetText("TxtQtaRichiesta", std::to_string(nTmpQtaOri)); });
    return false;
}

bool DettaglioOfferta::CmdUscita_Click() {
    nTmpQta = nTmpQtaOri;
    return true;
}

bool DettaglioOfferta::Gestisci_Tasto_Funzione(int& tasto, int shift, bool& chiudi) {
    chiudi = false;
    // The combined code is written back before dispatch. For example, Shift with F1 gives kTastoF1
    // + 1000, which matches no branch.
    tasto = CodiceTasto(tasto, shift);
    if (tasto == kTastoF1) chiudi = CmdConferma_Click();
    else if (tasto == kTastoF3) chiudi = CmdAnnulla_Click();
    else if (tasto == kTastoF10) chiudi = CmdUscita_Click();
    // Always true; whether the dialog closes is carried only by chiudi.
    return true;
}

}  // namespace morven
