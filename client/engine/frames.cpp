/*
 * Builds and checks the line's integrity forms. Frames carry two positional sums of their payload,
 * and shortage and order records carry two record sums. Each check runs inside EseguiProcedura, so
 * a malformed input is logged and returns false. GiuntaFrame holds a frame that failed its check,
 * so the next read can be joined to it and checked again. Its Trattieni must come before
 * Candidato, and each Candidato ends the hold.
 */
#include "client/engine/frames.h"

#include "client/engine/errors.h"
#include "client/engine/interface_names.h"
#include "client/engine/logs.h"
#include "client/engine/programma.h"
#include "platform/core/text.h"

#include <stdexcept>

namespace morven {

namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

// Zero-padded on the left to the field width, e.g. 42 at width 6 gives "000042".
std::string Cifre(std::int64_t valore, int larghezza) { return PadLeft(std::to_string(valore), larghezza, "0"); }

void LogSessione(Programma& p, std::string_view testo) { ScriviLog(p, p.percorsi.sFileLogSessione, true, testo); }

// Raised on purpose for an empty payload, so the function log names a division by zero.
[[noreturn]] void DivisionePerZero() { SollevaErrore(kErrDivisionePerZero, "Divisione per zero"); }

// The sums a frame carries and those of its payload. The frame has both marks and a payload (21 bytes or
// more): "AEIO" payload P(6) D(6) "OIEA".
struct ConfrontoSomme {
    std::int64_t rxP, rxD;
    SommeFrame calcolate;
    // The sender writes the last six digits of each sum.
    bool Tornano() const { return rxP == calcolate.nChkTxp % 1000000 && rxD == calcolate.nChkTxd % 1000000; }
};
// The received P is at l−16 and D at l−10, six digits each, and the payload is everything between
// the four-byte start mark and those twenty trailing bytes.
ConfrontoSomme ConfrontaSomme(std::string_view frame) {
    const std::size_t l = frame.size();
    return {ValoreCifre(frame.substr(l - 16, 6)), ValoreCifre(frame.substr(l - 10, 6)),
            CalcolaSommeFrame(frame.substr(4, l - 20))};
}

}  // namespace

// Worked case "AB": c = 98, 99 and n = 2, so P = (98×1 + 99×2)/2 = 148 and D = (98×1 + 99×0)/2 =
// 49, with integer division.
SommeFrame CalcolaSommeFrame(std::string_view payload) {
    const auto n = static_cast<std::int64_t>(payload.size());
    if (n == 0) throw std::invalid_argument("empty payload");
    std::int64_t p = 0, d = 0;
    for (std::int64_t i = 1; i <= n; ++i) {
        // The byte is read unsigned, so bytes above 127 count as 128–255 and never as negative.
        const std::int64_t c = static_cast<unsigned char>(payload[static_cast<std::size_t>(i - 1)]) + 33;
        p += c * i;
        d += c * (n - i);
    }
    return {p / n, d / n};
}

// Both factors use integer division: a byte of code 65 at position 1 adds 65×65 = 4225 to k1 and
// 65×0 to k2, while at position 14 it adds 65×4 = 260 and 65×1 = 65.
SommeRecord CalcolaSommeRecord(std::string_view dati) {
    SommeRecord s;
    for (std::size_t k = 0; k < dati.size(); ++k) {
        const std::int64_t i = static_cast<std::int64_t>(k) + 1;
        if (i > 32767) SollevaErrore(kErrOverflow);  // the position counts as a 16-bit integer
        const std::int64_t c = static_cast<unsigned char>(dati[k]);
        // Each product must fit 16 bits signed, so the first data byte's code may be at most 181:
        // 181² = 32761, while 182² = 33124 raises error 6.
        const std::int64_t a = c * (c / i), b = c * (i / 14);
        if (a > 32767 || b > 32767) SollevaErrore(kErrOverflow);
        s.k1 += a;
        s.k2 += b;
    }
    return s;
}

std::string FormaControllata(std::string_view r) {
    const SommeRecord s = CalcolaSommeRecord(r);
    // Only the last five digits of each sum go out, zero-padded, between STX and ETX.
    return kStx + std::string(r) + Cifre(s.k1 % 100000, 5) + Cifre(s.k2 % 100000, 5) + kEtx;
}

