// The IFCK exchange files: the request the pharmacy sends and the answer that comes back, in the application
// folder as IFCK<kind>_IN_<source>.DAT and IFCK<kind>_OUT_<source>.DAT. The kind is two digits (01
// availability, 02 order, 03 documents, 04 price list, 05 PHT order, 06 PHT agreements); the source is
// "MORVEN" for the program's own requests, or the one of the request the management software named with
// "/FILEIN:". Every name of this form is built or read here, so the start switches, the call driver, the FTP
// exchange, the news unpacking and the main window agree on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morven {

// The source of the program's own requests.
inline constexpr char kSorgenteIFCK[] = "MORVEN";
// The exchange kinds run from 01 to this one.
inline constexpr int kUltimoTipoIFCK = 6;

// A request and the answer it waits for.
struct FileScambio {
    std::string sSorgenteIFCK;  // the text between "_IN_" and the name's last "."
    std::string sFileIFCKIn;    // the request's name
    std::string sFileIFCKOut;   // the answer's name
};

// "IFCK" & kind & "_IN_" & source & ".DAT", and its answer with "_OUT_".
std::string FileIFCKIn(std::string_view tipo, std::string_view sorgente = kSorgenteIFCK);
std::string FileIFCKOut(std::string_view tipo, std::string_view sorgente = kSorgenteIFCK);
// The program's own pair for a kind (source "MORVEN").
FileScambio FileScambioProprio(std::string_view tipo);

// Reads a request name (upper case, as the start switch leaves it): "IFCK0", one character, "_IN_" at its
// start, else not an exchange name (nullopt). The source is what stands between "_IN_" and the last "."
// (to the end when no "." follows it), whatever its length, and may be empty; the answer is the name with
// every "_IN_" replaced by "_OUT_".
std::optional<FileScambio> LeggiFileRichiestaIFCK(std::string_view nome);

// The same name for another kind: the fifth and sixth characters replaced by `tipo`.
std::string CambiaTipoScambio(std::string_view nome, std::string_view tipo);

// Every answer of kind 0`k` whatever its source ("IFCK0k_OUT_*.*"), as a call removes them before it starts.
std::string ModelloRisposteIFCK(int k);
// Every file of a kind in a news archive ("IFCK03*.*").
std::string ModelloFileIFCK(std::string_view tipo);
// The documents answer that comes with the news carries "00000" for its source: the request's source
// takes its place.
std::string DocumentiDaNotizie(std::string_view nome, std::string_view sorgente);

}  // namespace morven
