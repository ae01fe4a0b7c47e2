/*
 * Builds and parses the names of the IFCK exchange files. Each name is the prefix, a two-character
 * kind, the "_IN_" or "_OUT_" direction, a source and ".DAT". The helpers swap the kind, derive
 * the answer's name from a request's, or give wildcard patterns for a kind.
 */
#include "client/engine/exchange_files.h"

#include "platform/core/text.h"

namespace morven {

namespace {
constexpr std::string_view kPrefisso = "IFCK";
constexpr std::string_view kRichiesta = "_IN_";
constexpr std::string_view kRisposta = "_OUT_";
constexpr std::string_view kEstensione = ".DAT";

// For example tipo "01", verso "_IN_" and sorgente "MORVEN" give "IFCK01_IN_MORVEN.DAT".
std::string Nome(std::string_view tipo, std::string_view verso, std::string_view sorgente) {
    std::string r(kPrefisso);
    r += tipo;
    r += verso;
    r += sorgente;
    r += kEstensione;
    return r;
}
}  // namespace

std::string FileIFCKIn(std::string_view tipo, std::string_view sorgente) { return Nome(tipo, kRichiesta, sorgente); }
std::string FileIFCKOut(std::string_view tipo, std::string_view sorgente) { return Nome(tipo, kRisposta, sorgente); }

FileScambio FileScambioProprio(std::string_view tipo) {
    return FileScambio{kSorgenteIFCK, FileIFCKIn(tipo), FileIFCKOut(tipo)};
}

std::optional<FileScambio> LeggiFileRichiestaIFCK(std::string_view nome) {
    // "IFCK0" (5), the kind's second digit (1), "_IN_" (4): the source starts at the eleventh character.
    constexpr std::size_t kInizioSorgente = 10;
    // A name passes only with "IFCK0" in its first five characters and "_IN_" in characters seven
    // to ten; the sixth character is not checked.
    if (Left(nome, 5) != "IFCK0" || Mid(nome, 7, kRichiesta.size()) != kRichiesta) return std::nullopt;
    const std::size_t punto = nome.rfind('.');
    // A "." only inside the fixed start, or no "." at all, makes the source run to the end. For
    // example "IFCK01_IN_ABC.DAT" gives source "ABC" and answer "IFCK01_OUT_ABC.DAT".
    const std::string_view sorgente = punto == std::string_view::npos || punto < kInizioSorgente
                                          ? nome.substr(kInizioSorgente)
                                          : nome.substr(kInizioSorgente, punto - kInizioSorgente);
    return FileScambio{std::string(sorgente), std::string(nome), ReplaceAll(std::string(nome), kRichiesta, kRisposta)};
}

std::string CambiaTipoScambio(std::string_view nome, std::string_view tipo) {
    // Keeps the first four characters and everything from the seventh on, so "IFCK01_IN_X.DAT"
    // with tipo "03" becomes "IFCK03_IN_X.DAT".
    return Left(nome, kPrefisso.size()) + std::string(tipo) + Mid(nome, kPrefisso.size() + 3);
}

std::string ModelloRisposteIFCK(int k) {
    return std::string(kPrefisso) + "0" + std::to_string(k) + std::string(kRisposta) + "*.*";
}

std::string ModelloFileIFCK(std::string_view tipo) { return std::string(kPrefisso) + std::string(tipo) + "*.*"; }

std::string DocumentiDaNotizie(std::string_view nome, std::string_view sorgente) {
    // Every "00000" in the name is replaced, not only the one where the source stands.
    return ReplaceAll(std::string(nome), "00000", sorgente);
}

}  // namespace morven
