// The function log: sPathApp/<program name>.log, where every procedure boundary writes what failed, and the
// reasons of the run's outcome line that it collects on the way. It writes without the procedure boundary
// (a failure here is reported nowhere), so the boundary can use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morven {

struct Programma;
struct StatoSessione;

// Appends "dd/mm/yyyy hh:mm:ss - " and the message to sPathApp/<base>.log, where the base name is the
// program's own name unless one is given. With a procedure name the message is preceded by
// "[FUNZIONE : name]". Returns the line as written (without CRLF). A failure here is reported nowhere.
std::string ScriviLogFunzione(Programma& p, std::string_view sMessaggio, std::string_view sProcedura = {},
                              std::string_view sBase = {});
// The same line, as a note about the program's surroundings (where its library was found, what the screen
// is): written to the function log, never one of the run's outcome reasons.
std::string ScriviNotaFunzione(Programma& p, std::string_view sMessaggio, std::string_view sProcedura);

// Adds a reason to the run's outcome line (see ScriviEsito): one line (line ends become blanks), cut to a
// readable length; a reason already listed moves to the end; only the latest few are kept. Every
// function-log line but the notes (ScriviNotaFunzione) is such a reason.
void MotivoEsito(StatoSessione& st, std::string_view motivo);
inline constexpr std::size_t kMotiviEsitoMassimi = 4;
// Adds a note that the outcome line carries whatever the outcome (a whole answer too), once each.
void NotaEsito(StatoSessione& st, std::string_view nota);
inline constexpr std::size_t kLunghezzaMotivoMassima = 240;

// The failures of the line or of a limit the running step met (ScriviGuasto, session.h): each a line of the
// function log, its procedure, " :" and its text, when the step failed (`fallito`), else only a reason of the
// outcome. Nothing once the outcome line is written. The list is emptied.
void GuastiDelPasso(Programma& p, bool fallito);

// Appends `line` and CRLF to the file `path` (a new file unless `append`); raises error 76, 75 or 57 when the
// file cannot be opened or written.
void AggiungiRiga(const std::string& path, bool append, std::string_view line);

}  // namespace morven
