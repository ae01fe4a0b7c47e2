// The work file names built from a slot: its settings file and its PHT agreements folder.
#include "client/engine/work_files.h"

#include <gtest/gtest.h>

#include <utility>

namespace morven {
namespace {

// The settings file of a slot, as the menu, the settings window and the call driver name it.
TEST(WorkFileNames, SettingsFileOfASlot) {
    const std::pair<const char*, const char*> casi[] = {{"01", "MvnConn01.par"}, {"10", "MvnConn10.par"},
                                                        {"AB-C", "MvnConnAB-C.par"}};
    for (const auto& [slot, nome] : casi) EXPECT_EQ(NomeFileImpostazioni(slot), nome) << slot;
}

// The PHT agreements folder of a slot, as the news unpacking writes it and the PHT order window reads it:
// the settings file's name without its folder and ".par".
TEST(WorkFileNames, PhtProfileOfASettingsFile) {
    const std::pair<const char*, const char*> casi[] = {
        {"/app/MvnConn01.par", "MvnConn01"},
        {"MvnConn01.par", "MvnConn01"},
        {"/app/wlorq07.par", "wlorq07"},
        {"C:\\Morven\\MvnConnAB.par", "MvnConnAB"},
        {"/app/MvnConn01", "MvnConn01"},
        {"", ""},
    };
    for (const auto& [file, profilo] : casi) EXPECT_EQ(ProfiloImpostazioni(file), profilo) << file;
}

}  // namespace
}  // namespace morven