std::string TagliaAlFrame(std::string_view buffer) {
    const auto inizio = buffer.find("AEIO");
    // Without a start mark, or without an end mark after it, the whole buffer is returned
    // unchanged.
    if (inizio == std::string_view::npos) return std::string(buffer);
    const auto fine = buffer.find("OIEA", inizio + 4);
    if (fine == std::string_view::npos) return std::string(buffer);
    return std::string(buffer.substr(inizio, fine + 4 - inizio));
}

std::int64_t ValoreCifre(std::string_view campo) {
    std::size_t i = 0;
    while (i < campo.size() && (campo[i] == ' ' || campo[i] == '\t')) ++i;
    bool negativo = false;
    if (i < campo.size() && (campo[i] == '-' || campo[i] == '+')) negativo = campo[i++] == '-';
    std::int64_t v = 0;
    // Digits stop at the first non-digit or once the value reaches 10^14, so the next step cannot
    // overflow 64 bits. " -12x" reads as −12, and "abc" reads as 0.
    for (; i < campo.size() && campo[i] >= '0' && campo[i] <= '9' && v < 100000000000000LL; ++i) v = v * 10 + (campo[i] - '0');
    return negativo ? -v : v;
}

std::string AddCeck_MORVEN(Programma& p, std::string_view sPayload) {
    return EseguiProcedura(p, "AddCeck_MORVEN", std::string(), [&] {
        // Checked here so an empty payload is logged as a division by zero and AddCeck_MORVEN
        // returns the empty text.
        if (sPayload.empty()) DivisionePerZero();
        const SommeFrame s = CalcolaSommeFrame(sPayload);
        return "AEIO" + std::string(sPayload) + Cifre(s.nChkTxp % 1000000, 6) + Cifre(s.nChkTxd % 1000000, 6) + "OIEA";
    });
}

bool Ceck_MORVEN(Programma& p, std::string& sFrame) {
    return EseguiProcedura(p, "Ceck_MORVEN", false, [&](bool& ok) {
        // Both marks are checked before the length, so "AEIOOIEA" passes them and then fails as
        // too short.
        if (Left(sFrame, 4) != "AEIO") {
            LogSessione(p, "RX: ERRORE manca INIZIO");
            return;
        }
        if (Right(sFrame, 4) != "OIEA") {
            LogSessione(p, "RX: ERRORE manca FINE");
            return;
        }
        const std::size_t l = sFrame.size();
        // Twenty bytes are the two marks plus the two six-digit sums.
        if (l < 20) SollevaErrore(kErrChiamataNonValida, "Frame troppo corto: " + std::to_string(l) + " caratteri");
        // The argument is emptied before the raise, so the caller gets an empty payload along with
        // the false result.
        if (l == 20) {  // no payload
            sFrame.clear();
            DivisionePerZero();
        }
        const ConfrontoSomme c = ConfrontaSomme(sFrame);
        // The payload starts at character five, after "AEIO". It replaces the argument before the
        // sums are compared, so a mismatch still leaves the payload.
        sFrame = Mid(sFrame, 5, l - 20);
        if (c.Tornano()) {
            ok = true;
            return;
        }
        LogSessione(p, "RX: ERRORE ceckSUM");
        LogSessione(p, "nRxChkTxp   :" + std::to_string(c.rxP));
        LogSessione(p, "nChkTxp :" + std::to_string(c.calcolate.nChkTxp));
        LogSessione(p, "nRxChkTxd   :" + std::to_string(c.rxD));
        LogSessione(p, "nChkTxd :" + std::to_string(c.calcolate.nChkTxd));
    });
}

bool SommeFrameGiuste(std::string_view frame) {
    const std::size_t l = frame.size();
    return l >= 21 && frame.substr(0, 4) == "AEIO" && frame.substr(l - 4) == "OIEA" && ConfrontaSomme(frame).Tornano();
}

bool GiuntaFrame::Trattieni(std::string_view frame, std::string_view dopo) {
    Scarta();
    // Any earlier hold is dropped first, so a refused frame leaves nothing held; eight bytes is
    // the least that holds both marks without overlapping.
    if (frame.size() < 8 || frame.substr(0, 4) != "AEIO" || frame.substr(frame.size() - 4) != "OIEA") return false;
    attesa_.assign(frame);
    dopo_.assign(dopo);
    return true;
}

