/*
 * Turns the text of a documents answer into a flat tree of display nodes, and builds the message
 * text shown after a transmission. ModelloDocumentiDaTesto splits the text into lines, and
 * RiempiDocumenti walks them once, tracking the current document and the current order. An "R"
 * record opens a document with its accounting and orders branches, an "S" hangs an order under
 * that document's orders branch, and a "P" hangs a row under the current order. Nodes sit in one
 * vector and name their parent by index, so Figli and NodoPerChiave scan it linearly.
 * DisplayDocumenti and DisplayMessaggi read files under a size limit and report read failures
 * through the log.
 */
#include "client/session/answer_documents.h"

#include <unordered_set>

#include "client/session/answer_helpers.h"
#include "platform/core/text.h"
#include "client/engine/work_files.h"

namespace morven {

namespace {

constexpr std::string_view kNomeDocumenti = "DisplayDocumenti";
constexpr std::string_view kNomeMessaggi = "DisplayMessaggi";
constexpr std::string_view kFineRiga = "\r\n";

// Record indices count from zero, so index 3 is reported as " alla riga 4".
std::string NumeroRiga(std::size_t indice) { return " alla riga " + std::to_string(indice + 1); }

// Appends nodes to the model and remembers every key handed out, so keys stay unique within one
// RiempiDocumenti run. It holds references to the model and the log, so it must not outlive
// either.
class CostruttoreAlbero {
public:
    CostruttoreAlbero(ModelloDocumenti& m, const LogFunzione& log) : m_(m), log_(log) {}

