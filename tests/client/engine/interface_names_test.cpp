#include "client/engine/interface_names.h"
#include "client/engine/state.h"
#include "platform/core/text.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace morven {
namespace {

// What reading an interface name derives: class, availability, request kind, the three header flags, the
// Comproject framing and its AAAA variant.
using Derivati = std::tuple<int, bool, int, bool, bool, bool, bool, bool>;
Derivati DerivatiDi(const ImpostazioniGrossista& s) {
    return {s.nTipoInterfaccia, s.bDisponibilita, s.nTipoRichiesta, s.bOpzioneTestata1,
            s.bOpzioneTestata2, s.bOpzioneTestata3, s.bCPJ,           s.bCPJAAAA};
}

// Every name the program reads, writes or offers, and what reading it derives on settings that hold
// leftovers (class 9, availability, kind 9, flags T F T, no framing): a name that derives nothing leaves them.
TEST(InterfaceNames, EveryNameAndWhatReadingItDerives) {
    constexpr bool T = true, F = false;
    const Derivati avanzi{9, T, 9, T, F, T, F, F};
    struct Caso {
        std::string_view nome;
        bool elenco;  // offered by the settings window's list
        Derivati atteso;
    };
    const Caso casi[] = {
        {"ORDINE", T, {kClasseOrdine, F, 1, F, F, F, F, F}},
        {"DISPONIBILITA'", T, {kClasseDisponibilita, T, 9, T, F, T, F, F}},
        {"DESCRIZ-MAN", T, {kClasseDisponibilita, F, 1, T, T, F, F, F}},
        {"DESCRIZ-ALL", T, {kClasseDisponibilita, F, 1, T, T, T, F, F}},
        {"NOTIZIE", T, {kClasseNotizie, F, 1, T, T, F, F, F}},
        {"NOTIZIE-ALL", T, {kClasseNotizie, F, 0, T, T, T, F, F}},
        {"CPJ", T, {9, F, 1, T, T, F, T, F}},
        {"CPJ-AAAA", T, {9, F, 1, T, T, F, T, T}},
        {"POSTA", F, {kClassePosta, F, 0, F, F, F, F, F}},
        {"OLTREMA", F, avanzi},
        {"IFCK", F, avanzi},
        {"DOCUMENTI", F, avanzi},
        // Not in the table.
        {"ALTRO", F, avanzi},
        {"ordine", F, avanzi},
    };
    std::vector<std::string> elenco;
    for (const Caso& c : casi) {
        ImpostazioniGrossista s;
        std::tie(s.nTipoInterfaccia, s.bDisponibilita, s.nTipoRichiesta, s.bOpzioneTestata1, s.bOpzioneTestata2,
                 s.bOpzioneTestata3, s.bCPJ, s.bCPJAAAA) = avanzi;
        ApplicaInterfaccia(s, c.nome);
        EXPECT_EQ(DerivatiDi(s), c.atteso) << c.nome;
        if (c.elenco) elenco.emplace_back(c.nome);
    }
    EXPECT_EQ(InterfacceElenco(), elenco);
}

// The reader looks a name up trimmed and in upper case, so a row spelt otherwise could never be read; and
// one name has one row.
TEST(InterfaceNames, EveryRowCanBeReadAndIsThereOnce) {
    std::set<std::string_view> nomi;
    for (const VoceInterfaccia& v : kVociInterfaccia) {
        SCOPED_TRACE(std::string(v.sNome));
        EXPECT_EQ(UpperAscii(Trim(v.sNome, kBlanksAndTabs)), v.sNome);
        EXPECT_TRUE(nomi.insert(v.sNome).second);
        EXPECT_EQ(CercaInterfaccia(v.sNome), &v);
        // A name the window offers in its list must mean something when read back.
        EXPECT_TRUE(!v.bElenco || v.bDeriva);
    }
    for (std::string_view n : {kInterfacciaOrdine, kInterfacciaDisponibilita, kInterfacciaPosta, kInterfacciaPartner,
                               kInterfacciaIFCK, kInterfacciaDocumenti})
        EXPECT_NE(CercaInterfaccia(n), nullptr) << n;
}

TEST(InterfaceNames, CpjInterfacesAreThoseBeginningWithCpj) {
    const std::pair<std::string_view, bool> casi[] = {
        {"CPJ", true}, {"CPJ-AAAA", true}, {"CPJX", true}, {"CP", false}, {"", false}, {" CPJ", false},
        {"cpj", false}, {"ORDINE", false},
    };
    for (const auto& [nome, cpj] : casi) EXPECT_EQ(InterfacciaCpj(nome), cpj) << nome;
}

// The check part is 100 less the digit sum of the seven characters the code keeps.
TEST(InterfaceNames, CpjCodeAndItsCheckPart) {
    const std::pair<std::string_view, std::string_view> casi[] = {
        {"12345", "0012345085"},      {"1234567", "1234567072"},  {"1234567890", "1234567072"},
        {"0000000", "0000000100"},    {"", "0000000100"},         {"9999999", "9999999037"},
        {" 12 ", "0000012097"},       {"12A4567", "12A4567075"},  {"  1234567", "0012345085"},
        {"ABCDEFG", "ABCDEFG100"},
    };
    for (const auto& [codice, atteso] : casi) EXPECT_EQ(CodiceCpj(codice), atteso) << '"' << codice << '"';
}

}  // namespace
}  // namespace morven
