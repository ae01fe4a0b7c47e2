// The dial-up entries the TCP line goes through (list, connected?, dial, hang up) and the dial-up port on
// pppd peers. Used to open the line and, at the program's end, to hang it up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/engine/ports.h"

namespace morven {

struct Programma;
class PppDialup;
struct DialupPaths;

// Dial-up entries. FillRasEntryList adds every entry's name to `combo`; false (nothing added) when the
// system has no dial-up service, so the settings window leaves the choice empty.
bool FillRasEntryList(Programma& p, std::vector<std::string>& combo);
bool IsRasEntryConnected(Programma& p, const std::string& name);
// Dials the entry and waits at most `timeout` seconds for the dialler, then 5 seconds; true when it is
// connected afterwards (or the name is empty). A dialler still trying at the limit is stopped.
bool DialRasEntry(Programma& p, const std::string& name, int timeout);
bool HangUpRasEntry(Programma& p, const std::string& name);

// The dial-up port on pppd peers (platform/dialup).
class PppDialUp final : public DialUp {
public:
    PppDialUp();
    explicit PppDialUp(const DialupPaths& paths);
    ~PppDialUp() override;
    std::vector<std::string> Entries() override;
    std::vector<std::string> Connections() override;
    bool StartDial(const std::string& entry) override;
    bool Dialling() override;
    bool HangUp(const std::string& entry) override;

private:
    std::unique_ptr<PppDialup> impl_;
};

}  // namespace morven