    // Adds a node; a key that is already in the tree is logged and left off, so the node is still shown.
    // Returns the node's index and whether it kept its key.
    std::pair<std::size_t, bool> Aggiungi(std::optional<std::size_t> genitore, std::string chiave, std::string testo,
                                          std::size_t riga) {
        bool conChiave = !chiave.empty();
        // insert reports false in .second for a key already taken. Empty keys are never recorded,
        // so any number of keyless nodes may coexist.
        if (conChiave && !chiavi_.insert(chiave).second) {
            ScriviErrore(log_, kNomeDocumenti, "Chiave " + chiave + " ripetuta" + NumeroRiga(riga) + ": mostrata senza chiave");
            chiave.clear();
            conChiave = false;
        }
        // Nodes are only ever appended, so an index returned earlier stays valid as a parent for
        // later nodes.
        m_.nodi.push_back(NodoAlbero{genitore, std::move(chiave), std::move(testo)});
        return {m_.nodi.size() - 1, conChiave};
    }

private:
    ModelloDocumenti& m_;
    const LogFunzione& log_;
    std::unordered_set<std::string> chiavi_;
};

// State of the last "R" record, kept so that the "S" records after it know where to attach.
struct DocumentoCorrente {
    std::string chiave;              // the key its nodes carry; empty when the document key was repeated
    std::size_t nodoOrdini = 0;      // its "Riferimenti Ordini" node
};

void RiempiDocumenti(ModelloDocumenti& m, const std::vector<std::string>& righe, const LogFunzione& log) {
    CostruttoreAlbero albero(m, log);
    std::optional<DocumentoCorrente> documento;
    // Index of the current order node; kNessunNodo while there is none.
    constexpr std::size_t kNessunNodo = static_cast<std::size_t>(-1);
    std::size_t ordine = kNessunNodo;
    // The first line is the answer's header and carries no document.
    for (std::size_t i = 1; i < righe.size(); ++i) {
        const std::string& riga = righe[i];
        switch (TipoRecord(riga)) {
            case 'R': {
                const RecordDocumento r = LeggiRecordDocumento(riga);
                const std::string tipo = TestoTipoDocumento(r.tipo);
                const std::string data = VerificaData(r.data, log);
                // The document is a root node with no parent. Series and number are joined with no
                // space, so series "A" with number "123" shows as "A123".
                const auto [nodo, conChiave] =
                    albero.Aggiungi(std::nullopt, r.chiave, tipo + " " + r.serie + r.numero + " " + data, i);
                // When the document key was repeated, its children get no keys either, so their
                // "_CONTABILI" and "_ORDINI" keys cannot collide with the first document's.
                const std::string chiave = conChiave ? r.chiave : std::string();
                auto figlia = [&](std::string_view suffisso) {
                    return chiave.empty() ? std::string() : chiave + std::string(suffisso);
                };
                // Both branches are created even if no detail or order ever fills them.
                const std::size_t contabili = albero.Aggiungi(nodo, figlia("_CONTABILI"), "Riferimenti Contabili", i).first;
                const std::size_t ordini = albero.Aggiungi(nodo, figlia("_ORDINI"), "Riferimenti Ordini", i).first;
                // The labels are padded to one length so that the values start in the same column.
                // Amounts pass through divisor 1 and are therefore only reformatted to four
                // decimals; an amount of zero or less shows an empty value.
                const std::pair<std::string_view, std::string> dettagli[] = {
                    {"Tipo Documento         :", tipo},
                    {"Sigla Documento        :", r.serie},
                    {"Numero Documento       :", r.numero},
                    {"Data Documento         :", data},
                    {"Importo Documento      :", CalcolaPrezzoSingolo(r.importoDocumento, 1, log)},
                    {"Importo Netto Merce    :", CalcolaPrezzoSingolo(r.importoNettoMerce, 1, log)},
                    {"Importo Netto a Pagare :", CalcolaPrezzoSingolo(r.importoNettoPagare, 1, log)},
                    {"Importo Spese Varie    :", CalcolaPrezzoSingolo(r.importoSpese, 1, log)},
                    {"Modalit\xE0 Pagamento     :", r.pagamento},
                };
                for (const auto& [etichetta, valore] : dettagli) {
                    albero.Aggiungi(contabili, {}, std::string(etichetta) + valore, i);
                }
                // Starting a new document also forgets the previous document's current order.
                documento = DocumentoCorrente{chiave, ordini};
                // Rows belong to an order of this document: until its first "S" there is no current order.
                ordine = kNessunNodo;
                break;
            }
            case 'S': {
                const RecordOrdineDocumento s = LeggiRecordOrdineDocumento(riga);
                // An "S" before any "R" is logged, and the current order is cleared so that its
                // "P" rows are dropped as well.
                if (!documento) {
                    ScriviErrore(log, kNomeDocumenti, "Ordine " + TogliSpazi(s.numeroOrdine) +
                                                          " senza documento" + NumeroRiga(i) + ": ignorato");
                    ordine = kNessunNodo;
                    break;
                }
                // The key uses the untrimmed order number, while the log message above trims it. A
                // repeated order number inside one document is caught by Aggiungi and shown
                // without a key.
                const std::string chiave =
                    documento->chiave.empty() ? std::string() : documento->chiave + "_ORDINI" + s.numeroOrdine;
                ordine = albero.Aggiungi(documento->nodoOrdini, chiave, "Ordine Grossista Numero:" + s.numeroOrdine, i)
                             .first;
                albero.Aggiungi(ordine, {},
                                "Importo Netto Merce    :" + CalcolaPrezzoSingolo(s.importoNettoMerce, 1, log), i);
                break;
            }
            case 'P': {
                // A "P" row with no current order cannot be placed, so it is logged and skipped.
                if (ordine == kNessunNodo) {
                    ScriviErrore(log, kNomeDocumenti, "Riga senza ordine" + NumeroRiga(i) + ": ignorata");
                    break;
                }
                const RecordRigaDocumento p = LeggiRecordRigaDocumento(riga);
                std::string quantita;
                // A valid quantity is written back with std::to_string. An invalid one is logged
                // and shown as the trimmed raw field, so the row is still listed.
                if (const auto q = LeggiQuantita(p.quantita)) {
                    quantita = std::to_string(*q);
                } else {
                    ScriviErrore(log, kNomeDocumenti,
                                 "Quantit\xE0 \"" + p.quantita + "\" non valida" + NumeroRiga(i));
                    quantita = TogliSpazi(p.quantita);
                }
                albero.Aggiungi(ordine, {},
                                PadRight(quantita, 5) + " " + p.descrizione + " " +
                                    CalcolaPrezzoSingolo(p.prezzo, 1, log),
                                i);
                break;
            }
            default:
                break;  // header, "A", "C" and anything else carry nothing for the tree
        }
    }
}

}  // namespace

// Scans in index order, so children come back in the order their records were read. Passing
// nullopt returns the roots, which are the documents.
std::vector<std::size_t> ModelloDocumenti::Figli(std::optional<std::size_t> genitore) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < nodi.size(); ++i) {
        if (nodi[i].genitore == genitore) out.push_back(i);
    }
    return out;
}

