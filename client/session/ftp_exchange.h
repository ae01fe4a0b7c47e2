// The FTP exchange: the order or availability request goes to the wholesaler's FTP server, the answer is
// fetched by polling and converted into the answer work files.
#pragma once

#include <string>

namespace morven {

struct Programma;
struct ImpostazioniGrossista;
class FtpClient;

// The time-out of the FTP connection, in seconds.
inline constexpr int kTimeOutFtp = 600;

// Builds the request (with bCompMvn, from ordseq.txt; otherwise the management software wrote it), sends
// it with RichiestaIFCK_FTP, converts the answer (with bCompMvn) and sets the session step: 46 when the
// answers are to be shown, else 50 (999 in a batch run, which must end by itself). A request that cannot
// go by FTP (documents, price list, PHT), a request that could not be built or sent, and a session without
// an answer show an error and end the session at step 200, leaving abort.dat for the caller. A refused
// connection ends the program. An answer that came removes abort.dat. False only when no request was sent
// because it cannot go by FTP or could not be built.
bool ChiamaFTP(Programma& p, FtpClient& ftp);

// The request file the FTP exchange sends for an exchange kind ("01", "02"): IFCK<kind>_IN_<source>.DAT in
// the application folder.
std::string FileRichiestaFTP(const Programma& p, const std::string& tipo);

// The wholesaler's FTP server and how long to wait for its answer.
struct ServerFtp {
    std::string host, user, password;
    int nFtpDelay = 0;  // seconds between two looks for the answer
    int nFtpRetry = 0;  // how many looks (at least one)
    int timeOut = kTimeOutFtp;
};
// The server of the slot's settings: the first address, the user and password, the delay and the retries.
ServerFtp ServerFtpDaImpostazioni(const ImpostazioniGrossista& imp);

// Connects to the server on port 21, uploads `fileRichiesta` under its bare name, then polls `nFtpRetry`
// times (at least once), `nFtpDelay` seconds apart, for the answer under the bare name of `fileRisposta`.
// True when the polling ended, whether or not the answer came (it came when `fileRisposta` exists: an older
// file of that name is removed first); False when the request could not be sent or on an error. A refused
// connection shows "Collegamento Impossibile" and ends the program.
bool RichiestaIFCK_FTP(Programma& p, FtpClient& ftp, const ServerFtp& server, const std::string& fileRichiesta,
                       const std::string& fileRisposta);

}  // namespace morven
