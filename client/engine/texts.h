// Dates and single lines as the logs, the status file and the log folders write them. Pure functions of
// their arguments: no program, no files.
#pragma once

#include "platform/core/clock.h"

#include <string>
#include <string_view>

namespace morven {

// Dates and times for texts.
std::string DataAAAAMMGG(const DateTime& t);  // "20261210"
std::string DataOraLog(const DateTime& t);    // "10/12/2026 09:05:03"
// Days since a fixed origin of a calendar date (for date differences).
long GiornoAssoluto(int anno, int mese, int giorno);
// A name of exactly eight digits that is a valid date YYYYMMDD.
bool DataDaNome(std::string_view nome, int& anno, int& mese, int& giorno);

// A value written as one line of a file: every CR and LF becomes a blank.
std::string SuUnaRiga(std::string_view value);

}  // namespace morven
