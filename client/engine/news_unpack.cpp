#include "client/engine/news_unpack.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "client/engine/errors.h"
#include "client/engine/exchange_files.h"
#include "client/engine/helpers.h"
#include "client/engine/logs.h"
#include "client/engine/ports.h"
#include "client/engine/programma.h"
#include "client/engine/work_files.h"
#include "gtlib/controls/sbgtactx.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace morven {

namespace {

using sbgt::UGT_GUNZIP;
using sbgt::UGT_UNTAR;
using sbgt::UGTSO_LOGGTRESULTS;
using sbgt::UGTSO_OVERWRITE_RO;

std::string CartellaNews(const PercorsiLavoro& percorsi) { return JoinPath(percorsi.sPathApp, kCartellaNotizie); }

// The writes both actions share, in the order the control expects them.
void OpzioniComuni(DecompressionControl& c) {
    c.SetBool("bOverwriteFlag", true);
    c.SetLong("ugtSubOptions", 0);
    c.SetLong("ugtSubOptions", c.GetLong("ugtSubOptions") + UGTSO_OVERWRITE_RO);
    c.SetBool("bRecurseFlag", false);
    c.SetBool("bNoDirectoryNames", true);
    c.SetBool("bMajorStatus", false);
    c.SetBool("bMinorStatus", false);
    c.SetBool("bAllQuiet", true);
}

void Rimuovi(const std::string& path) {
    if (std::remove(path.c_str()) != 0) SollevaErrore(kErrAccessoPercorso, {}, path);
}

// Copies a file over (or to) another, replacing it whole.
void Copia(const std::string& da, const std::string& a) {
    std::string dati;
    if (!ReadWholeFile(da, dati)) SollevaErrore(kErrFileNonTrovato, {}, da);
    ScriviFileIntero(a, dati);
}

// The first regular file of the news folder matching a pattern, in name order; empty when none.
std::string PrimoFile(Programma& p, std::string_view pattern) {
    for (const auto& e : ListFolder(CartellaNews(p.percorsi), pattern))
        if (e.kind == EntryKind::File) return e.name;
    return {};
}

// Files an earlier archive left that must not be taken for this one's: the update batch, the settings
// update and the documents and PHT answers.
void TogliNotizieVecchie(Programma& p, const char* nome) {
    const std::string news = CartellaNews(p.percorsi);
    for (const std::string& pattern : {std::string(kFileAggiornamento), std::string(kFileProfilo),
                                       ModelloFileIFCK("03"), ModelloFileIFCK("06")})
        for (const auto& e : ListFolder(news, pattern))
            if (e.kind == EntryKind::File || e.kind == EntryKind::Link)
                Istruzione(p, nome, kStadioSalta, [&] { Rimuovi(JoinPath(news, e.name)); });
}

void LogSessione(Programma& p, const std::string& testo) {
    if (!p.percorsi.sFileLogSessione.empty()) ScriviLog(p, p.percorsi.sFileLogSessione, true, testo);
}

std::string Byte(std::uint64_t n) { return std::to_string(n) + " byte"; }

// The bytes the file system still gives this program in `cartella`; the largest number when unknown.
std::uint64_t SpazioLibero(const std::string& cartella) {
    struct statvfs s {};
    if (statvfs(cartella.c_str(), &s) != 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

// The size a GZIP file says its data have (the last member's trailer); nothing when the file does not begin
// as a GZIP member (or cannot be read). A file too short to say is left to the library to refuse (0).
std::optional<std::uint64_t> DimensioneDichiarata(const std::string& gz) {
    std::ifstream in(gz, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const auto dimensione = static_cast<std::streamoff>(in.tellg());
    unsigned char inizio[2] = {0, 0}, coda[4] = {0, 0, 0, 0};
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(inizio), 2) || inizio[0] != 0x1f || inizio[1] != 0x8b) return std::nullopt;
    if (dimensione < 18) return 0;
    in.seekg(dimensione - 4);
    if (!in.read(reinterpret_cast<char*>(coda), 4)) return std::nullopt;
    return std::uint64_t{coda[0]} | std::uint64_t{coda[1]} << 8 | std::uint64_t{coda[2]} << 16 | std::uint64_t{coda[3]} << 24;
}

// A private folder of one unpacking, made in the news folder and removed with everything in it when the
// unpacking ends: it holds the control's event log of each action, which tells what the library wrote
// ("<path> [Extracted]", "<path> [Overwritten]") and which members it kept out ("<name> [Skipped] (<why>)"), and
// keeps the received archive out of the extraction's way. Members land without folders, so none can
// reach into it.
class RegistroControllo {
public:
    explicit RegistroControllo(const std::string& dove) {
        std::string modello = JoinPath(dove, ".notizie-XXXXXX");
        if (mkdtemp(modello.data())) cartella_ = modello;
    }
    ~RegistroControllo() {
        std::error_code ec;
        if (!cartella_.empty()) std::filesystem::remove_all(cartella_, ec);
    }
    RegistroControllo(const RegistroControllo&) = delete;
    RegistroControllo& operator=(const RegistroControllo&) = delete;

    const std::string& Cartella() const { return cartella_; }
    // Moves `file` into the folder (false when it cannot); Restituisci puts it back in place of whatever
    // took its name meanwhile.
    bool Custodisci(const std::string& file) const {
        return !cartella_.empty() && std::rename(file.c_str(), Custodito(file).c_str()) == 0;
    }
    void Restituisci(const std::string& file) const { std::rename(Custodito(file).c_str(), file.c_str()); }
    // Starts the log of the next action afresh.
    void Svuota() const {
        if (!cartella_.empty()) std::remove(File().c_str());
    }
    struct Esito {
        std::vector<std::string> scritti;  // paths, in the order written (a path twice: replaced)
        std::vector<std::string> saltati;  // member names ("/" between folders)
    };
    Esito Leggi() const {
        Esito e;
        std::string testo;
        if (cartella_.empty() || !ReadWholeFile(File(), testo)) return e;
        std::size_t da = 0;
        while (da < testo.size()) {
            std::size_t a = testo.find('\n', da);
            if (a == std::string::npos) a = testo.size();
            std::string riga = testo.substr(da, a - da);
            da = a + 1;
            if (!riga.empty() && riga.back() == '\r') riga.pop_back();
            auto finisce = [&riga](const std::string& coda) {
                if (riga.size() <= coda.size() || riga.compare(riga.size() - coda.size(), coda.size(), coda) != 0)
                    return false;
                riga.resize(riga.size() - coda.size());
                return true;
            };
            // "<name> [Skipped]", or with why after it: "<name> [Skipped] (<why>)".
            auto saltato = [&riga] {
                const std::size_t at = riga.rfind(" [Skipped]");
                if (at == std::string::npos || at == 0) return false;
                const std::string_view resto = std::string_view(riga).substr(at + 10);
                if (!resto.empty() && !(resto.starts_with(" (") && resto.ends_with(")"))) return false;
                riga.resize(at);
                return true;
            };
            if (finisce(" [Extracted]") || finisce(" [Overwritten]")) {
                e.scritti.push_back(riga);
            } else if (saltato()) {
                std::replace(riga.begin(), riga.end(), '\\', '/');
                e.saltati.push_back(riga);
            }
        }
        return e;
    }

private:
    std::string File() const { return JoinPath(cartella_, "SBGTLOG.TXT"); }
    std::string Custodito(const std::string& file) const {
        const auto slash = file.rfind('/');
        return JoinPath(cartella_, "ricevuto-" + (slash == std::string::npos ? file : file.substr(slash + 1)));
    }
    std::string cartella_;
};

// The control's own bound and log for one action, after the writes the expansion always makes: the event
// log (UGTSO_LOGGTRESULTS) in the unpacking's folder, at most `limite` bytes written.
void LimiteERegistro(DecompressionControl& c, const RegistroControllo& registro, std::uint64_t limite) {
    constexpr std::uint64_t kMassimo = INT64_MAX;  // the property is a 64-bit number
    c.SetLong("ugtSubOptions", c.GetLong("ugtSubOptions") | UGTSO_LOGGTRESULTS);
    c.SetString("LogFolder", registro.Cartella());
    c.SetLong("MaxOutputSize", static_cast<long>(std::clamp<std::uint64_t>(limite, 1, kMassimo)));
    registro.Svuota();
}

Risultato Espandi(Programma& p) {
    const std::string news = CartellaNews(p.percorsi);
    return EspandiFileTarGz(p, p.Ugtactx(), JoinPath(news, "notizie"), news + "/", "*.*");
}

}  // namespace

Risultato EspandiFileTarGz(Programma& p, DecompressionControl& control, const std::string& base,
                           const std::string& destination, const std::string& pattern) {
    const std::uint64_t limite = p.percorsi.nLimiteNotizieEspanse;
    // "Impossibile Espandere :" or "Impossibile Estrarre :", the base path and, when known, why.
    auto rifiuta = [&](const char* azione, const std::string& perche = {}) {
        SollevaErrore(kErrLibreria, std::string(azione) + " :" + base + (perche.empty() ? "" : " (" + perche + ")"),
                      "EspandiFileTarGz");
    };
    constexpr const char* kEspandere = "Impossibile Espandere";
    constexpr const char* kEstrarre = "Impossibile Estrarre";
    return EseguiProcedura(p, "EspandiFileTarGz", Risultato{}, [&](Risultato& r) {
        const std::string gz = base + ".gz";
        const auto [cartellaTar, nomeTar] = [&] {
            const auto slash = base.rfind('/');
            return std::pair<std::string, std::string>(slash == std::string::npos ? "." : base.substr(0, slash),
                                                       slash == std::string::npos ? base : base.substr(slash + 1));
        }();
        // A TAR an earlier archive left must never be taken for this one's.
        if (FileExists(base)) Rimuovi(base);

        // The size the archive announces decides before anything is written; the control's own bound holds
        // the library to it whatever the archive really holds.
        const auto annunciata = DimensioneDichiarata(gz);
        if (!annunciata) rifiuta(kEspandere, "non e' un archivio GZIP");
        const std::uint64_t dichiarata = *annunciata;
        if (dichiarata > limite)
            rifiuta(kEspandere, "oltre il limite di " + Byte(limite) + ": dichiara " + Byte(dichiarata));
        if (SpazioLibero(cartellaTar) < dichiarata)
            rifiuta(kEspandere, "spazio su disco insufficiente per " + Byte(dichiarata));
        std::vector<std::string> presenti;
        for (const auto& e : ListFolder(cartellaTar, "*.*")) presenti.push_back(e.name);

        const RegistroControllo registro(cartellaTar);
        control.SetString("GTFile", gz);
        control.SetString("Destination", destination);
        OpzioniComuni(control);
        LimiteERegistro(control, registro, limite);
        control.SetLong("ActionGT", UGT_GUNZIP);
        if (const long errore = control.ErrorCode(); errore != sbgt::UGTE_OK) {
            if (FileExists(base)) std::remove(base.c_str());
            rifiuta(kEspandere, errore == sbgt::UGTE_DISKFULL ? "oltre il limite di " + Byte(limite) + " o disco pieno"
                                                              : "archivio danneggiato o incompleto");
        }
        // A GZIP that stores another name for its TAR: the one file it made is the TAR.
        if (!FileExists(base)) {
            std::vector<std::string> nuovi;
            for (const auto& e : ListFolder(cartellaTar, "*.*"))
                if (e.kind == EntryKind::File && std::find(presenti.begin(), presenti.end(), e.name) == presenti.end())
                    nuovi.push_back(e.name);
            if (nuovi.size() != 1 || std::rename(JoinPath(cartellaTar, nuovi[0]).c_str(), base.c_str()) != 0)
                rifiuta(kEspandere, "l'archivio non contiene il TAR " + nomeTar);
            LogSessione(p, "Notizie: il TAR dell'archivio si chiama " + nuovi[0] + ", preso come " + nomeTar);
        }

        // Members in folders are taken too, without their folder names. Which members stay out (names that
        // leave the folder, links that point out of it, devices...) is the library's rule; each one it kept
        // out gets a session-log line. The TAR and its files together stay within the bound.
        struct stat tar {};
        const std::uint64_t dimensioneTar = stat(base.c_str(), &tar) == 0 ? static_cast<std::uint64_t>(tar.st_size) : 0;
        auto fallisce = [&](const std::string& perche) {
            std::remove(base.c_str());
            rifiuta(kEstrarre, perche);
        };
        if (dimensioneTar >= limite) fallisce("i file superano il limite di " + Byte(limite));
        control.SetString("GTFile", base);
        control.SetString("Destination", destination);
        control.SetString("Filespec", pattern);
        control.SetLong("TarIndex", -1);
        OpzioniComuni(control);
        control.SetBool("bRecurseFlag", true);
        LimiteERegistro(control, registro, limite - dimensioneTar);
        // The received archive waits aside: a member of its name cannot replace it.
        const bool custodito = registro.Custodisci(gz);
        control.SetLong("ActionGT", UGT_UNTAR);
        const long errore = control.ErrorCode();
        const auto esito = registro.Leggi();
        for (const auto& nome : esito.saltati) LogSessione(p, "Notizie: membro " + nome + " non estratto");
        std::vector<std::string> visti;
        for (const auto& f : esito.scritti) {
            if (std::find(visti.begin(), visti.end(), f) != visti.end())
                LogSessione(p, "Notizie: " + f + " sostituito da un membro con lo stesso nome senza cartella");
            visti.push_back(f);
        }
        if (errore != sbgt::UGTE_OK && errore != sbgt::UGTE_SKIP) {  // UGTE_SKIP: members kept out
            // Nothing of a failed extraction stays: the files it wrote go with the TAR.
            for (const auto& f : visti) {
                struct stat st {};
                if (lstat(f.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) std::remove(f.c_str());
            }
            if (custodito) registro.Restituisci(gz);
            fallisce(errore == sbgt::UGTE_DISKFULL
                         ? "i file superano il limite di " + Byte(limite) + " o il disco e' pieno"
                         : "archivio TAR danneggiato o incompleto");
        }

        // Done with: the received archive (kept aside, it goes with the private folder), and a member that
        // bore its name.
        if (FileExists(gz)) Rimuovi(gz);
        r = Risultato::Riuscito();
    });
}

Risultato ScompattaNotizie(Programma& p) {
    return EseguiProcedura(p, "ScompattaNotizie", Risultato{}, [&](Risultato& r) {
        const std::string news = CartellaNews(p.percorsi);
        TogliNotizieVecchie(p, "ScompattaNotizie");
        if (FileExists(JoinPath(news, "ftp.nws"))) Rimuovi(JoinPath(news, "ftp.nws"));
        // A failed unpacking is the result, and a failed move after it keeps that reason.
        r = Espandi(p);

        // The documents answer: "00000" in its name becomes the request's source identifier (the application
        // folder's own path is left as it is).
        if (const std::string n = PrimoFile(p, ModelloFileIFCK("03")); !n.empty()) {
            const std::string nome = DocumentiDaNotizie(n, p.opzioni.sSorgenteIFCK);
            Copia(JoinPath(news, n), JoinPath(p.percorsi.sPathApp, nome));
            Rimuovi(JoinPath(news, n));
        }
        // The PHT agreements go to the folder of the slot whose settings are in use.
        if (const std::string n = PrimoFile(p, ModelloFileIFCK("06")); !n.empty()) {
            const std::string slot = ProfiloImpostazioni(p.percorsi.sFileImpostazioni);
            std::string cartella = JoinPath(JoinPath(p.percorsi.sPathApp, kCartellaPht), slot);
            if (!CreaDir(p, cartella)) SollevaErrore(kErrPercorsoNonTrovato, {}, cartella);
            Copia(JoinPath(news, n), JoinPath(cartella, kFileTrattatiPht));
            Rimuovi(JoinPath(news, n));
        }
    });
}

Risultato BLKScompattaNotizie(Programma& p) {
    return EseguiProcedura(p, "BLKScompattaNotizie", Risultato{}, [&](Risultato& r) {
        const std::string news = CartellaNews(p.percorsi);
        TogliNotizieVecchie(p, "BLKScompattaNotizie");
        r = Espandi(p);
        static const std::pair<const char*, const char*> kNomi[] = {
            {"listino", "OLTR-listino"}, {"agglist", "OLTR-listagg"}, {"agglistIVC", "OLTR-listagg"},
            {"condiz", "OLTR-condiz"},   {"aggcond", "OLTR-condagg"}, {"aggcondIVC", "OLTR-condagg"},
        };
        for (const auto& coppia : kNomi) {
            const std::string vecchio = coppia.first, nuovo = coppia.second;
            const auto trovato = FindNameNoCase(news, vecchio);
            if (!trovato || !FileExists(JoinPath(news, *trovato))) continue;
            // A name already taken (both "agglist" and "agglistIVC" arrived) is never replaced: the first
            // file keeps it, the second keeps its own name, and the log says so.
            if (const auto preso = FindNameNoCase(news, nuovo)) {
                ScriviLogFunzione(p, "rinomina di " + *trovato + " non eseguita: " + *preso + " esiste gia'",
                                  "BLKScompattaNotizie");
                continue;
            }
            Istruzione(p, "BLKScompattaNotizie", kStadioSalta, [&] {
                if (std::rename(JoinPath(news, *trovato).c_str(), JoinPath(news, nuovo).c_str()) != 0)
                    SollevaErrore(kErrAccessoPercorso, {}, JoinPath(news, *trovato));
            });
        }
    });
}

bool CancellaNews(Programma& p) {
    return EseguiProcedura(p, "CancellaNews", false, [&](bool& r) {
        const std::string news = CartellaNews(p.percorsi);
        // An empty folder is what the call wants: nothing to delete is no error.
        for (const auto& e : ListFolder(news, "*.*")) {
            if (e.kind != EntryKind::File && e.kind != EntryKind::Link) continue;
            Istruzione(p, "CancellaNews", kStadioSalta, [&] { Rimuovi(JoinPath(news, e.name)); });
        }
        r = true;
    });
}

}  // namespace morven
