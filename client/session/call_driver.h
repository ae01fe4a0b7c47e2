// The call driver: prepares one call to one wholesaler slot (marker, settings, exchange files, window layout,
// old answers removed, request dialogs) and runs the session.
#pragma once

#include "client/engine/error_type.h"
#include "client/session/ifck_request.h"

#include <optional>
#include <string>

namespace morven {

struct Programma;

// The request dialogs the driver opens before the session, modal (Qt windows in the program, scripted in
// tests). Each leaves its result in the program's state, as the windows do.
class DialoghiRichiesta {
public:
    virtual ~DialoghiRichiesta() = default;
    // Documents request: leaves bRichDocs, bRichListino, bRichTrattatiPht (all false when cancelled).
    virtual void RicDocumenti(Programma& p) = 0;
    // PHT order: writes the request file sPathApp/sFileIFCKIn (replacing one handed in) and returns true, or
    // returns false when left without an order (a handed-in file then stays as it was).
    virtual bool OrdinePht(Programma& p) = 0;
    // Message composer: leaves sMes1..sMes4.
    virtual void Messaggio(Programma& p) = 0;
};

// Prepares and runs one call to the wholesaler of `slot` ("01".."10", or the four characters after
// /BLKRUN:). True once the session ran; false when no call was made (a missing settings file, a slot
// without an exchange, a PHT order left without an order file, an order file that cannot be sent, or an
// error before the session).
bool SceltaChiamata(Programma& p, const std::string& slot, DialoghiRichiesta* dialoghi = nullptr);

// Whether the slot has an exchange the session can run: exchange files (IFCK mode, over the line or by FTP,
// whatever the interface), the CPJ framing, or an interface class 1 to 4 for the older framed protocols. A
// slot without one is refused.
struct ImpostazioniGrossista;
bool HaScambio(const ImpostazioniGrossista& imp);

// Why an exchange-file request (IFCK over the line or by FTP) cannot go out, before the line opens: the
// order file it is built from (2003 compatibility) is missing, unreadable, empty or orders nothing; or the
// request file itself (the one /FILEIN: named, the default one, or the one just built) is missing,
// unreadable or empty. Over the line the request is built here as the transfer would build it. Nothing when
// the request can go, or when it is no exchange-file request.
struct RichiestaRifiutata {
    std::string titolo;  // "Il File Ordine non e' corretto" or "Il File Richiesta non e' corretto"
    std::string motivo;
};
std::optional<RichiestaRifiutata> RichiestaNonValida(Programma& p);

// Whether files can be created in `cartella`: a probe file is written, closed and removed. Fails with the
// system's reason.
Risultato CartellaScrivibile(const std::string& cartella);

// The client code of an availability request over the older line protocol: the CPJ code (CodiceCpj: the
// first 7 characters trimmed and filled on the left with "0" to 7, then 100 minus their digit sum as 3
// digits), then "0000". "12345" gives "00123450850000".
std::string CodiceClienteDisponibilita(const std::string& sCodiceCliente);

// The session log name of a call: "MvnConn" & slot & "-YYYYMMDD-HHMMSS.log".
struct DateTime;
std::string NomeLogSessione(const std::string& slot, const DateTime& t);

}  // namespace morven
