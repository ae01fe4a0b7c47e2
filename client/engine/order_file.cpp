/*
 * Builds the outgoing order records from ordseq.txt and converts between that file and an outside
 * ordering program's files. Both readers clear StatoSessione::aRecordOrdine, read ordseq.txt
 * through LeggiRighe, pack its 13-character lines into numbered records and leave nUltimoRecord on
 * the last one; the senders then transmit indices 0 to nUltimoRecord. ConvertiMancantiCSF reads
 * sCsfCodice and sCsfNumero, which ConvertiOrdineCSF stores, so it depends on that conversion
 * having run earlier in the session. Each public routine runs inside EseguiProcedura, so an error
 * raised anywhere in it ends the routine with a failed result.
 */
#include "client/engine/order_file.h"

#include "client/engine/errors.h"
#include "client/engine/frames.h"
#include "client/engine/line_io.h"
#include "client/engine/programma.h"
#include "client/engine/work_files.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

#include <cstdio>
#include <vector>

namespace morven {

namespace {

// Cresci refuses to go past this index, so every record index stays between 0 and 500 and a
// four-digit counter is always wide enough.
constexpr int kUltimoIndice = 500;  // aRecordOrdine holds indices 0 to 500

// The lines of a text file (CR LF, CR or LF end a line; a final line end adds no empty line). Error 53 when
// the file is not there.
std::vector<std::string> LeggiRighe(const std::string& path) {
    std::string dati;
    if (!FileExists(path) || !ReadWholeFile(path, dati)) SollevaErrore(kErrFileNonTrovato);
    return SplitLines(dati);
}

void Scrivi(const std::string& path, const std::string& testo) {
    ScriviFileIntero(path, testo, DescrizioneErrore(kErrAccessoPercorso) + " " + path + ": ");
}

// The next index of the record array; an order that needs more than it holds is refused.
int Cresci(StatoSessione& s) {
    // With nUltimoRecord at 499 the call returns 500, the last index; at 500 it raises instead of
    // writing past the array.
    if (s.nUltimoRecord >= kUltimoIndice) SollevaErrore(kErrIndiceFuoriIntervallo, "Ordine troppo lungo: oltre 500 record");
    return ++s.nUltimoRecord;
}

// Zero-padded to four digits: 7 gives "0007".
std::string Contatore(int n) { return PadLeft(std::to_string(n), 4, "0"); }

// A message line as a record carries it: without line ends, and over TCP in letters the shift can carry.
std::string RigaMessaggio(const ImpostazioniGrossista& imp, const std::string& testo) {
    std::string out;
    for (char c : testo)
        if (c != '\r' && c != '\n') out.push_back(c);
    // Line ends are stripped on both lines; only over TCP are the remaining characters respelled,
    // so modem records keep the text as typed.
    return imp.bModoInternet ? SostituisciNonTrasmissibili(out) : out;
}

// A piece of an order record that must go on the TCP line byte for byte: bytes the shift cannot carry
// (above 192) refuse the order, naming the piece.
std::string NonTrasmissibile(const std::string& testo);
void ControllaTrasmissibile(const std::string& nome, const std::string& testo) {
    if (const std::string motivo = NonTrasmissibile(testo); !motivo.empty())
        SollevaErrore(kErrLibreria, motivo + " nell'ordine, " + nome + " :" + testo);
}

// Stops at the first byte above 192 and names its value: a byte 200 gives "Carattere non
// trasmissibile (200)". A byte of 192 passes, and an empty result means every byte can go.
std::string NonTrasmissibile(const std::string& testo) {
    for (unsigned char c : testo)
        if (c > 192) return "Carattere non trasmissibile (" + std::to_string(c) + ")";
    return {};
}

std::string Percorso(const PercorsiLavoro& percorsi, const char* nome) { return ResolveNoCase(percorsi.sPathApp, nome); }

}  // namespace

std::string PrefissoFamiglia(int nTipoInterfaccia, bool bOpzioneTestata3, bool bMotCpj) {
    // Each class has a Comproject-motor code (bMotCpj) and a standard one; bOpzioneTestata3
    // changes only the availability and news codes. For example, availability with the header-3
    // option and no Comproject motor gives "020006****".
    switch (nTipoInterfaccia) {
        case kClasseOrdine: return bMotCpj ? "020011****" : "020001****";
        case kClasseDisponibilita: return bMotCpj ? (bOpzioneTestata3 ? "020016****" : "020013****") : (bOpzioneTestata3 ? "020006****" : "020003****");
        case kClasseNotizie: return bMotCpj ? (bOpzioneTestata3 ? "020017****" : "020015****") : (bOpzioneTestata3 ? "020007****" : "020005****");
        default: return {};
    }
}

bool OrdineSenzaProdotti(const std::vector<std::string>& righe) {
    // Counting starts after the header line, so an empty list or a header alone counts as ordering
    // nothing.
    for (std::size_t k = 1; k < righe.size(); ++k)
        if (!Trim(righe[k]).empty()) return false;
    return true;
}

std::string CodiceClienteNonTrasmissibile(const ImpostazioniGrossista& imp) {
    // On the modem every byte goes, so the check runs only over TCP; a failing code gives the
    // byte's reason, then " nel codice cliente :" and the code.
    if (!imp.bModoInternet) return {};
    const std::string motivo = NonTrasmissibile(imp.sCodiceCliente);
    return motivo.empty() ? motivo : motivo + " nel codice cliente :" + imp.sCodiceCliente;
}

char EsitoCsf(char risposta) {
    // Several answer characters share one outcome ('1', 'F', '9' and 'G' all give '1'); any
    // character not listed, a blank included, gives '0'.
    switch (risposta) {
        case '1': case 'F': case '9': case 'G': return '1';
        case '3': case 'C': return '3';
        case '4': case 'E': return '4';
        case '5': case 'A': return '5';
        default: return '0';
    }
}

RigheMessaggio MessaggioDellaChiamata(const Programma& p) {
    const RigheMessaggio& m = p.messaggio;
    // An empty composer wholesaler never matches, even when the call's wholesaler is empty too; a
    // mismatch returns a default RigheMessaggio.
    if (m.sGrossista.empty() || m.sGrossista != p.sessione.sGrossistaChiamata) return {};
    return m;
}

Risultato LetturaOrdineMorven(Programma& p) {
    return EseguiProcedura(p, "LetturaOrdineMorven", Risultato{}, [&](Risultato& ok) {
        StatoSessione& s = p.sessione;
        const ImpostazioniGrossista& imp = p.impostazioni;
        // Every slot is cleared, and index 1 starts the first data record with its counter "0001";
        // index 0 is filled last, once the closing counter is known.
        s.aRecordOrdine.fill(std::string());
        s.nUltimoRecord = 1;
        s.aRecordOrdine[1] = "0001";
        s.sRiferimentoTestata.clear();
        s.bMessaggioNeiRecord = false;
        const std::string prefisso = PrefissoFamiglia(imp.nTipoInterfaccia, imp.bOpzioneTestata3, imp.bMotCpj);

        const std::vector<std::string> righe = LeggiRighe(Percorso(p.percorsi, kFileOrdine));
        // An empty file is refused; a header with no products still gives a header, one data
        // record "0001" and an end record.
        if (righe.empty()) SollevaErrore(kErrLibreria, "File ordine vuoto", "LetturaOrdineMorven");
        // Over TCP the records' checks must hold for the bytes on the line, and a code cannot be respelled.
        if (imp.bModoInternet) ControllaTrasmissibile("codice cliente", imp.sCodiceCliente);
        for (std::size_t k = 0; k < righe.size(); ++k) {
            const std::string& riga = righe[k];
            // Every line, header included, must be exactly 13 characters; the first wrong one
            // raises and ends the reading.
            if (riga.size() != 13) SollevaErrore(kErrLibreria, "Formato Record non Corretto", "LetturaOrdineMorven");
            if (imp.bModoInternet) ControllaTrasmissibile("riga " + std::to_string(k + 1), riga);
            if (k == 0) {
                // Columns 10-13 of the header become the reference that the header and end records
                // both carry.
                s.sRiferimentoTestata = Mid(riga, 10, 4);
                continue;
            }
            std::string& record = s.aRecordOrdine[static_cast<std::size_t>(s.nUltimoRecord)];
            record += riga;
            // A data record is its 4-digit counter plus whole 13-character lines. After the eighth
            // line it holds 4 + 8 × 13 = 108 characters, which is over 100, so the next index is
            // opened with the following counter.
            if (record.size() > 100) {
                const int n = Cresci(s);
                s.aRecordOrdine[static_cast<std::size_t>(n)] = Contatore(n);
            }
        }

        // The counter in the header and end records is the index just after the last data record,
        // taken before any MES records; 3 product lines give "0002".
        const std::string contatoreFine = Contatore(Cresci(s));
        const std::string coda = s.sRiferimentoTestata + "0000" + contatoreFine + prefisso + std::string(6, ' ');
        s.aRecordOrdine[0] = "0000" + imp.sCodiceCliente + coda;
        const RigheMessaggio m = MessaggioDellaChiamata(p);
        // MES1 alone decides: when it is blank once line ends are removed, MES2-MES4 are not sent
        // either.
        s.bMessaggioNeiRecord = !Trim(RigaMessaggio(p.impostazioni, m.sMes1)).empty();
        if (s.bMessaggioNeiRecord) {
            // Each MES line takes the current index and advances, so the end record lands four
            // indices later; with 3 product lines, MES1-MES4 sit at 2-5 and the end record at 6.
            const std::string* testi[] = {&m.sMes1, &m.sMes2, &m.sMes3, &m.sMes4};
            for (int k = 0; k < 4; ++k) {
                s.aRecordOrdine[static_cast<std::size_t>(s.nUltimoRecord)] =
                    "MES" + std::to_string(k + 1) + RigaMessaggio(p.impostazioni, *testi[k]);
                Cresci(s);
            }
        }
        s.aRecordOrdine[static_cast<std::size_t>(s.nUltimoRecord)] = "9999" + imp.sCodiceCliente + coda;

        for (int r = 0; r <= s.nUltimoRecord; ++r) {
            auto& record = s.aRecordOrdine[static_cast<std::size_t>(r)];
            // Framing runs last, over indices 0 to nUltimoRecord, once every record's content is
            // final; slots beyond stay empty.
            record = FormaControllata(record);
        }
        ok = Risultato::Riuscito();
    });
}

// The header line is not read here: only the lines from the second on make records, and record 0
// is the client code behind a type digit.
Risultato LetturaOrdineComproject(Programma& p) {
    return EseguiProcedura(p, "LetturaOrdineComproject", Risultato{}, [&](Risultato& ok) {
        StatoSessione& s = p.sessione;
        const ImpostazioniGrossista& imp = p.impostazioni;
        const bool disponibilita = imp.bDisponibilita;
        s.aRecordOrdine.fill(std::string());
        s.nUltimoRecord = 1;
        s.bMessaggioNeiRecord = false;

        const std::vector<std::string> righe = LeggiRighe(Percorso(p.percorsi, kFileOrdine));
        if (righe.empty()) SollevaErrore(kErrLibreria, "File ordine vuoto", "LetturaOrdineComproject");
        int conta = 0;
        long totale = 0;
        for (std::size_t k = 1; k < righe.size(); ++k) {
            const std::string& riga = righe[k];
            if (riga.size() != 13) SollevaErrore(kErrLibreria, "Formato Errato", "LetturaOrdineComproject");
            // A quantity up to 999 keeps its last three digits and a larger one is capped: "0042"
            // gives "042" and "1500" gives "999". Each entry is the 9-character code plus those 3,
            // 12 characters in all.
            const std::string quantita = ValoreCifre(Mid(riga, 10, 4)) <= 999 ? Mid(riga, 11, 3) : "999";
            const std::string voce = Left(riga, 9) + quantita;
            std::string& record = s.aRecordOrdine[static_cast<std::size_t>(s.nUltimoRecord)];
            ++conta;
            totale += static_cast<long>(ValoreCifre(quantita));
            // An availability request carries at most the first four lines, all in record 1;
            // totale is still summed but goes into no availability record.
            if (disponibilita) {
                if (conta > 4) {
                    conta = 4;  // from the fifth line on the lines are not asked for
                } else {
                    record += voce;
                }
                continue;
            }
            record += voce;
            // Twenty entries close a record as "3" + "20" + the 240 characters + the four-digit
            // quantity total, and the next index is opened.
            if (conta == 20) {
                record = "320" + record + PadLeft(std::to_string(totale), 4, "0");
                conta = 0;
                totale = 0;
                Cresci(s);
            }
        }
        // After exactly 20, 40, … lines, the index just opened is still empty and is dropped, so
        // the last record is the last full one.
        if (s.aRecordOrdine[static_cast<std::size_t>(s.nUltimoRecord)].empty()) --s.nUltimoRecord;
        // A partial record gets its count in front: 3 availability lines give "43" + 36
        // characters, and 5 order lines totalling 12 give "305" + 60 characters + "0012".
        if (conta > 0) {
            std::string& record = s.aRecordOrdine[static_cast<std::size_t>(s.nUltimoRecord)];
            record = disponibilita ? "4" + std::to_string(conta) + record
                                   : "3" + PadLeft(std::to_string(conta), 2, "0") + record +
                                         PadLeft(std::to_string(totale), 4, "0");
        }

        if (disponibilita) {
            // An availability request is always records 0 and 1, whatever the loop left in
            // nUltimoRecord.
            s.nUltimoRecord = 1;
            s.aRecordOrdine[0] = "7" + imp.sCodiceCliente;
        } else {
            s.aRecordOrdine[0] = "2" + imp.sCodiceCliente;
            // An order ends with one message record after the data: "5", the three-digit length
            // and the four lines joined (40 characters give "5040" + text), or "5000" when MES1 is
            // blank.
            const int n = Cresci(s);
            const RigheMessaggio m = MessaggioDellaChiamata(p);
            const std::string mes1 = RigaMessaggio(p.impostazioni, m.sMes1);
            s.bMessaggioNeiRecord = !Trim(mes1).empty();
            if (s.bMessaggioNeiRecord) {
                const std::string testo = mes1 + RigaMessaggio(p.impostazioni, m.sMes2) + RigaMessaggio(p.impostazioni, m.sMes3) + RigaMessaggio(p.impostazioni, m.sMes4);
                s.aRecordOrdine[static_cast<std::size_t>(n)] = "5" + PadLeft(std::to_string(testo.size()), 3, "0") + testo;
            } else {
                s.aRecordOrdine[static_cast<std::size_t>(n)] = "5000";
            }
        }
        ok = Risultato::Riuscito();
    });
}

bool ConvertiOrdineCSF(Programma& p) {
    // The output path is resolved outside the procedure body, so the failure handler removes the
    // same file that the body writes.
    const std::string uscita = Percorso(p.percorsi, kFileOrdine);
    return EseguiProcedura(
        p, "ConvertiOrdineCSF", false,
        [&](bool& ok) {
            std::string dati;
            const std::string ingresso = Percorso(p.percorsi, kFileOrdineEsterno);
            if (!FileExists(ingresso) || !ReadWholeFile(ingresso, dati)) SollevaErrore(kErrFileNonTrovato);
            StatoSessione& s = p.sessione;
            std::string testo;
            bool testata = false;
            std::size_t i = 0;
            auto campo = [&](std::size_t n) {
                // i never passes the data's size, so the subtraction cannot wrap; an entry cut
                // short at the end raises instead of reading past it.
                if (dati.size() - i < n) SollevaErrore(kErrLibreria, "tra.dat troncato: voce incompleta alla fine");
                std::string c = dati.substr(i, n);
                i += n;
                return c;
            };
            // Bytes other than 'C' and 'P' (line ends, for instance) are stepped over one at a
            // time; a file without a 'C' entry writes an empty ordseq.txt.
            while (i < dati.size()) {
                const char tag = dati[i++];
                if (tag == 'C') {
                    if (testata) SollevaErrore(kErrLibreria, "tra.dat con piu' di una testata C");
                    s.sCsfCodice = campo(9);
                    s.sCsfNumero = campo(6);
                    testata = true;
                    // The header line is the client code padded to 9 plus the last four characters
                    // of the outside number; the code and number stay in the session for
                    // ConvertiMancantiCSF.
                    testo += PadRight(p.impostazioni.sCodiceCliente, 9) + Right(s.sCsfNumero, 4) + "\r\n";
                } else if (tag == 'P') {
                    if (!testata) SollevaErrore(kErrLibreria, "tra.dat con un prodotto prima della testata C");
                    const std::string codice = campo(9);
                    const std::string quantita = campo(6);
                    const std::string cifre = Trim(quantita);
                    const bool numero = !cifre.empty() && cifre.find_first_not_of("0123456789") == std::string::npos;
                    // Blanks around the digits are trimmed, so "  0012" and "000012" both become
                    // "0012", while " 12345" or "1 2" refuses the file.
                    if (!numero || ValoreCifre(cifre) > 9999)
                        SollevaErrore(kErrLibreria, "tra.dat: quantita' non valida \"" + quantita + "\" per " + codice);
                    testo += codice + PadLeft(std::to_string(ValoreCifre(cifre)), 4, "0") + "\r\n";
                }
            }
            Scrivi(uscita, testo);
            ok = true;
        },
        [&](const ErroreMorven&) { std::remove(uscita.c_str()); });
}

// Writes ric.000 as 128-character lines: a "C" entry with the outside code and number, one "P"
// entry per answered product, and a closing "Z" entry with the client code.
bool ConvertiMancantiCSF(Programma& p) {
    return EseguiProcedura(p, "ConvertiMancantiCSF", false, [&](bool& ok) {
        const StatoSessione& s = p.sessione;
        const std::vector<std::string> righe = LeggiRighe(Percorso(p.percorsi, kFileMancanti));
        std::string testo;
        std::string corrente = "C" + PadRight(s.sCsfCodice, 9) + PadRight(s.sCsfNumero, 6);
        // The first line of ordseq.man is skipped, and a line of any length other than 42 adds
        // nothing.
        for (std::size_t k = 1; k < righe.size(); ++k) {
            const std::string& riga = righe[k];
            // Each entry is 16 characters: "P", the 9-character code, the outcome of the 42nd
            // character, "0" and columns 10-13. With the 16-character "C" entry, 7 entries fill
            // the first line exactly, and 8 fill each later one.
            if (riga.size() == 42) corrente += "P" + Left(riga, 9) + EsitoCsf(riga[41]) + "0" + Mid(riga, 10, 4);
            if (corrente.size() >= 128) {
                testo += corrente + "\r\n";
                corrente.clear();
            }
        }
        corrente += "Z" + p.impostazioni.sCodiceCliente;
        // The "Z" entry can push the last line past 128, so it is cut into 128-character lines and
        // the rest is padded with '0' to 128. For example, "C" plus two entries and "Z" with a
        // 6-character code make 55 characters, which get 73 zeros.
        while (corrente.size() > 128) {
            testo += corrente.substr(0, 128) + "\r\n";
            corrente.erase(0, 128);
        }
        testo += PadRight(corrente, 128, "0") + "\r\n";
        Scrivi(Percorso(p.percorsi, "ric.000"), testo);
        ok = true;
    });
}

}  // namespace morven
