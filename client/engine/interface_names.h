// The interfaces a slot's settings file names on its Interface line, as one table: what the settings window
// offers and writes, what the settings reader derives from each name (the interface class, an availability
// request, the IFCK request kind and header flags, the Comproject framing), and so what the call driver
// finds. A name the table does not hold changes nothing when read; the call driver then refuses the slot
// unless it calls by exchange files.
//
// The client code of the Comproject framing (CPJ) is built here too: the settings window saves it for a CPJ
// interface, and the call driver builds it for an availability request over the older framed protocol.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace morven {

struct ImpostazioniGrossista;

// The names the program itself writes or tests for.
inline constexpr std::string_view kInterfacciaOrdine = "ORDINE";
inline constexpr std::string_view kInterfacciaDisponibilita = "DISPONIBILITA'";
inline constexpr std::string_view kInterfacciaPosta = "POSTA";
// Mail in the partner mode: the mode flag, not the name, gives the mail class.
inline constexpr std::string_view kInterfacciaPartner = "OLTREMA";
// Exchange files: the request kind comes from the slot's request flags, the name gives no class.
inline constexpr std::string_view kInterfacciaIFCK = "IFCK";
inline constexpr std::string_view kInterfacciaDocumenti = "DOCUMENTI";

// What reading a name derives. -1 leaves a field as it was.
struct VoceInterfaccia {
    std::string_view sNome;  // as the file holds it (the reader compares the trimmed value in upper case)
    bool bElenco;            // offered in the settings window's list, in the table's order
    bool bDeriva;            // the reader derives the fields below from it; else the name changes nothing
    int nClasse;             // the interface class (kClasse...), or -1
    bool bDisponibilita;     // an availability request
    int nTipoRichiesta;      // the IFCK request kind, with the header flags below; -1 leaves them all
    bool bOpzioneTestata1, bOpzioneTestata2, bOpzioneTestata3;
    bool bCpj, bCpjAAAA;     // the Comproject framing (set, never cleared, by a name)
};
extern const std::array<VoceInterfaccia, 12> kVociInterfaccia;

// The row of a name, or nullptr.
const VoceInterfaccia* CercaInterfaccia(std::string_view nome);

// The names the settings window's list offers, in order.
std::vector<std::string> InterfacceElenco();

// Derives from an interface name what its row says (see VoceInterfaccia).
void ApplicaInterfaccia(ImpostazioniGrossista& s, std::string_view interfaccia);

// Whether the settings window treats an interface as a CPJ one (its text begins with "CPJ"): the client code
// is then entered as seven characters and the wholesaler code.
bool InterfacciaCpj(std::string_view interfaccia);

// The serial format of the Comproject framing (parity, data bits, stop bits).
inline constexpr std::string_view kFormatoSerialeCpj = "E,7,1";

// The first ten characters of a CPJ client code: the code's first seven characters, trimmed and padded on the
// left with zeros to seven, then the check part, three digits: 100 less the sum of those seven digits (a
// character that is not a digit counts 0).
std::string CodiceCpj(std::string_view codice);

}  // namespace morven
