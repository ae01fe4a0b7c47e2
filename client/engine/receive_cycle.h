// The frame of every receiving transfer's cycle: the order and Comproject answers, the mail and news
// receives and the IFCK answer check the same things in the same order before they take the next record.
// The numbered receives (order answer, news blocks, IFCK answer) also share the rule of their numbering:
// which record comes next, and whether what came before the end record is whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace morven {

struct Programma;

// The checks at the top of every cycle of a receiving transfer, in their order: the status shown; the socket
// closed by the wholesaler (step 200); the phase limit (step 3); the record limit (step 3 once something was
// accepted, before that it restarts); then, when sRecordRicevuto is empty, the next line or frame read by
// `leggi` into it, where a lost line gives step 3 (200 when the socket closed) and an abort 200. False when
// the transfer stops.
bool ControlliCicloRicezione(Programma& p, const std::string& stato, int nMax, int nValore, bool accettato,
                             const std::function<std::string(Programma&)>& leggi);

// The numbering of a receive: the header is record 0, the records follow it one by one (1, 2, ...), and 9999
// ends the transfer once the header is in.
//
// The numbering is the check of wholeness. A record whose check failed carries no number to trust: the
// wholesaler answers its refusal by sending the same record again, and that may be the end itself, so a
// refusal alone leaves no hole. The answer has a hole only when the numbers show one at the end record: a
// record numbered past the next one arrived (its check passed), or a refused record read as the next number
// and that number never came right; or the end came right after a header that announced two records or more.
//
// The header's count is read both ways wholesalers write it: the records before the end (the last record
// number) or those with the end record (one more); a sender that counts whole blocks of an archive announces
// one less than it sends. A count within one of the last number is normal; one further off is only named.
class NumerazioneRicezione {
public:
    enum class Posto {
        Successivo,  // the next record (the header first): take it
        Ripetuto,    // the last record taken, sent again: acknowledge it again, store nothing
        Fuori,       // out of sequence (a number skipped, an older one, an end before the header): refuse it
        Fine,        // the end record after the header
    };
    // `singolare`/`plurale` name the records in the texts ("record"/"record", "blocco"/"blocchi").
    NumerazioneRicezione(std::string singolare, std::string plurale)
        : singolare_(std::move(singolare)), plurale_(std::move(plurale)) {}

    Posto Classifica(long numero) const;
    // A record taken as the next one.
    void Accetta(long numero) { ultimo_ = numero; }
    // The header's count (negative: none read).
    void Testata(long annunciati) { annunciati_ = annunciati; }
    // A record whose check failed, with the number it reads as (NumeroLettoRecord, NumeroLettoFrame;
    // negative: none readable). Only a record that reads as the next number says that record exists; any
    // other reading may be the fault itself.
    void Guasto(long letto);
    // An out-of-sequence record (its check passed): a number past the next shows a hole until it is filled.
    void Rifiuta(long numero);

    long Ultimo() const { return ultimo_; }
    bool TestataRicevuta() const { return ultimo_ >= 0; }
    long Annunciati() const { return annunciati_; }
    // At the end record: why the answer is not whole, empty when it is.
    std::string Buco() const;
    // At the end record of a whole answer: the header's count when it is more than one off the last number,
    // empty otherwise.
    std::string Differenza() const;

private:
    void Esiste(long numero);

    std::string singolare_, plurale_;
    long ultimo_ = -1;
    long annunciati_ = -1;
    long esistente_ = -1;  // the highest record number known to exist past the header
};

// The end record of a numbered receive, before anything of the answer is stored or the end acknowledged.
// A hole is said in the session log, in the function log as "<procedura> :risposta incompleta, ..." and in
// the outcome line, and false is returned: the answer must not be kept. A whole answer is kept (true); a
// header's count more than one off its last number goes to both logs and stays in the outcome line.
bool NumerazioneCompleta(Programma& p, const NumerazioneRicezione& n, std::string_view procedura);

}  // namespace morven
