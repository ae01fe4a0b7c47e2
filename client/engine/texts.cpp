/*
 * Formats dates as fixed-width digits, turns calendar dates into day counts for differences,
 * checks eight-digit date names and flattens values to one line. The modulo in each format keeps
 * every field within its width, so year 12026 prints as 2026.
 */
#include "client/engine/texts.h"

#include <cstdio>

namespace morven {

std::string DataAAAAMMGG(const DateTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year % 10000, t.month % 100, t.day % 100);
    return buf;
}

std::string DataOraLog(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day % 100, t.month % 100, t.year % 10000,
                  t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

long GiornoAssoluto(int anno, int mese, int giorno) {
    // Days from civil (proleptic Gregorian), origin 1970-01-01.
    const int y = anno - (mese <= 2 ? 1 : 0);
    // Floor division, so years below zero fall into the earlier era.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153L * (mese + (mese > 2 ? -3 : 9)) + 2) / 5 + giorno - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the origin to 1970-01-01. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 584388 + 135080 − 719468 = 0.
    return era * 146097 + doe - 719468;
}

bool DataDaNome(std::string_view nome, int& anno, int& mese, int& giorno) {
    // Only digits pass this loop, so the stoi calls below cannot throw.
    if (nome.size() != 8) return false;
    for (char c : nome) {
        if (c < '0' || c > '9') return false;
    }
    anno = std::stoi(std::string(nome.substr(0, 4)));
    mese = std::stoi(std::string(nome.substr(4, 2)));
    giorno = std::stoi(std::string(nome.substr(6, 2)));
    // Year 0, month 13 and day 0 are refused; the leap rule then accepts 20240229 but not
    // 20230229.
    if (anno < 1 || mese < 1 || mese > 12 || giorno < 1) return false;
    static constexpr int kGiorni[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bisestile = (anno % 4 == 0 && anno % 100 != 0) || anno % 400 == 0;
    const int max = kGiorni[mese - 1] + (mese == 2 && bisestile ? 1 : 0);
    return giorno <= max;
}

std::string SuUnaRiga(std::string_view value) {
    std::string out(value);
    for (auto& c : out) {
        // A CRLF pair becomes two blanks.
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

}  // namespace morven
