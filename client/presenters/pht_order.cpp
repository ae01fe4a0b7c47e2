/*
 * Builds a PHT order, from the product search to the request file. PopolaLvWProdottiPht fills the
 * product list from CercaProdottiPht, with FiltroRicercaPht turning the entry fields into a filter
 * and Conv32To10 decoding Code 32 pharmacodes. Order rows live in a ListModel that
 * ImpostaLvWOrdine resets and that the Aggiungi, Modifica and Cancella functions change, with
 * added and replaced rows checked by ErroreRigaPht. RigheOrdinePht reads the rows back, and
 * TestoOrdinePht and EmettiOrdinePHTLvW turn them into the request file. Every list change is
 * followed by ListChanged so the View shows it.
 */
#include "client/presenters/pht_order.h"

#include "client/engine/errors.h"
#include "client/engine/helpers.h"
#include "client/engine/programma.h"
#include "client/engine/work_files.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace morven {

namespace {

constexpr std::string_view kFineRiga = "\r\n";
// The largest quantity of a row: five digits, the width of the quantity in a P record.
constexpr int kQuantitaMassima = 99999;

bool SoloCifre(std::string_view s) {
    // Empty text is not a number, so a blank quantity is refused.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

ListItem RigaLista(const RigaOrdinePht& r) {
    ListItem it;
    // The sixth text is empty, matching the six columns that ImpostaLvWOrdine sets; colors hold
    // one 0 per text.
    it.texts = {r.sCodicePht, r.sDescrizionePht, r.sQuantitaPht, r.sCodiceRicettario, r.sCodiceRegione, ""};
    it.colors.assign(it.texts.size(), 0);
    return it;
}

void ControllaIndice(const ListModel& m, int indice) {
    if (indice < 0 || indice >= static_cast<int>(m.items.size()))
        SollevaErrore(kErrChiamataNonValida, "Riga " + std::to_string(indice) + " non presente");
}

}  // namespace

bool IsBase32(std::string_view testo) {
    // A six-digit number also counts as Code 32, because the digits are part of the alphabet.
    if (testo.size() != 6) return false;
    bool valido = true;
    for (char c : testo)
        if (kAlfabetoCodice32.find(UpperAscii(c)) == std::string_view::npos) valido = false;
    return valido;
}

std::string Conv32To10(std::string_view testo) {
    if (!IsBase32(testo)) return "0";
    std::int64_t valore = 0;
    // Each character's position in the alphabet is one base-32 digit. Six digits reach at most
    // 32^6 - 1 = 1073741823, well inside int64.
    for (char c : testo) valore = valore * 32 + static_cast<std::int64_t>(kAlfabetoCodice32.find(UpperAscii(c)));
    // Only "000000" gives 0 here; it is returned as "0" rather than padded.
    if (valore <= 0) return "0";
    const std::string cifre = std::to_string(valore);
    // Short values get leading zeros up to 9 digits, so "000001" gives "000000001". The 10-digit
    // value 1073741823 from "ZZZZZZ" is returned as is.
    return cifre.size() >= 9 ? cifre : PadLeft(cifre, 9, "0");  // ten digits stay whole
}

std::string FilePhtDelloSlot(const std::string& sPathApp, const std::string& sFileImpostazioni) {
    // The slot's name as the news unpacking names its folder when it stores the agreements there.
    const std::string cartella =
        ResolveNoCase(ResolveNoCase(sPathApp, kCartellaPht), ProfiloImpostazioni(sFileImpostazioni));
    return ResolveNoCase(cartella, kFileTrattatiPht);
}

std::vector<ProdottoPht> CercaProdottiPht(std::string_view testo, std::string_view filtro) {
    std::vector<ProdottoPht> prodotti;
    const std::string cerca = UpperAscii(filtro);
    const auto righe = SplitLines(testo);
    // Starts at 1 to skip the header line.
    for (std::size_t i = 1; i < righe.size(); ++i) {
        const std::string_view riga = righe[i];
        // The code is read from 13 characters at column 10 and padded back to 13, so a short line
        // still gives a full-width code.
        const std::string codice = Mid(riga, 10, 13);
        if (Trim(codice).empty()) continue;
        // The filter is searched in the whole upper-cased line, so it can match the code, the
        // description or any other column.
        if (!cerca.empty() && UpperAscii(riga).find(cerca) == std::string::npos) continue;
        prodotti.push_back({PadRight(codice, 13), Mid(riga, 32, 40)});
    }
    return prodotti;
}

std::string FiltroRicercaPht(std::string_view codice, std::string_view descrizione) {
    std::string filtro = Trim(codice);
    // The description is used only when the code is blank.
    if (filtro.empty()) return Trim(descrizione);
    // For example, a typed "000001" becomes "000000001"; any other code is used trimmed, as typed.
    if (IsBase32(filtro)) filtro = Conv32To10(filtro);
    return filtro;
}

bool PopolaLvWProdottiPht(Programma& p, View& form, std::string_view lista, const std::string& filePht,
                          std::string_view filtro) {
    return EseguiProcedura(p, "PopolaLvWProdottiPht", false, [&] {
        ListModel& m = form.List(lista);
        // The list is cleared and shown empty before the file is read, so a read failure leaves an
        // empty list with its columns.
        m = ListModel{};
        m.columns = {"Codice", "Descrizione", "Sostanza"};
        form.ListChanged(lista);
        std::string testo;
        // An existing file that can't be read raises an access error; a missing one raises
        // not-found.
        if (!ReadWholeFile(filePht, testo))
            SollevaErrore(FileExists(filePht) ? kErrAccessoPercorso : kErrFileNonTrovato,
                          "File :" + filePht + " non presente");
        for (const ProdottoPht& pr : CercaProdottiPht(testo, filtro)) {
            ListItem it;
            it.texts = {pr.sCodice, pr.sDescrizione, ""};
            it.colors.assign(3, 0);
            form.List(lista).items.push_back(std::move(it));
        }
        // The View is told once, after all items are added, and the columns are then sized to fit.
        form.ListChanged(lista);
        AutoSizeListViewColumns(form, lista);
        return true;
    });
}

std::optional<std::string> ErroreRigaPht(const RigaOrdinePht& r) {
    // The checks run in this order and the first failure gives the message, so a blank code is
    // reported even when the quantity is also wrong.
    if (Trim(r.sCodicePht).empty()) return "Codice prodotto mancante";
    // The length counts the code as stored, blanks included, while emptiness is checked on the
    // trimmed code.
    if (r.sCodicePht.size() > 13) return "Codice prodotto troppo lungo (massimo 13 caratteri)";
    const std::string q = Trim(r.sQuantitaPht);
    // The digit and length checks come first, so stoi only ever sees at most five digits. "0" and
    // "" are refused, while "00012" passes.
    if (!SoloCifre(q) || q.size() > 5 || std::stoi(q) < 1 || std::stoi(q) > kQuantitaMassima)
        return "Quantit\xE0 non valida: da 1 a 99999";
    // The two prescription parts may be empty; only their lengths are checked.
    if (r.sCodiceRicettario.size() > 10) return "Codice Ricettario troppo lungo (massimo 10 caratteri)";
    if (r.sCodiceRegione.size() > 5) return "Codice Regione troppo lungo (massimo 5 caratteri)";
    return std::nullopt;
}

bool ImpostaLvWOrdine(Programma& p, View& form, std::string_view lista) {
    return EseguiProcedura(p, "ImpostaLvWOrdine", false, [&] {
        ListModel& m = form.List(lista);
        // Replacing the model drops the items and the selection as well as the columns.
        m = ListModel{};
        m.columns = {"Codice", "Descrizione", "Quantit\xE0", "Codice Ricettario", "Codice Regione", ""};
        form.ListChanged(lista);
        return true;
    });
}

bool AggiungiRigaLvWOrdine(Programma& p, View& form, std::string_view lista, const RigaOrdinePht& r) {
    return EseguiProcedura(p, "AggiungiRigaLvWOrdine", false, [&] {
        // A refused row raises an invalid-call error before the list is touched, so the list never
        // holds a row that TestoOrdinePht would reject.
        if (const auto e = ErroreRigaPht(r)) SollevaErrore(kErrChiamataNonValida, *e);
        form.List(lista).items.push_back(RigaLista(r));
        form.ListChanged(lista);
        AutoSizeListViewColumns(form, lista);
        return true;
    });
}

bool ModificaRigaLvWOrdine(Programma& p, View& form, std::string_view lista, int indice, const RigaOrdinePht& r) {
    return EseguiProcedura(p, "ModificaRigaLvWOrdine", false, [&] {
        // The row is validated before the index, so a bad row is reported even when the index is
        // also bad.
        if (const auto e = ErroreRigaPht(r)) SollevaErrore(kErrChiamataNonValida, *e);
        ListModel& m = form.List(lista);
        ControllaIndice(m, indice);
        m.items[static_cast<std::size_t>(indice)] = RigaLista(r);
        form.ListChanged(lista);
        AutoSizeListViewColumns(form, lista);
        return true;
    });
}

bool CancellaRigaLvWOrdine(Programma& p, View& form, std::string_view lista, int indice) {
    return EseguiProcedura(p, "CancellaRigaLvWOrdine", false, [&] {
        ListModel& m = form.List(lista);
        ControllaIndice(m, indice);
        m.items.erase(m.items.begin() + indice);
        // The selection is cleared because every row after the deleted one moves down by one
        // index.
        m.selected = -1;
        form.ListChanged(lista);
        AutoSizeListViewColumns(form, lista);
        return true;
    });
}

std::vector<RigaOrdinePht> RigheOrdinePht(const ListModel& lista) {
    std::vector<RigaOrdinePht> righe;
    for (const ListItem& it : lista.items) {
        // A short item gives empty texts for its missing columns; the sixth column is never read.
        auto t = [&](std::size_t i) { return i < it.texts.size() ? it.texts[i] : std::string(); };
        righe.push_back({t(0), t(1), t(2), t(3), t(4)});
    }
    return righe;
}

DescrizioneRichiesta TestataDaImpostazioni(const ImpostazioniGrossista& imp) {
    DescrizioneRichiesta t = DescrizioneRichiestaOrdine(imp);
    // The client code is copied again from the settings, replacing whatever
    // DescrizioneRichiestaOrdine put there.
    t.sCodiceCliente = imp.sCodiceCliente;
    return t;
}

std::string TestoOrdinePht(const DescrizioneRichiesta& t, const std::vector<RigaOrdinePht>& righe) {
    if (righe.empty()) SollevaErrore(kErrChiamataNonValida, "Ordine PHT senza righe");
    if (t.nTipoRichiesta < 0 || t.nTipoRichiesta > 9)
        SollevaErrore(kErrChiamataNonValida, "Tipo richiesta non valido: " + std::to_string(t.nTipoRichiesta));
    // The header record of kind 05, followed by one P record per row.
    std::string testo = TestataRichiestaOrdine("05", t, "") + std::string(kFineRiga);
    for (const RigaOrdinePht& r : righe) {
        // Each row is checked again here. A failure aborts the whole text and names the row's
        // code, so no partial text is ever returned.
        if (const auto e = ErroreRigaPht(r)) SollevaErrore(kErrChiamataNonValida, *e + " (" + r.sCodicePht + ")");
        // A P record is 1 + 13 + 5 + 3 + 10 + 5 + 65 = 102 characters. The trimmed quantity is
        // zero-padded, so "12" becomes "00012".
        testo += "P" + PadRight(r.sCodicePht, 13) + PadLeft(Trim(r.sQuantitaPht), 5, "0") +
                 FlagToSN(t.bAllineaCol) + FlagToSN(t.bSostProd) + FlagToSN(t.bConsDiffer) +
                 PadRight(r.sCodiceRicettario, 10) + PadRight(r.sCodiceRegione, 5) + std::string(65, ' ') +
                 std::string(kFineRiga);
    }
    // The trailer carries the row count in five digits, so three rows give "Z00003".
    testo += "Z" + PadLeft(static_cast<long long>(righe.size()), 5, "0") + std::string(kFineRiga);
    return testo;
}

bool EmettiOrdinePHTLvW(Programma& p, const std::vector<RigaOrdinePht>& righe, const std::string& fileRichiesta,
                        const DescrizioneRichiesta& t) {
    bool scrittura = false;
    return EseguiProcedura(
        p, "EmettiOrdinePHTLvW", false,
        [&] {
            const std::string testo = TestoOrdinePht(t, righe);  // refused before anything is touched
            // From here on a failure may already have removed the older file, so the handler below
            // removes whatever is left.
            scrittura = true;
            std::error_code ec;
            // The older file is removed first; the error_code overload means a missing file is not
            // an error.
            std::filesystem::remove(fileRichiesta, ec);
            ScriviFileIntero(fileRichiesta, testo, "Impossibile scrivere " + fileRichiesta + ": ");
            return true;
        },
        [&](const ErroreMorven&) {
            // A write that failed leaves no request to send, not even the older one.
            if (!scrittura) return;
            std::error_code ec;
            // Removes whatever is left under that name, including a partly written new file.
            std::filesystem::remove(fileRichiesta, ec);
        });
}

}  // namespace morven
