/*
 * Writes the function log, lines that open with the date and time, and keeps the run's outcome
 * reasons and notes in the session state. Every logged failure also becomes an outcome reason
 * until the outcome line is written. Failures a step collected are flushed either as log lines or
 * as reasons only, depending on whether the step failed.
 */
#include "client/engine/function_log.h"

#include "client/engine/error_type.h"
#include "client/engine/programma.h"
#include "client/engine/texts.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace morven {

void AggiungiRiga(const std::string& path, bool append, std::string_view line) {
    std::FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    // A missing folder or file gives 76, and any other open failure gives 75; the path goes with
    // the error as its origin.
    if (!f) SollevaErrore(errno == ENOENT ? kErrPercorsoNonTrovato : kErrAccessoPercorso, {}, path);
    const std::string bytes = std::string(line) + "\r\n";
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and either failure raises 57.
    if (std::fclose(f) != 0 || !ok) SollevaErrore(kErrIODispositivo, {}, path);
}

namespace {

std::string ScriviRiga(Programma& p, const std::string& messaggio, std::string_view sBase) {
    std::string riga;
    try {
        const std::string base = sBase.empty() ? p.percorsi.sNomeProgramma : std::string(sBase);
        // The line is built before the write, so when only the write fails the dated line goes to
        // the standard error; if the date itself failed, the bare message goes there and the empty
        // text is returned.
        riga = DataOraLog(p.Orologio().Now()) + " - " + messaggio;
        AggiungiRiga(JoinPath(p.percorsi.sPathApp, base + ".log"), true, riga);
    } catch (...) {
        // A folder that takes no file (read-only, full): the line goes to the standard error instead, so a
        // batch run's caller can still read why it ended.
        std::fprintf(stderr, "%s\n", (riga.empty() ? messaggio : riga).c_str());
    }
    return riga;
}

std::string ConProcedura(std::string_view sMessaggio, std::string_view sProcedura) {
    std::string messaggio(sMessaggio);
    if (!sProcedura.empty()) messaggio = "[FUNZIONE : " + std::string(sProcedura) + "]" + messaggio;
    return messaggio;
}

}  // namespace

std::string ScriviLogFunzione(Programma& p, std::string_view sMessaggio, std::string_view sProcedura,
                              std::string_view sBase) {
    const std::string messaggio = ConProcedura(sMessaggio, sProcedura);
    const std::string riga = ScriviRiga(p, messaggio, sBase);
    // The function log gets what went wrong, the outcome line repeats it.
    if (!p.sessione.bEsitoScritto) MotivoEsito(p.sessione, messaggio);
    return riga;
}

std::string ScriviNotaFunzione(Programma& p, std::string_view sMessaggio, std::string_view sProcedura) {
    return ScriviRiga(p, ConProcedura(sMessaggio, sProcedura), {});
}

void MotivoEsito(StatoSessione& st, std::string_view motivo) {
    std::string m;
    // Line ends become blanks before trimming, so "a\r\nb" becomes "a  b".
    for (char c : motivo) m += (c == '\r' || c == '\n') ? ' ' : c;
    m = Trim(m);
    if (m.empty()) return;
    // A reason longer than 240 characters keeps its first 240 and gains "...".
    if (m.size() > kLunghezzaMotivoMassima) m = m.substr(0, kLunghezzaMotivoMassima) + "...";
    auto& motivi = st.aMotiviEsito;
    // A repeated reason is taken out before it is appended again, so it moves to the end; with
    // more than four reasons the oldest is dropped.
    std::erase(motivi, m);
    motivi.push_back(std::move(m));
    if (motivi.size() > kMotiviEsitoMassimi) motivi.erase(motivi.begin());
}

void NotaEsito(StatoSessione& st, std::string_view nota) {
    auto& note = st.aNoteEsito;
    const std::string n = Trim(std::string(nota));
    // Unlike a reason, a repeated note keeps its first place.
    if (n.empty() || std::find(note.begin(), note.end(), n) != note.end()) return;
    // Once four notes are kept, later ones are ignored instead of replacing the oldest.
    if (note.size() < kMotiviEsitoMassimi) note.push_back(n);
}

void GuastiDelPasso(Programma& p, bool fallito) {
    auto& st = p.sessione;
    // The list is taken out before the early return, so it is emptied even after the outcome line.
    // A failed step logs each entry, and the log write adds it as a reason too.
    auto guasti = std::move(st.aGuastiDelPasso);
    st.aGuastiDelPasso.clear();
    // After the outcome line nothing more goes to the function log.
    if (st.bEsitoScritto) return;
    for (const auto& [procedura, testo] : guasti) {
        if (fallito)
            ScriviLogFunzione(p, procedura + " :" + testo);
        else
            MotivoEsito(st, testo);
    }
}

}  // namespace morven
