/*
 * Receives the wholesaler's shortage answer, record by record, in two formats: numbered records
 * with a header, and records typed by their first character. Each entry is split into the lines of
 * the three answer files, and a message, when there is one, goes to a fourth file.
 * FileRispostaInCorso writes each file to a temporary copy with a byte bound, and renames the
 * copies into place only when the whole answer has arrived. Risposta opens those copies the first
 * time a file gets a line and marks the answer broken when a line cannot be stored. Each receiver
 * loops on ControlliCiclo, reading and acknowledging one record at a time; on the end record it
 * calls SalvaRisposta, which removes abort.dat only after the files are in place, and then sets
 * the next session step.
 */
#include "client/engine/message_box.h"
#include "client/engine/shortage_receive.h"

#include "platform/core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/engine/errors.h"
#include "client/engine/frames.h"
#include "client/engine/helpers.h"
#include "client/engine/line_io.h"
#include "client/engine/logs.h"
#include "client/engine/mail_send.h"
#include "client/engine/markers.h"
#include "client/engine/order_file.h"
#include "client/engine/order_send.h"
#include "client/engine/programma.h"
#include "client/engine/receive_cycle.h"
#include "client/engine/session.h"
#include "client/engine/work_files.h"
#include "platform/core/files.h"


namespace morven {

// The entry length for each interface class: 13 for the order class, and 42 or 62 (with header
// option 3) for availability and news. Any other class gives 0, and RxLORQ then stores no entries.
int LunghezzaVoceMancanti(int nTipoInterfaccia, bool bOpzioneTestata3) {
    if (nTipoInterfaccia == kClasseOrdine) return 13;
    if (nTipoInterfaccia == kClasseDisponibilita || nTipoInterfaccia == kClasseNotizie)
        return bOpzioneTestata3 ? 62 : 42;
    return 0;
}

// With 13, rst takes the entry and man pads it to 42 (13+29). With 42, rst takes its first 13
// characters and man takes all of it. With 62, ma1 takes all of it, and rst and man are set only
// when the 42nd character is not "@". In every case ma1 is 62 characters: man plus 20 spaces.
RigheRisposta RigheVoceMancanti(const std::string& voce, int nTipoInterfaccia, bool bOpzioneTestata3) {
    const int len = LunghezzaVoceMancanti(nTipoInterfaccia, bOpzioneTestata3);
    const std::string v = PadRight(voce, len);
    RigheRisposta r;
    if (len == 13) {
        r.rst = v;
        r.man = v + std::string(29, ' ');
        r.ma1 = *r.man + std::string(20, ' ');
    } else if (len == 42) {
        r.rst = Left(v, 13);
        r.man = v;
        r.ma1 = v + std::string(20, ' ');
    } else if (len == 62) {
        if (Mid(v, 42, 1) != "@") {
            r.rst = Left(v, 13);
            r.man = Left(v, 42);
        }
        r.ma1 = v;
    }
    return r;
}

// A 41-character entry becomes three lines. rst is characters 1-9, a "0", then characters 10-12,
// which makes 13. man is rst, then characters 14-41, then character 13 moved to the end, which
// makes 13+28+1 = 42. ma1 is man plus 20 spaces, which makes 62.
RigheRisposta RigheVoceComproject(const std::string& voce) {
    const std::string v = PadRight(voce, 41);
    RigheRisposta r;
    r.rst = Mid(v, 1, 9) + "0" + Mid(v, 10, 3);
    r.man = *r.rst + Mid(v, 14, 28) + Mid(v, 13, 1);
    r.ma1 = *r.man + std::string(20, ' ');
    return r;
}

// The header line of man: the client code, then the reference, then 29 spaces. A nine-character
// code with the four-character reference gives 42.
std::string TestataManLORQ(const std::string& codiceCliente, const std::string& riferimento) {
    return codiceCliente + riferimento + std::string(29, ' ');
}

// Nine characters of the client code and 33 spaces: 42 when the code has at least nine characters.
std::string TestataManCPJ(const std::string& codiceCliente) { return Left(codiceCliente, 9) + std::string(33, ' '); }

// ---------------------------------------------------------------------------------------------------------
// Answer files written as they arrive

namespace {
// Aggiungi writes a file's buffer out once it holds at least this many bytes.
constexpr std::size_t kBufferFile = 64 * 1024;
}

FileRispostaInCorso::FileRispostaInCorso(std::string cartella, std::uintmax_t limite)
    : cartella_(std::move(cartella)), limite_(limite) {}

FileRispostaInCorso::~FileRispostaInCorso() { Scarta(); }

// Resolves the name against the folder in any case and removes leftover temporaries of that name.
// It then creates a new temporary and returns its index for Aggiungi. Opening the same name again
// adds a second entry, so Risposta keeps each index it gets.
std::size_t FileRispostaInCorso::Apri(const std::string& nome) {
    const std::string bersaglio = ResolveNoCase(cartella_, nome);
    const std::string base = bersaglio.substr(bersaglio.rfind('/') + 1);
    // What a killed program left: no reader takes these names, but they would pile up.
    for (const DirEntry& e : ListFolder(cartella_, base + ".tmp??????"))
        if (e.kind == EntryKind::File) std::remove(JoinPath(cartella_, e.name).c_str());
    File f;
    f.nome = bersaglio;
    f.temporaneo = bersaglio + ".tmpXXXXXX";
    // mkostemp fills in the XXXXXX in place, so f.temporaneo then holds the real name. O_CLOEXEC
    // keeps started programs from inheriting the descriptor.
    f.fd = mkostemp(f.temporaneo.data(), O_CLOEXEC);
    if (f.fd < 0) SollevaErrore(kErrAccessoPercorso, "Impossibile creare " + f.temporaneo + ": " + std::strerror(errno));
    (void)fchmod(f.fd, 0644);  // readable by the management software, as any answer file
    file_.push_back(std::move(f));
    return file_.size() - 1;
}

// The buffer is cleared only after the whole of it is written.
void FileRispostaInCorso::Svuota(File& f) {
    if (!WriteAll(f.fd, f.buffer)) SollevaErrore(kErrAccessoPercorso, "Impossibile scrivere " + f.temporaneo);
    f.buffer.clear();
}

// The bound counts every byte given to the file, including bytes still in the buffer, and is
// checked before any byte is added. For example, with a limit of 100 and 98 already given, 2 more
// bytes pass and 3 fail with nothing added.
void FileRispostaInCorso::Aggiungi(std::size_t n, std::string_view testo) {
    File& f = file_.at(n);
    if (f.scritti + testo.size() > limite_)
        SollevaErrore(kErrOverflow, "Risposta oltre " + std::to_string(limite_) + " byte nel file " + f.nome);
    f.scritti += testo.size();
    f.buffer += testo;
    if (f.buffer.size() >= kBufferFile) Svuota(f);
}

// First every file is flushed and synced, so a write failure in any file shows before any file is
// replaced; only then is each temporary renamed into place. On any error the remaining temporaries
// are discarded and the error is thrown on.
void FileRispostaInCorso::Conferma() {
    try {
        for (File& f : file_) {
            Svuota(f);
            if (fsync(f.fd) != 0) SollevaErrore(kErrAccessoPercorso, "Impossibile scrivere " + f.temporaneo);
        }
        for (File& f : file_) {
            close(f.fd);
            // Set to -1 so that Scarta does not close the descriptor again.
            f.fd = -1;
            if (std::rename(f.temporaneo.c_str(), f.nome.c_str()) != 0)
                SollevaErrore(kErrAccessoPercorso, "Impossibile sostituire " + f.nome + ": " + std::strerror(errno));
            // An empty name marks the file as in place, so Scarta leaves the renamed file alone.
            f.temporaneo.clear();
        }
    } catch (...) {
        Scarta();
        throw;
    }
    // Once the files are in place, nothing is left for the destructor's Scarta.
    file_.clear();
}

// Closes open descriptors and removes the temporaries not yet renamed; the files under their final
// names keep what they held. The destructor calls it, so returning before Conferma leaves no
// temporary behind.
void FileRispostaInCorso::Scarta() {
    for (File& f : file_) {
        if (f.fd >= 0) close(f.fd);
        if (!f.temporaneo.empty()) std::remove(f.temporaneo.c_str());
    }
    file_.clear();
}

}  // namespace morven

