/*
 * Reads amount, decimal and date fields and writes them as comma-separated fixed-decimal text. All
 * arithmetic uses 128-bit integers, so no floating-point rounding enters the results. Inputs
 * become scaled integers, DividiArrotondando divides with halves rounded away from zero, and
 * FormattaScalato writes the exact number of decimals. A field that cannot be read is logged and
 * yields an empty string, which is also the answer for values outside a function's range.
 */
#include "client/session/answer_helpers.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "client/session/answer_file.h"
#include "platform/core/text.h"

namespace morven {

namespace {

using Int128 = __int128;

// num / den rounded to the nearest whole number, halfway away from zero; den > 0.
Int128 DividiArrotondando(Int128 num, Int128 den) {
    // Computes (2·num + den) / (2·den), which adds half a unit before truncating: 5/2 gives 12/4 =
    // 3. The negative branch mirrors this, so -5/2 gives -3 rather than -2.
    if (num >= 0) return (2 * num + den) / (2 * den);
    return -((-2 * num + den) / (2 * den));
}

// Expects v >= 0. Digits come out least significant first and are inserted at the front.
std::string CifreDi(Int128 v) {
    if (v == 0) return "0";
    std::string s;
    while (v > 0) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return s;
}

// A scaled whole number (value / 10^decimali) as text with exactly `decimali` decimals.
std::string FormattaScalato(Int128 v, int decimali) {
    // The sign is set aside so that / and % work on the magnitude: -12345 at four decimals splits
    // into "1" and "2345", giving "-1,2345".
    const bool negativo = v < 0;
    if (negativo) v = -v;
    Int128 scala = 1;
    for (int i = 0; i < decimali; ++i) scala *= 10;
    std::string out = negativo ? "-" : "";
    out += CifreDi(v / scala);
    if (decimali > 0) {
        out += kSeparatoreDecimale;
        // The fraction is zero-padded on the left: 5 at four decimals splits into "0" and "5",
        // giving "0,0005".
        out += PadLeft(CifreDi(v % scala), decimali, "0");
    }
    return out;
}

// A decimal number written with "." or "," as its separator, as a mantissa and a count of decimals.
struct Decimale {
    Int128 mantissa = 0;
    int decimali = 0;
};

// Accepts an optional sign, digits, and at most one "." or ",": "12,5" gives mantissa 125 with one
// decimal. Text with no digits, such as "", "-" or ",", fails.
std::optional<Decimale> LeggiDecimale(std::string_view testo) {
    const std::string t = TogliSpazi(testo);
    std::size_t i = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negativo = t[i] == '-';
        ++i;
    }
    Decimale d;
    int cifre = 0;
    bool separatore = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            // The 15-digit cap keeps the mantissa, and later its scaling and its multiplication by
            // 10000, far inside 128 bits.
            if (++cifre > 15) return std::nullopt;
            d.mantissa = d.mantissa * 10 + (c - '0');
            if (separatore) ++d.decimali;
        } else if ((c == '.' || c == ',') && !separatore) {
            separatore = true;
        } else {
            return std::nullopt;
        }
    }
    if (cifre == 0) return std::nullopt;
    if (negativo) d.mantissa = -d.mantissa;
    return d;
}

// Appends zeros until d has `decimali` decimals. A target below d.decimali leaves it unchanged.
Int128 Scala(const Decimale& d, int decimali) {
    Int128 v = d.mantissa;
    for (int i = d.decimali; i < decimali; ++i) v *= 10;
    return v;
}

std::string ImportoNonValido(std::string_view campo) {
    return "Importo non valido \"" + std::string(campo) + "\"";
}

}  // namespace

std::string CalcolaPrezzoSingolo(std::string_view campo, long divisore, const LogFunzione& log) {
    const auto valore = LeggiImporto(campo);
    if (!valore) {
        ScriviErrore(log, "CalcolaPrezzoSingolo", ImportoNonValido(campo));
        return {};
    }
    // The amount is used as ten-thousandths. A divisor below 1, which includes the 0 callers pass
    // for an unreadable quantity, gives "" with no log entry. For example, 100000 (10,0000)
    // divided by 3 is 33333.3, which rounds to "3,3333".
    if (divisore < 1 || *valore <= 0) return {};
    return FormattaScalato(DividiArrotondando(*valore, divisore), 4);
}