std::string GiuntaFrame::Candidato(std::string_view letto, std::string_view prima, std::size_t massimo,
                                   bool& scaduto) {
    // Both flags are reset on every call, so they describe only this read.
    scaduto = scartato_ = false;
    if (attesa_.empty()) return TagliaAlFrame(letto);
    // The held frame, its line-end bytes, the bytes before the read's first "AEIO" and the read
    // are joined in the order they arrived.
    std::string unito = attesa_ + dopo_;
    unito.append(prima);
    unito.append(letto);
    // The hold ends here whatever follows, so a frame is never joined twice.
    Scarta();
    // A read with its own start mark replaces the held frame unless the joined text is a whole
    // frame within the size limit whose sums hold.
    if (letto.find("AEIO") != std::string_view::npos) {
        if (unito.size() <= massimo && SommeFrameGiuste(unito)) return unito;
        scartato_ = true;
        return TagliaAlFrame(letto);
    }
    // An empty read while a frame is held sets scaduto and returns nothing to check.
    if (letto.empty()) {
        scaduto = true;
        return {};
    }
    return unito;
}

namespace {

long NumeroDopo(std::string_view ricevuto, std::string_view inizio) {
    // Needs the mark and then four digits, e.g. "AEIO0042…" reads as 42; a shorter text or a
    // non-digit among the four gives −1.
    if (ricevuto.size() < inizio.size() + 4 || ricevuto.substr(0, inizio.size()) != inizio) return -1;
    long n = 0;
    for (const char c : ricevuto.substr(inizio.size(), 4)) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

long NumeroLettoRecord(std::string_view record) { return NumeroDopo(record, std::string_view(&kStx, 1)); }
long NumeroLettoFrame(std::string_view frame) { return NumeroDopo(frame, "AEIO"); }

bool Ceck_LORQ(Programma& p, std::string& sRecord) {
    return EseguiProcedura(p, "Ceck_LORQ", false, [&](bool& ok) {
        // The 30 nines may stand anywhere in the record, and such a record passes without a sum
        // check.
        if (p.impostazioni.sInterfaccia == kInterfacciaOrdine &&
            sRecord.find(std::string(30, '9')) != std::string::npos) {
            sRecord = Mid(sRecord, 2);
            ok = true;
            return;
        }
        if (sRecord.empty() || sRecord.front() != kStx || sRecord.back() != kEtx) return;
        const std::size_t l = sRecord.size();
        if (l < 12) SollevaErrore(kErrChiamataNonValida, "Record troppo corto: " + std::to_string(l) + " caratteri");
        // The layout is STX, data of l−12 bytes, K1 (5), K2 (5), ETX. K1 is taken from characters
        // l−10 to l−6, and K2 from the five characters before ETX.
        const std::int64_t k1 = ValoreCifre(Mid(sRecord, l - 10, 5));
        const std::int64_t k2 = ValoreCifre(Mid(sRecord, l - 5, 5));
        // With exactly twelve bytes the data is empty and both sums are 0.
        sRecord = Mid(sRecord, 2, l - 12);
        const SommeRecord s = CalcolaSommeRecord(sRecord);
        // The sender writes the last five digits of each sum.
        ok = k1 == s.k1 % 100000 && k2 == s.k2 % 100000;
    });
}

bool Ceck_CPJ(Programma& p, std::string& sRecord) {
    return EseguiProcedura(p, "Ceck_CPJ", false, [&](bool& ok) {
        // With none of the three characters present the record stays whole and fails below unless
        // it already starts with one of them.
        const auto primo = sRecord.find_first_of("951");
        if (primo != std::string::npos) sRecord.erase(0, primo);
        if (Left(sRecord, 1) == "9") {
            // A "9" record must be 41 bytes per item plus 3, the item count being the two digits
            // after the "9": "901" followed by 41 bytes makes 44 and passes.
            ok = sRecord.size() >= 3 &&
                 static_cast<std::int64_t>(sRecord.size()) == 41 * ValoreCifre(Mid(sRecord, 2, 2)) + 3;
            return;
        }
        ok = Left(sRecord, 1) == "5" || Left(sRecord, 1) == "1";
    });
}

}  // namespace morven
