#include "client/engine/interface_names.h"

#include "client/engine/state.h"
#include "platform/core/text.h"

namespace morven {

namespace {

constexpr bool kSi = true, kNo = false;
constexpr int kLascia = -1;

constexpr VoceInterfaccia Derivata(std::string_view nome, bool elenco, int classe, bool disponibilita,
                                   int richiesta, bool f1, bool f2, bool f3, bool cpj = false,
                                   bool cpjAAAA = false) {
    return {nome, elenco, true, classe, disponibilita, richiesta, f1, f2, f3, cpj, cpjAAAA};
}
// A name the window writes that the reader derives nothing from: the slot's mode flags decide.
constexpr VoceInterfaccia SoloNome(std::string_view nome) {
    return {nome, false, false, kLascia, false, kLascia, false, false, false, false, false};
}

}  // namespace

constinit const std::array<VoceInterfaccia, 12> kVociInterfaccia = {{
    //       name                       list  class                 avail. kind     header flags
    Derivata(kInterfacciaOrdine,        kSi, kClasseOrdine,        kNo, 1,       kNo, kNo, kNo),
    Derivata(kInterfacciaDisponibilita, kSi, kClasseDisponibilita, kSi, kLascia, kNo, kNo, kNo),
    Derivata("DESCRIZ-MAN",             kSi, kClasseDisponibilita, kNo, 1,       kSi, kSi, kNo),
    Derivata("DESCRIZ-ALL",             kSi, kClasseDisponibilita, kNo, 1,       kSi, kSi, kSi),
    Derivata("NOTIZIE",                 kSi, kClasseNotizie,       kNo, 1,       kSi, kSi, kNo),
    Derivata("NOTIZIE-ALL",             kSi, kClasseNotizie,       kNo, 0,       kSi, kSi, kSi),
    // Comproject: the class stays as it was; the call driver calls such a slot by its framing.
    Derivata("CPJ",                     kSi, kLascia,              kNo, 1,       kSi, kSi, kNo, kSi, kNo),
    Derivata("CPJ-AAAA",                kSi, kLascia,              kNo, 1,       kSi, kSi, kNo, kSi, kSi),
    // Mail: the window offers it only while the mail mode is chosen.
    Derivata(kInterfacciaPosta,         kNo, kClassePosta,         kNo, 0,       kNo, kNo, kNo),
    SoloNome(kInterfacciaPartner),
    SoloNome(kInterfacciaIFCK),
    SoloNome(kInterfacciaDocumenti),
}};

const VoceInterfaccia* CercaInterfaccia(std::string_view nome) {
    for (const VoceInterfaccia& v : kVociInterfaccia)
        if (v.sNome == nome) return &v;
    return nullptr;
}

std::vector<std::string> InterfacceElenco() {
    std::vector<std::string> out;
    for (const VoceInterfaccia& v : kVociInterfaccia)
        if (v.bElenco) out.emplace_back(v.sNome);
    return out;
}

void ApplicaInterfaccia(ImpostazioniGrossista& s, std::string_view interfaccia) {
    const VoceInterfaccia* v = CercaInterfaccia(interfaccia);
    if (!v || !v->bDeriva) return;
    if (v->nClasse != kLascia) s.nTipoInterfaccia = v->nClasse;
    s.bDisponibilita = v->bDisponibilita;
    if (v->nTipoRichiesta != kLascia) {
        s.nTipoRichiesta = v->nTipoRichiesta;
        s.bOpzioneTestata1 = v->bOpzioneTestata1;
        s.bOpzioneTestata2 = v->bOpzioneTestata2;
        s.bOpzioneTestata3 = v->bOpzioneTestata3;
    }
    if (v->bCpj) {
        s.bCPJ = true;
        s.bCPJAAAA = v->bCpjAAAA;
    }
}

bool InterfacciaCpj(std::string_view interfaccia) { return interfaccia.substr(0, 3) == "CPJ"; }

std::string CodiceCpj(std::string_view codice) {
    const std::string sette = PadLeft(Trim(Left(codice, 7)), 7, "0");
    int somma = 0;
    for (char c : sette)
        if (c >= '0' && c <= '9') somma += c - '0';
    // Seven digits sum to 63 at most: the check part is 37 to 100, always three digits.
    return sette + PadLeft(100 - somma, 3, "0");
}

}  // namespace morven
