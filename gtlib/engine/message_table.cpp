/*
 * Holds every message as an id and text pair in one static array that ends with the pair {0, ""},
 * and looks texts up by a linear scan that stops at that end pair. MessageWithPath builds on the
 * lookup to put an item path into a text's "%s". ResultMessage and ResultText map an engine's
 * result code to its text by adding a base id, 0x100 for compression and 0x320 for decompression,
 * after checking the code against the engine's last result code. Returned pointers point into the
 * static array, so they stay valid while the library is loaded.
 */
#include "gtlib/engine/message_table.h"

#include "gtlib/engine/records.h"

namespace gtlib {

namespace {

// Every user-visible text, log label and error text of both engines. Ids are unique; the list ends with
// the pair {0, ""}. Texts stand as the library has always shown and logged them.
const MessageEntry kMessages[] = {
    {100, "aborting"},
    {101, "was processing arguments"},
    {102, "Selbrik-GT Alert"},
    {103, "Selbrik-GT Warning"},
    {104, "Selbrik-GT Request"},
    {105, "Selbrik-GT Error"},
    {106, "\\SBGT32.LOG"},
    {150, "could not open for reading, will just copy entry over: "},
    {151, "could not open for reading: "},
    {152, "new file left as: "},
    {153, "was creating pattern list"},
    {155, "encryption not supported"},
    {156, "was getting encryption password"},
    {157, "invalid date"},
    {158, "cannot repeat names in TAR file"},
    {159, "was processing list of files"},
    {160, "invalid option(s)"},
    {161, "allocating temp filename"},
    {162, "was adding files to new file"},
    {163, "was replacing the original file"},
    {164, "was about to Compress or TAR"},
    {165, "Selbrik-GT Response:"},
    {190, "--- Selbrik-GT Diagnostic Log - %s ---\r\n"},
    {191, "ulgtStructSize:  %ld \r\n"},
    {192, "lFunction:  %d \r\n"},
    {193, "lpszGTFile: %#08lx \r\n"},
    {194, "lpszItemList: %#08lx \r\n"},
    {195, "lpszDestination: %#08lx \r\n"},
    {196, "lpszTempPath: %#08lx \r\n"},
    {197, "bAllQuiet: %d \r\n"},
    {198, "bRecurseFlag: %d \r\n"},
    {199, "lCompFactor: %d \r\n"},
    {201, "bLFtoCRLF: %d \r\n"},
    {202, "bGrowExistingFlag: %d \r\n"},
    {203, "bAddComment: %d \r\n"},
    {204, "lpszComment: %#08lx \r\n"},
    {205, "bInclDate: %d \r\n"},
    {206, "bExclDate: %d \r\n"},
    {207, "lpszDate1: %#08lx \r\n"},
    {208, "lpszDate2: %#08lx \r\n"},
    {209, "lpszIncludeList: %#08lx \r\n"},
    {210, "lpszExludeList: %#08lx \r\n"},
    {211, "bDosify: %d \r\n"},
    {212, "bIncludeSysHidden: %d \r\n"},
    {214, "bEncryptFlag: %d \r\n"},
    {215, "lpszEncryptCode: %#08lx \r\n"},
    {216, "dwGTSubOptions: %#08lx \r\n"},
    {217, "lpMemBlock: %#08lx \r\n"},
    {218, "lMemBlockSize: %ld \r\n"},
    {219, "lpMajorStatus: %#08lx \r\n"},
    {220, "lpMajorUserData: %#08lx \r\n"},
    {221, "lpMinorStatus: %#08lx \r\n"},
    {222, "lpMinorUserData: %#08lx \r\n"},
    {223, "lpMessageDisplay: %#08lx \r\n"},
    {224, "lpMessageDisplayData: %#08lx \r\n"},
    {225, "lpRenameProc: %#08lx \r\n"},
    {226, "lpRenameUserData: %#08lx \r\n"},
    {227, "lpCallbackStruct: %#08lx \r\n"},
    {228, "bResv1: %d \r\n"},
    {229, "bResv2: %d \r\n"},
    {230, "bResv3: %d \r\n"},
    {231, "lResv1: %#08lx \r\n"},
    {232, "lResv2: %#08lx \r\n"},
    {233, "lResv3: %#08lx \r\n"},
    {234, "lResv4: %#08lx \r\n"},
    {235, "lResv5: %#08lx \r\n"},
    {236, "lResv6: %#08lx \r\n"},
    {237, "lResv7: %#08lx \r\n"},
    {238, "lResv8: %#08lx \r\n"},
    {256, "-"},
    {257, "Unexpected end of file"},
    {258, "Busy, can't re-enter now"},
    {259, "Problem with structure of GZIP/TAR file"},
    {260, "Out of memory"},
    {261, "Operation aborted"},
    {262, "ItemList does not match any file names"},
    {263, "File open error"},
    {264, "File create error"},
    {265, "File read error"},
    {266, "File write error"},
    {267, "Parameters missing or bad"},
    {268, "Index out of bounds"},
    {269, "Temp file error"},
    {270, "Missing file name"},
    {271, "Operation did not complete"},
    {332, "ct_init: out of memory"},
    {333, "block vanished"},
    {334, "can not translate EOL in binary files"},
    {380, "window allocation"},
    {390, "hash table allocation"},
    {391, "Item %d of %d"},
    {392, "unexpected error"},
    {395, "Memory to File"},
    {402, "invalid length"},
    {403, "output buffer too small for in-memory compression"},
    {600, "Selbrik-GT File open error!"},
    {601, "Selbrik-GT File read error!"},
    {602, "Selbrik-GT File write error!"},
    {700, "Processing Item List... Please wait."},
    {701, "\\SBGTLOG.TXT"},
    {702, "--- Selbrik-GT Event Log - %s ---"},
    {703, "%s [Added]"},
    {704, "%s [Deleted]"},
    {705, "%s [Memory]"},
    {706, "Version: 5.00.02 - %s  %s"},
    {707, "[Memory to Memory]"},
    {800, "-"},
    {801, "Unexpected end of file"},
    {802, "Busy, can't re-enter now"},
    {803, "Problem with structure of GZIP/TAR file"},
    {804, "Out of memory"},
    {805, "Operation Aborted"},
    {806, "Filepec does not match any file names"},
    {807, "File open error"},
    {808, "File create error"},
    {809, "File read error"},
    {810, "File write error"},
    {811, "Parameters missing or bad"},
    {812, "Index out of bounds"},
    {813, "Bad CRC"},
    {814, "Bad or missing decryption key"},
    {815, "File was skipped"},
    {816, "Compression method unknown"},
    {817, "Disk full"},
    {851, "%s exists, do you want to overwrite it?"},
    {852, "%s is encrypted, and you have not provided the correct code. Go to next item (if any)?"},
    {853, "Item %d of %d"},
    {854, "Extracting: %s"},
    {855, "Testing: %s"},
    {856, "lReturnCount: %d"},
    {857, "lpszReturnString:"},
    {861, "gzipInfo: %#08lx \r\n"},
    {862, "lpszFilespec: %#08lx \r\n"},
    {863, "lIndex: %d \r\n"},
    {865, "bFreshenFlag: %d \r\n"},
    {866, "bUpdateFlag: %d \r\n"},
    {867, "bOverWriteFlag: %d \r\n"},
    {869, "TestFlag: %d \r\n"},
    {870, "bNoDirectoryNames: %d \r\n"},
    {872, "lReturnCount: %d \r\n"},
    {873, "lpszReturnString: %#08lx \r\n"},
    {874, "bDecryptFlag: %d \r\n"},
    {875, "lpszDecryptCode: %#08lx \r\n"},
    {876, "No valid ZIP file indicated"},
    {877, "Filename or filespec not provided"},
    {878, "Filename or filespec empty"},
    {879, "Command structure not provided"},
    {880, "No more items found"},
    {881, "Need destination path when updating or freshening"},
    {882, "Destination path not complete"},
    {883, "Destination path must include drive letter"},
    {884, "GZIP/TAR filename not provided"},
    {886, "Specified index is out of range"},
    {887, "UGTCMDSTRUCT Size is incorrect."},
    {888, "Can't freshen and update at the same time"},
    {889, "Decryption key not provided, or too long"},
    {890, "Destination path not provided"},
    {891, "Unknown function requested"},
    {892, "Item list not provided"},
    {893, "Index is too high"},
    {894, "Problem extracting file(s)"},
    {895, "You are trying to GUNZIP/UNTAR from this file on top of itself, which is not permitted. \nSkipping this item..."},
    {896, "dwUGTSubOptions: %#04x \r\n"},
    {897, "%s exists and is Read Only, do you want to overwrite it?"},
    {898, "Double Quotes mismatched."},
    {899, "Index references Long File Name."},
    {900, "Inconsistent FILETOMEM parameters."},
    {901, "lStartingOffset: %ld \r\n"},
    {902, "Selbrik-GT Rename Request"},
    {903, "%s [Extracted]"},
    {904, "%s [Tested]"},
    {905, "%s [Overwritten]"},
    {906, "%s [Skipped]"},
    {907, "Selbrik-GT Response:"},
    {908, "Error allocating memory from heap"},
    {909, "No items match Filespec"},
    {910, "ulugtStructSize:  %ld \r\n"},
    {911, "tarInfo: %#08lx \r\n"},
    {912, "GZIPINFO missing or invalid."},
    {913, "TARINFO missing or invalid."},
    {0, ""},
};

// Ties the array to kMessageCount in message_table.h. Adding or removing an entry without changing
// the count, or dropping the end pair, stops the build, so a caller walking MessageTable() by the
// count sees exactly the real entries.
static_assert(sizeof kMessages / sizeof kMessages[0] == kMessageCount + 1);

}  // namespace

// Returns the first entry; a caller may walk it either by kMessageCount or up to the entry whose
// id is 0.
const MessageEntry* MessageTable() { return kMessages; }

// Searches in table order, so the first entry with a matching id wins. An id of 0 is never found,
// because the loop ends at the end pair before comparing it; like any absent id, it gets null.
const char* FindMessage(uint32_t id) {
    for (const MessageEntry* e = kMessages; e->id != 0; ++e)
        if (e->id == id) return e->text;
    // Null rather than an empty text lets callers tell an unknown id from a known one.
    // GtGetMessageText relies on this to offer only found texts to the host.
    return nullptr;
}

std::string MessageWithPath(uint32_t id, const std::string& path) {
    const char* text = FindMessage(id);
    std::string line = text ? text : "";
    if (const std::size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, path);
    return line;
}

// The upper bound is the engine's last result code (GTE_INCOMPLETE or UGTE_DISKFULL), so only 0 up
// to that code is accepted; a negative code is refused as well.
const char* ResultMessage(EngineKind engine, int32_t code) {
    // Only result codes have result texts (a stray code must not pick up a neighbouring message).
    if (code < 0 || code > (engine == EngineKind::Compress ? int32_t{GTE_INCOMPLETE} : int32_t{UGTE_DISKFULL}))
        return nullptr;
    // The bases are 0x100 = 256 and 0x320 = 800, where each engine's result texts begin with "-"
    // for code 0. A compression code of 6 within the range gives 256 + 6 = 262, "ItemList does not
    // match any file names". Without the range check, a compression code of 76 would reach 332,
    // "ct_init: out of memory".
    return FindMessage((engine == EngineKind::Compress ? 0x100u : 0x320u) + static_cast<uint32_t>(code));
}

// Does the same lookup as ResultMessage but returns an owned string, and gives an empty string for
// a code without a text. This lets UgtErrorText append the result directly.
std::string ResultText(EngineKind engine, int32_t code) {
    const char* text = ResultMessage(engine, code);
    return text ? text : "";
}

}  // namespace gtlib
