/*
 * Names a slot's settings file, recovers the profile name from a settings file path, and writes a
 * work file whole, raising an error when the replacement fails.
 */
#include "client/engine/work_files.h"

#include "client/engine/error_type.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace morven {

std::string NomeFileImpostazioni(std::string_view slot) {
    // Slot "03" gives "MvnConn03.par".
    return std::string(kPrefissoImpostazioni) + std::string(slot) + ".par";
}

std::string ProfiloImpostazioni(std::string_view fileImpostazioni) {
    const std::size_t barra = fileImpostazioni.find_last_of("/\\");
    // Both slash kinds count as folder separators: "C:\app\MvnConn03.par" leaves "MvnConn03.par",
    // then "MvnConn03".
    const std::string_view nome = fileImpostazioni.substr(barra == std::string_view::npos ? 0 : barra + 1);
    return ReplaceAll(std::string(nome), ".par", "");
}

void ScriviFileIntero(const std::string& path, std::string_view testo, std::string_view prefisso, bool sulDisco) {
    // The raised text is `prefisso` followed directly by the reason the replacement reported.
    if (const FileOutcome scritto = ReplaceFileAtomically(path, testo, sulDisco); !scritto)
        SollevaErrore(kErrAccessoPercorso, std::string(prefisso) + scritto.error);
}

}  // namespace morven
