/*
 * Wraps the dial-up service: listing its entries, checking whether an entry's link is up, dialling
 * it within a time limit and hanging it up. The connection checks, dial and hang-up run through
 * EseguiProcedura under their own procedure names, while listing catches failures itself.
 * PppDialUp forwards each request to PppDialup and turns a missing entry list into an exception,
 * which FillRasEntryList catches.
 */
#include "client/engine/dialup_entries.h"

#include <stdexcept>

#include "client/engine/errors.h"
#include "client/engine/function_log.h"
#include "client/engine/helpers.h"
#include "client/engine/programma.h"
#include "platform/dialup/dialup.h"

namespace morven {

bool FillRasEntryList(Programma& p, std::vector<std::string>& combo) {
    try {
        // Entries() is evaluated before the loop, so a failing service throws before any push and
        // leaves combo as it was.
        for (const auto& e : p.Ras().Entries()) combo.push_back(e);
        return true;
    } catch (...) {
        return false;  // no dial-up service: the choice stays empty, nothing is logged
    }
}

bool IsRasEntryConnected(Programma& p, const std::string& name) {
    return EseguiProcedura(p, "IsRasEntryConnected", false, [&] {
        for (const auto& c : p.Ras().Connections())
            if (c == name) return true;
        return false;
    });
}

bool DialRasEntry(Programma& p, const std::string& name, int timeout) {
    return EseguiProcedura(p, "DialRasEntry", false, [&] {
        // An empty name or an already connected entry counts as success without dialling, so a
        // call without an entry goes straight on.
        if (name.empty() || IsRasEntryConnected(p, name)) return true;
        auto& ras = p.Ras();
        if (!ras.StartDial(name)) {
            ScriviLogFunzione(p, "DialRasEntry :connessione " + name + " non avviata");
            return false;
        }
        const auto start = p.Orologio().MonotonicMs();
        bool dialling = true;
        // Dialling() is read again on every pass; with timeout 60 the wait stops 60000 ms after
        // the start even if the dialler is still trying.
        while ((dialling = ras.Dialling()) && p.Orologio().MonotonicMs() - start < std::int64_t{timeout} * 1000)
            AttendiEventi(p, start + std::int64_t{timeout} * 1000);
        // A dialler still trying at the limit is stopped, so no link comes up behind the session's back.
        if (dialling) ras.HangUp(name);
        // Success is judged by the connection list after dialling, not by the dialler stopping;
        // the five-second pause follows either outcome.
        const bool result = IsRasEntryConnected(p, name);
        WaitMilliseconds(p, 5000);
        return result;
    });
}

bool HangUpRasEntry(Programma& p, const std::string& name) {
    return EseguiProcedura(p, "HangUpRasEntry", false, [&] {
        if (name.empty()) return true;
        auto& ras = p.Ras();
        // False when no connection with that name exists or none of its hang-ups succeeded.
        bool any = false;
        for (const auto& c : ras.Connections())
            if (c == name && ras.HangUp(c)) any = true;
        return any;
    });
}

PppDialUp::PppDialUp() : impl_(std::make_unique<PppDialup>()) {}
PppDialUp::PppDialUp(const DialupPaths& paths) : impl_(std::make_unique<PppDialup>(paths)) {}
PppDialUp::~PppDialUp() = default;

std::vector<std::string> PppDialUp::Entries() {
    auto e = impl_->Entries();
    // An empty result means no dial-up service.
    if (!e) throw std::runtime_error("Servizio di connessione remota non disponibile");
    return *e;
}
std::vector<std::string> PppDialUp::Connections() { return impl_->Connections(); }
bool PppDialUp::StartDial(const std::string& entry) { return impl_->StartDial(entry); }
bool PppDialUp::Dialling() { return impl_->Dialling(); }
bool PppDialUp::HangUp(const std::string& entry) { return impl_->HangUp(entry); }

}  // namespace morven

