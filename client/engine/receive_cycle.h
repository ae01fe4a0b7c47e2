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
// ends the transfer once the header is in. The header's count is the number of records that follow it
// before the end (the last record number), as the wholesaler's header and the client's own request header
// give it.
//
// An end record makes the answer whole only when nothing is missing before it: a record that was refused
// (its check failed, or its number skipped one) and never came right, or a header that announced records
// when none came at all, leaves a hole. A whole numbering whose last number is not the header's count is
// kept: the difference is only named.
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
    // A record taken as the next one; the header's count with it (negative: none read).
    void Accetta(long numero);
    void Testata(long annunciati) { annunciati_ = annunciati; }
    // A refusal: of a record whose check failed (number unknown), or of the out-of-sequence `numero`.
    // Before the header nothing counts; a refused older record leaves no hole.
    void Rifiuta();
    void Rifiuta(long numero);

    long Ultimo() const { return ultimo_; }
    bool TestataRicevuta() const { return ultimo_ >= 0; }
    long Annunciati() const { return annunciati_; }
    // At the end record: why the answer is not whole, empty when it is.
    std::string Buco() const;
    // At the end record of a whole answer: the difference from the header's count, empty when none.
    std::string Differenza() const;

private:
    std::string singolare_, plurale_;
    long ultimo_ = -1;
    long annunciati_ = -1;
    bool rifiutoInSospeso_ = false;
};

// The end record of a numbered receive, before anything of the answer is stored or the end acknowledged.
// A hole is said in the session log, in the function log as "<procedura> :risposta incompleta, ..." and in
// the outcome line, and false is returned: the answer must not be kept. A whole answer whose count differs
// from the header's is kept (true); the difference goes to both logs and stays in the outcome line.
bool NumerazioneCompleta(Programma& p, const NumerazioneRicezione& n, std::string_view procedura);

}  // namespace morven