const NodoAlbero* ModelloDocumenti::NodoPerChiave(std::string_view chiave) const {
    // Keyless nodes all carry an empty key, so an empty search would match an arbitrary one; it
    // returns null instead.
    if (chiave.empty()) return nullptr;
    for (const auto& n : nodi) {
        if (n.chiave == chiave) return &n;
    }
    return nullptr;
}

// Each label is twelve characters, so document texts line up. Any code other than "1" to "5" gets
// the generic label.
std::string TestoTipoDocumento(std::string_view tipo) {
    if (tipo == "1") return "Ddt         ";
    if (tipo == "2") return "Fattura Acc.";
    if (tipo == "3") return "Fattura     ";
    if (tipo == "4") return "Nota Credito";
    if (tipo == "5") return "Nota Debito ";
    return "Documento   ";
}

ModelloDocumenti ModelloDocumentiDaTesto(std::string_view contenuto, const LogFunzione& log) {
    ModelloDocumenti m;
    const std::vector<std::string> righe = DividiRighe(contenuto);
    // An empty answer is logged and returns without setting riuscito. Otherwise riuscito is set
    // even when individual records were logged and skipped.
    if (righe.empty()) {
        ScriviErrore(log, kNomeDocumenti, "File di risposta vuoto");
        return m;
    }
    RiempiDocumenti(m, righe, log);
    m.riuscito = true;
    return m;
}

ModelloDocumenti DisplayDocumenti(const std::filesystem::path& fileRisposta, const LogFunzione& log,
                                  std::uintmax_t limite) {
    // Any result other than Letto, including a missing file, is logged and gives an empty model.
    ContenutoFile f = LeggiFileLimitato(fileRisposta, limite);
    if (f.esito != EsitoLettura::Letto) {
        ScriviErrore(log, kNomeDocumenti, f.errore);
        return ModelloDocumenti{};
    }
    return ModelloDocumentiDaTesto(f.dati, log);
}

// Starts from a fixed completion line plus a blank line, then adds one titled section per file
// found, each line re-ended with CRLF. A read error other than Mancante stops at once with
// riuscito unset, leaving out the later sections.
ModelloMessaggi DisplayMessaggi(const std::filesystem::path& cartellaApp, std::string_view sConnect,
                                const LogFunzione& log, std::uintmax_t limite) {
    ModelloMessaggi m;
    m.testo = "Trasmissione Terminata Correttamente ";
    m.testo.append(kFineRiga).append(kFineRiga);
    struct Sezione {
        std::filesystem::path cartella;
        std::string_view file;
        std::string_view titolo;
    };
    const Sezione sezioni[] = {
        {cartellaApp, kFileMessaggi, "Messaggio da "},
        {cartellaApp / kCartellaNotizie, kFileElencoNotizie, "Elenco News da "},
    };
    for (const auto& s : sezioni) {
        const auto file = CercaFile(s.cartella, s.file);
        if (!file) continue;  // no message or no news: the section is left out
        ContenutoFile f = LeggiFileLimitato(*file, limite);
        // A file found by CercaFile but gone by the time of the read is treated as if it were
        // absent.
        if (f.esito == EsitoLettura::Mancante) continue;
        if (f.esito != EsitoLettura::Letto) {
            ScriviErrore(log, kNomeMessaggi, f.errore);
            return m;
        }
        m.testo.append(s.titolo).append(sConnect).append(kFineRiga);
        for (const auto& riga : DividiRighe(f.dati)) m.testo.append(riga).append(kFineRiga);
    }
    m.riuscito = true;
    return m;
}

}  // namespace morven