// ---------------------------------------------------------------------------------------------------------
// The transfers

namespace morven {

namespace {

// Leading digits of a text, as a number (0 without any).
long Valore(const std::string& s) {
    // Skips leading spaces and stops at the first non-digit. The bound on v allows at most nine
    // digits, so the long cannot overflow; for example, " 0042x" gives 42.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000000; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// The answer being received. Its lines go to the files' temporary copies as they come (nothing is held
// whole); the files take their place only when the answer is complete, each replaced whole, so a broken-off
// answer never leaves half an answer behind. An answer whose file would pass the bound fails (an error the
// receivers end the transfer on).
struct Risposta {
    // The enumerators index both numeri and the file names in Numero.
    enum File { kRst, kMan, kMa1, kMsg };
    explicit Risposta(Programma& p) : file(p.percorsi.sPathApp) {}
    FileRispostaInCorso file;
    // The index Apri gave each file; empty until the file's first line.
    std::optional<std::size_t> numeri[4];
    bool messaggio = false;
    bool guasta = false;  // a line could not be stored (bound passed, write failed): the answer is lost

    // On any failure the answer is marked broken and every temporary is discarded. The stored
    // indices then point at nothing, so any later line fails too; the receivers end the transfer
    // when guasta is set.
    void Riga(File k, std::string_view testo) {
        try {
            const std::size_t n = Numero(k);
            file.Aggiungi(n, testo);
            file.Aggiungi(n, "\r\n");
        } catch (...) {
            guasta = true;
            file.Scarta();
            throw;
        }
    }
    // Lines go in the order rst, man, ma1; ma1 always gets one, while rst and man get one only
    // when set.
    void Aggiungi(const RigheRisposta& r) {
        if (r.rst) Riga(kRst, *r.rst);
        if (r.man) Riga(kMan, *r.man);
        Riga(kMa1, r.ma1);
    }
    // Two lines open the message file: the sender's client code, then the first ten characters of
    // DataOraLog and the time as hh:mm:ss. The % 100 keeps each time field to two digits, so the
    // text fits in t.
    void IniziaMessaggio(Programma& p) {
        const DateTime now = p.Orologio().Now();
        char t[16];
        std::snprintf(t, sizeof t, "%02d:%02d:%02d", now.hour % 100, now.minute % 100, now.second % 100);
        messaggio = true;
        Riga(kMsg, "Messaggio da :" + p.impostazioni.sCodiceCliente);
        Riga(kMsg, "Data:" + DataOraLog(now).substr(0, 10) + " Time:" + t);
    }
    // The three answer files are written also when they stay empty; msgrx.txt only with a message.
    void Scrivi() {
        if (guasta) SollevaErrore(kErrAccessoPercorso, "risposta incompleta");
        for (File k : {kRst, kMan, kMa1}) Numero(k);
        file.Conferma();
    }

private:
    std::size_t Numero(File k) {
        static constexpr const char* kNomi[] = {kFileRicevuti, kFileMancanti, kFileMancantiEstesi, kFileMessaggi};
        if (!numeri[k]) numeri[k] = file.Apri(kNomi[k]);
        return *numeri[k];
    }
};

// Stores a received answer; only then is the session marker removed. An answer that cannot be stored is
// logged and shown, abort.dat stays, and the session ends aborted (step 200): the order went out, so it is
// never sent again.
bool SalvaRisposta(Programma& p, Risposta& risposta, const char* procedura) {
    try {
        risposta.Scrivi();
    } catch (...) {
        const ErroreMorven e = ErroreCorrente();
        ScriviLogFunzione(p, std::string(procedura) + " :risposta ricevuta ma non salvata :" + e.sDescrizione);
        MessagBox(p, nullptr, "Errore di Trasmissione", "Risposta ricevuta ma non salvata :\r\n" + e.sDescrizione,
                  kMbOk + kMbIconStop);
        p.sessione.nPassoSessione = kPassoAbortito;
        return false;
    }
    KillAbortDat(p);
    return true;
}

// The shared checks of the receive cycle, reading one line with the session's receive time-out.
// When they return false, the receiver ends the transfer at once.
bool ControlliCiclo(Programma& p, const std::string& stato, int nMax, int nValore, bool accettato) {
    return ControlliCicloRicezione(p, stato, nMax, nValore, accettato,
                                   [](Programma& q) { return LeggiComm(q, q.sessione.nTimeOutRicezione); });
}

// After a failed statement: the phase limit still ends the transfer (step 3).
bool RitentaSeFaseScaduta(Programma& p) {
    // False while the phase limit has not passed, so the loop goes on reading.
    if (!FaseScaduta(p)) return false;
    p.sessione.nPassoSessione = kPassoRitenta;
    return true;
}

void Log(Programma& p, const std::string& testo) { ScriviLog(p, p.percorsi.sFileLogSessione, true, testo); }

}  // namespace

// Record 0 is the header and carries the record count. Data records are acknowledged "SI" and bad
// ones "NO", and NumerazioneRicezione decides whether a number is new, a repeat, out of place or
// the end. Until the header comes, nMax stays 10.
bool RxLORQ(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    Log(p, DataOraLog(p.Orologio().Now()) + " <<< Ricezione mancanti >>>");
    st.sRecordRicevuto.clear();
    // Each line read waits at most 10 seconds.
    st.nTimeOutRicezione = 10;
    NumerazioneRicezione numerazione("record", "record");
    int nMax = 10;
    st.nInizioTrasferimento = SecondiSessione(p);
    st.sStatoDettaglio.clear();
    st.sStatoLinea = SvuotaComm(p, 2);
    Risposta risposta(p);
    const int lunghezza = LunghezzaVoceMancanti(imp.nTipoInterfaccia, imp.bOpzioneTestata3);

    for (;;) {
        try {
            const long ultimo = numerazione.Ultimo();
            // Before the header, Ultimo() is negative: progress shows 0 and nothing counts as
            // accepted.
            if (!ControlliCiclo(p, "Ricezione Mancanti ", nMax, static_cast<int>(ultimo < 0 ? 0 : ultimo), ultimo >= 0))
                return false;
            std::string dati = st.sRecordRicevuto;
            st.sRecordRicevuto.clear();
            const long letto = NumeroLettoRecord(dati);
            if (!Ceck_LORQ(p, dati)) {
                if (ultimo >= 0) {  // garbage before the header gets no answer
                    numerazione.Guasto(letto);
                    ScriviComm(p, "NO");
                }
                p.Pump().process();
                continue;
            }
            // The record's number is its first four characters.
            const long numero = Valore(Left(dati, 4));
            const auto posto = numerazione.Classifica(numero);
            if (posto == NumerazioneRicezione::Posto::Ripetuto) {
                ScriviComm(p, "SI");  // a repeat: acknowledged again, stored once
                continue;
            }
            if (posto == NumerazioneRicezione::Posto::Fuori) {
                // An out-of-place number is refused, and the line's pending input is emptied
                // before the "NO".
                numerazione.Rifiuta(numero);
                st.sStatoLinea = SvuotaComm(p, 2);
                ScriviComm(p, "NO");
                continue;
            }
            if (posto == NumerazioneRicezione::Posto::Fine) {
                // An end after a hole is refused: nothing of this answer is kept, abort.dat stays, and the
                // session fails as an answer that broke off does.
                if (!NumerazioneCompleta(p, numerazione, "RxLORQ")) {
                    ScriviComm(p, "NO");
                    risposta.file.Scarta();
                    st.nPassoSessione = kPassoRitenta;
                    return false;
                }
                st.nInizioTrasferimento = SecondiSessione(p);
                ScriviComm(p, "SI");
                StatoTrasferimento(p, "Ricezione Ok", 100, 100);
                const std::string msgtx = JoinPath(p.percorsi.sPathApp, kFileMessaggioInviato);
                // The sent-message file is removed once the end is accepted, before the answer is
                // saved, so it is gone even if saving fails.
                if (FileExists(msgtx)) std::remove(msgtx.c_str());
                if (!SalvaRisposta(p, risposta, "RxLORQ")) return false;
                st.bMancantiRicevuti = true;
                if (imp.bCsf) ConvertiMancantiCSF(p);
                const int classe = imp.nTipoInterfaccia;
                if (classe == kClasseOrdine || classe == kClasseDisponibilita) {
                    // Next step by class: order goes to kPassoFineDocumenti, news to
                    // kPassoRiceviPosta, and availability or any other class to kPassoFineOrdine.
                    // The TCP socket is closed only for the order and availability classes in
                    // internet mode.
                    if (imp.bModoInternet && p.Winsock().State() > 0) p.Winsock().Close();
                    st.nPassoSessione = classe == kClasseOrdine ? kPassoFineDocumenti : kPassoFineOrdine;
                } else {
                    st.nPassoSessione = classe == kClasseNotizie ? kPassoRiceviPosta : kPassoFineOrdine;
                }
                return true;
            }
            st.nInizioTrasferimento = SecondiSessione(p);
            numerazione.Accetta(numero);
            ScriviComm(p, "SI");
            if (numero == 0) {
                // The header's columns 22-25 hold the record count, which sets both the progress
                // maximum and the count the numbering expects.
                nMax = static_cast<int>(Valore(Mid(dati, 22, 4)));
                numerazione.Testata(nMax);
                StatoTrasferimento(p, "Ricezione Mancanti", nMax, 0);
                // The header lines go in before any entry, so man and ma1 both begin with them.
                risposta.Riga(Risposta::kMan, TestataManLORQ(imp.sCodiceCliente, st.sRiferimentoTestata));
                risposta.Riga(Risposta::kMa1,
                              TestataManLORQ(imp.sCodiceCliente, st.sRiferimentoTestata) + std::string(20, ' '));
            } else {
                // From the first record holding "INIZIO MESSAGGIO DA G" (in any case), that record
                // and every later one go to the message file from column 5.
                if (!risposta.messaggio && UpperAscii(dati).find("INIZIO MESSAGGIO DA G") != std::string::npos)
                    risposta.IniziaMessaggio(p);
                if (risposta.messaggio) {
                    risposta.Riga(Risposta::kMsg, Mid(dati, 5));
                } else if (lunghezza > 0) {
                    StatoTrasferimento(p, "Ricezione Mancanti", nMax, static_cast<int>(numero));
                    const std::string voci = Mid(dati, 5);
                    // Only whole entries: a short tail is not an answer line.
                    for (std::size_t at = 0; at + lunghezza <= voci.size(); at += lunghezza)
                        risposta.Aggiungi(RigheVoceMancanti(voci.substr(at, lunghezza), imp.nTipoInterfaccia,
                                                            imp.bOpzioneTestata3));
                    if (voci.size() % lunghezza != 0)
                        Log(p, "Record " + Left(dati, 4) + ": voce incompleta ignorata");
                }
            }
        } catch (...) {
            RegistraErrore(p, "RxLORQ", ErroreCorrente());
            // Before a message started, or when a line could not be stored, the answer is lost: a failure the
            // retry policy can see.
            if (!risposta.messaggio || risposta.guasta) {
                st.nPassoSessione = kPassoRitenta;
                return false;
            }
            if (RitentaSeFaseScaduta(p)) return false;
        }
    }
}

// The first character of a record gives its kind: '9' carries entries and '5' is the end, which
// carries the message. Good records get "ACK" and bad ones "NAK". The header lines are stored
// before any record is read.
bool RxComproject(Programma& p) {
    auto& st = p.sessione;
    auto& imp = p.impostazioni;
    Log(p, DataOraLog(p.Orologio().Now()) + " <<< Ricezione mancanti CPJ >>>");
    st.sRecordRicevuto.clear();
    int valore = 0;
    // nMax and valore serve only the progress: valore rises by one with each good record and stops
    // at 20.
    const int nMax = 20;
    st.nInizioTrasferimento = SecondiSessione(p);
    st.sStatoDettaglio.clear();
    std::string ultimoMemorizzato;
    bool accettato = false;
    Risposta risposta(p);
    try {
        risposta.Riga(Risposta::kMan, TestataManCPJ(imp.sCodiceCliente));
        risposta.Riga(Risposta::kMa1, TestataManCPJ(imp.sCodiceCliente) + std::string(20, ' '));
    } catch (...) {
        RegistraErrore(p, "RxComproject", ErroreCorrente());
        st.nPassoSessione = kPassoRitenta;
        return false;
    }
    const std::string stato = imp.bDisponibilita ? "Ricezione Disponibilit\xe0" : "Ricezione Mancanti ";

    for (;;) {
        try {
            if (!ControlliCiclo(p, stato, nMax, valore, accettato)) return false;
            std::string rec = st.sRecordRicevuto;
            st.sRecordRicevuto.clear();
            // A blank record gets no reply at all.
            if (rec.find_first_not_of(" \t") == std::string::npos) continue;  // blank: read the next line
            if (!Ceck_CPJ(p, rec)) {
                ScriviComm(p, "NAK");
                continue;
            }
            valore = std::min(valore + 1, nMax);
            accettato = true;
            st.nInizioTrasferimento = SecondiSessione(p);
            const bool fine = rec[0] == '5';
            // With an availability request, the end record goes unacknowledged.
            if (!(fine && imp.bDisponibilita)) ScriviComm(p, "ACK");
            // A record is compared only with the last one stored, so a repeat is caught only when
            // it comes right after its original.
            if (rec == ultimoMemorizzato) continue;  // a repeat: acknowledged, stored once
            ultimoMemorizzato = rec;
            if (rec[0] == '9') {
                // The entry count read as the record check reads it, so every entry it counted is stored.
                const auto n = ValoreCifre(Mid(rec, 2, 2));
                for (std::int64_t i = 0; i < n; ++i)
                    risposta.Aggiungi(RigheVoceComproject(Mid(rec, static_cast<std::size_t>(4 + 41 * i), 41)));
            } else if (fine) {
                risposta.IniziaMessaggio(p);
                risposta.Riga(Risposta::kMsg, Mid(rec, 5));
                StatoTrasferimento(p, "Ricezione Ok", 100, 100);
                if (!SalvaRisposta(p, risposta, "RxComproject")) return false;
                st.bMancantiRicevuti = true;
                if (imp.bCsf) ConvertiMancantiCSF(p);
                st.nPassoSessione = kPassoFineOrdine;
                return true;
            }
        } catch (...) {
            RegistraErrore(p, "RxComproject", ErroreCorrente());
            // Only a broken answer ends the transfer; any other error leads to the next read,
            // unless the phase limit has passed.
            if (risposta.guasta) {
                st.nPassoSessione = kPassoRitenta;
                return false;
            }
            if (RitentaSeFaseScaduta(p)) return false;
        }
    }
}

}  // namespace morven
