// The news folder (news/ under the application folder): emptied at the start of a batch run, the received
// archive notizie.gz (a GZIP member holding a TAR) unpacked into it by the decompression control, and the
// files other parts of the program read moved out of it: the documents answer (IFCK03) to the application
// folder, the PHT agreements (IFCK06) to pht.dat in the slot's PHT folder. A batch run instead gives the
// price-list files the names the outside program expects.
#pragma once

#include <string>

#include "client/engine/error_type.h"

namespace morven {

struct Programma;
class DecompressionControl;

// Expands base.gz into the TAR `base`, then extracts the members matching `pattern` into `destination`
// without their folder names (members in folders included), read-only files overwritten, the control
// silent; deletes base.gz once its TAR is out. Fails when it could not (logged as "EspandiFileTarGz
// :Impossibile Espandere ..." or "...Impossibile Estrarre ..." with the reason and the base path, which is
// also the result's reason); base.gz then stays as it was received.
//
// Bounded: the TAR, and the files extracted from it together, hold at most p.percorsi.nLimiteNotizieEspanse
// bytes. The size the GZIP announces is looked at before anything is written (together with the free space
// of the folder); while the control writes, its own bound (MaxOutputSize) holds it, so no process-wide
// limit or signal disposition is touched. Beyond the bound, or with a TAR that cannot be read, the
// unpacking fails with nothing of it left: no TAR, no member. A GZIP that stores another name for its TAR
// is taken all the same. Which members stay out (names that climb out of the folder, links that point out
// of it, devices and the like) is the library's rule; each member it kept out, and each file that a later
// member of the same name replaced, gets a session-log line, read from the control's event log.
Risultato EspandiFileTarGz(Programma& p, DecompressionControl& control, const std::string& base,
                           const std::string& destination, const std::string& pattern);

// Unpacks news/notizie.gz and moves the first IFCK03 and IFCK06 files out of the folder; the moves run
// whether or not the unpacking worked. Fails when the archive was not unpacked (the unpacking's reason) or a
// move failed (the reason it logged as "ScompattaNotizie :...").
Risultato ScompattaNotizie(Programma& p);
// The batch-run variant: unpacks, then renames the price-list and conditions files (a rename that cannot
// be made is logged and skipped). Fails, with the reason, when the archive was not unpacked.
Risultato BLKScompattaNotizie(Programma& p);
// Deletes every file of the news folder (sub-folders stay). true, also when there was nothing to delete.
bool CancellaNews(Programma& p);

}  // namespace morven