std::string CalcolaPrezzoDeivato(std::string_view campo, long aliquota, const LogFunzione& log) {
    const auto valore = LeggiImporto(campo);
    if (!valore) {
        ScriviErrore(log, "CalcolaPrezzoDeivato", ImportoNonValido(campo));
        return {};
    }
    // Example: 1220000 (122,0000) at rate 22 gives 122000000 / 122 = 1000000, shown as "100,0000".
    if (aliquota < 1 || *valore <= 0) return {};
    // value / ((rate + 100) / 100) == value * 100 / (rate + 100), kept in ten-thousandths.
    return FormattaScalato(DividiArrotondando(Int128{*valore} * 100, Int128{aliquota} + 100), 4);
}

std::string CalcolaSconto(std::string_view riferimento, std::string_view prezzo, const LogFunzione& log) {
    const auto r = LeggiDecimale(riferimento);
    if (!r) {
        ScriviErrore(log, "CalcolaSconto", "Prezzo non valido \"" + std::string(riferimento) + "\"");
        return {};
    }
    const auto p = LeggiDecimale(prezzo);
    if (!p) {
        ScriviErrore(log, "CalcolaSconto", "Prezzo non valido \"" + std::string(prezzo) + "\"");
        return {};
    }
    if (r->mantissa <= 0 || p->mantissa <= 0) return {};
    // Both numbers are brought to the same number of decimals so their mantissas compare directly:
    // "10" and "8,5" become 100 and 85.
    const int decimali = std::max(r->decimali, p->decimali);
    const Int128 rif = Scala(*r, decimali);
    const Int128 pr = Scala(*p, decimali);
    // (rif - pr) / rif * 100, in hundredths of a percent.
    const Int128 centesimi = DividiArrotondando((rif - pr) * 10000, rif);
    // Continuing the example, (100 - 85) · 10000 / 100 = 1500 hundredths, shown as "15,00%".
    return FormattaScalato(centesimi, 2) + "%";
}

std::string VerificaData(std::string_view campo, const LogFunzione& log) {
    const auto d = LeggiData(campo);
    if (!d) {
        ScriviErrore(log, "VerificaData", "Data non valida \"" + std::string(campo) + "\"");
        return {};
    }
    if (*d == Data{1899, 12, 30}) return {};
    return PadLeft(d->giorno, 2, "0") + "/" + PadLeft(d->mese, 2, "0") + "/" + PadLeft(d->anno, 4, "0");
}

std::string EspandiMotivazione(std::string_view codice, std::string_view riga) {
    // Columns 43 to 62 are used only when the line reaches column 62, and their text is returned
    // untrimmed.
    if (riga.size() >= 62) {
        std::string testo = Colonne(riga, 43, 62);
        if (!Trim(testo).empty()) return testo;
    }
    struct Motivo {
        std::string_view codici[2];
        std::string_view testo;
    };
    // Texts are Windows-1252 bytes, like every record and label of the program.
    static constexpr Motivo motivi[] = {
        {{"1", "F"}, "Fornitore Sprov."},
        {{"2", "B"}, "Sprovvisto.Temp."},
        {{"3", "C"}, "Sospeso/Revocato"},
        {{"4", "E"}, "Non Trattato    "},
        {{"5", "A"}, "Non Riconosciuto"},
        {{"6", "I"}, "Stupefacente Disponibile"},
        {{"7", "J"}, "Stupefacente NON Disponibile"},
        {{"8", "D"}, "Scarsa Disponibilit\xE0"},
        {{"9", "G"}, "Cessata Produzione"},
        {{"H", "H"}, "Sequestrato"},
        {{"K", "K"}, "Trasferito Ad Altro Fornitore"},
        {{"L", "L"}, "Procedura Risposte Non Attiva"},
    };
    // Each reason answers to a digit code and a letter code; the last three entries use the same
    // letter for both slots.
    for (const auto& m : motivi) {
        if (codice == m.codici[0] || codice == m.codici[1]) return std::string(m.testo);
    }
    // Twenty blanks keep the reason column's width for an unknown code.
    return std::string(20, ' ');
}

std::string NotaProdotto(const RecordProdotto& r) {
    // A blank state or "*" needs no reason, so the note is returned as it is. Otherwise the code
    // is expanded with an empty line, so only the code table is consulted, and an unknown code
    // falls back to the note.
    if (!Trim(r.nota).empty() || r.stato == " " || r.stato == "*") return r.nota;
    const std::string testo = EspandiMotivazione(r.stato, {});
    return Trim(testo).empty() ? r.nota : testo;
}

}  // namespace morven
