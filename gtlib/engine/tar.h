// TAR archives as the library writes and reads them: the 512-byte member header with its octal fields and
// checksum, the writer (one entry at a time, then the end block), cutting an archive at its end block for
// appending, removing members in place, reading headers (with the member index), and extracting one member.
//
// The engines own their state; what this code needs of it comes in the small structs below, which the engine
// fills: callbacks for status, the rename procedure, the overwrite prompt and the event log, and the flags of
// the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gtlib/engine/inflate_output.h"
#include "gtlib/engine/overwrite.h"

namespace gtlib {

class FileWriters;

constexpr std::size_t kTarBlockSize = 512;
constexpr std::size_t kTarMaxStoredName = 252;

// Results of TarReadHeader.
enum : int {
    kTarFound = 0,
    kTarEnd = 1,
    kTarBadHeader = 3,  // checksum mismatch, unreadable size, partial header, member data past the end
    kTarNoMemory = 4,
    kTarCancelled = 5,
    kTarReadError = 9,
};

// ---- Header fields -------------------------------------------------------------------------------------

// Writes value in octal into a field of `width` bytes: digits right-aligned, blanks on their left, then a blank
// and (when zero_byte) a zero byte. False when the value does not fit.
bool TarFormatOctal(std::uint8_t* field, std::size_t width, std::uint64_t value, bool zero_byte);

// Reads a number field as GNU tar, bsdtar and Python's tarfile do: octal digits after leading blanks, ended
// by a zero byte, a blank or the field's end (what follows that end is not looked at; a field that starts
// with a zero byte is empty, 0); or the base-256 form (high bit of the first byte set) of large values.
// False for a negative base-256 value, one past 63 bits, or a character that ends no number.
bool TarParseNumber(const std::uint8_t* field, std::size_t width, std::uint64_t* value);

// Sum of the header bytes with the checksum field counted as blanks. The writer's headers have zero bytes
// 500-511, so the sum over the whole block equals the sum over the first 500 bytes.
std::uint32_t TarChecksum(const std::uint8_t* header);

// True when the header's checksum field holds the checksum of the block.
bool TarChecksumOk(const std::uint8_t* header);

// True for the end-of-archive block: name and prefix both start with a zero byte.
bool TarIsEndBlock(const std::uint8_t* header);

// Permission bits of an item: the source file's own (0666 for a memory item), less every write bit when
// the item is read-only (ATTR_READONLY, which the rename procedure may set).
unsigned TarModeFor(unsigned file_mode, std::uint32_t attributes, bool memory_item);

// Splits a stored name for the name (100) and prefix (155) fields. GTE_NAME when it cannot be stored.
// What a pack says of such a name, before the name itself.
inline constexpr const char* kTarNameTooLong =
    "name too long for a TAR header (at most 154 characters of folders, then 99)";
int TarSplitName(const std::string& stored_name, std::string* prefix, std::string* name);

// Builds the 512-byte header of a regular file. GTE_NAME or GTE_MEM on failure.
int TarBuildHeader(std::uint8_t* header, const std::string& stored_name, std::uint64_t size, std::int64_t mtime,
                   unsigned mode);

// The member's full name: prefix (of a POSIX header only), "\" when the prefix is not empty and does not end
// in one, then the name, with "/" turned into "\".
std::string TarMemberName(const std::uint8_t* header);

// ---- Writer --------------------------------------------------------------------------------------------

struct TarWriteItem {
    std::string sourcePath;             // file to read; empty for a memory item
    const std::uint8_t* memData = nullptr;
    std::size_t memSize = 0;
    bool memoryItem = false;
    std::string storedName;             // name in the archive ("\" or "/" separators)
    std::int64_t mtime = 0;
    std::uint32_t attributes = 0;
};

struct TarWriter {
    int fd = -1;  // the archive being written, positioned at its end
    bool lfToCrlf = false;
    bool* cancel = nullptr;
    // Major status for the item; true cancels (GTE_ABORT).
    std::function<bool(const TarWriteItem& item)> majorStatus;
    // Minor status in percent; true cancels.
    std::function<bool(int percent)> minorStatus;
    // Rename procedure: may change the stored name, the time and the attribute bits 0x27.
    std::function<void(std::string& stored_name, std::int64_t& mtime, std::uint32_t& attributes)> rename;
    // Applied to each data block before it is written (entry encryption), when set.
    std::function<void(std::uint8_t* data, std::size_t len)> encrypt;
    // Called when the source shrank while it was copied: the member is filled up to the size in its header,
    // so the archive stays well formed, and TarWriteFileData itself still succeeds.
    std::function<void(const TarWriteItem& item, int code)> warning;
    // GTE_READ once a source shrank; TarBuildArchive ends the build with it, so no archive is made or
    // changed with a member whose data are not the file's.
    int sourceError = 0;

    // Set by TarWriteEntry for TarWriteFileData.
    int sourceFd = -1;
    std::uint64_t headerSize = 0;
    const TarWriteItem* item = nullptr;
};

int TarWriteEntry(TarWriter& w, const TarWriteItem& item);
int TarWriteFileData(TarWriter& w);
int TarWriteEnd(TarWriter& w);  // the two zero blocks that end an archive

// Builds an archive (GT_TAR, GT_TAR_MEMTOFILE) in the temporary file `temp_path` supplied by the engine.
// Without grow_existing, an existing archive is first copied into the temporary file and cut at its end
// block, the items follow, and the engine then puts the temporary file in place of the archive. With it,
// the temporary file gets only the new items and is then appended to the archive (created when missing)
// after cutting that at its end block, and deleted. Either way the old members stay and the new ones follow.
// `w` carries the hooks and flags (its fd is set here). on_error(code, temp_path) is told of a failing item.
int TarBuildArchive(const std::string& archive_path, const std::string& temp_path,
                    const std::vector<TarWriteItem>& items, bool grow_existing, TarWriter& w,
                    const std::function<void(int code, const std::string& temp_path)>& on_error = {});

// Removes members (GT_TAR_DELETE) as TarDeleteMembers does: without grow_existing on a copy in `temp_path`
// (which the engine then puts in place of the archive), with it in the archive itself.
int TarDeleteFromArchive(const std::string& archive_path, const std::string& temp_path,
                         const std::function<bool(const std::string& name)>* matches, long index,
                         bool grow_existing, const std::function<void(const std::string& name)>& log_deleted);

// ---- Reader --------------------------------------------------------------------------------------------

// Member index: the header offsets of the counted members of one archive.
struct TarMemberIndex {
    bool valid = false;
    std::string archiveName;
    std::int64_t mtimeNs = 0;
    std::uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    int mode = 0;
    bool ignoreLongNames = false;
    std::vector<std::uint64_t> offsets;
    std::uint64_t firstPax = UINT64_MAX;  // as TarReader::firstPax, for walks that start at a member
};

enum TarSelection : int { kTarCountAll = 0, kTarCountNamed = 1, kTarCountMatching = 2 };

// The pax extended-header records the reader uses; the others (access times, owners, extended
// attributes) are ignored.
struct TarPaxValues {
    std::optional<std::string> path, linkpath;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> mtime;
    // A file with holes as GNU tar and bsdtar describe it: the real name and size, and the map of its data
    // (offset and size pairs, in the records of the oldest form or as one list) or, from version 1 on, a
    // map at the start of the member's data.
    std::optional<std::string> sparseName;
    std::optional<std::uint64_t> sparseSize;
    std::vector<std::uint64_t> sparseNumbers;
    bool sparseMapInData = false;
};

// The archive read through one large window, for a walk through all of it in order (the extraction of a
// run): headers and the first bytes of each member's data come out of reads of kTarReadAheadSize bytes
// instead of one or two reads per member, and the walk keeps its place here instead of in the file
// position.
constexpr std::size_t kTarReadAheadSize = 256 * 1024;
struct TarReadAhead {
    std::uint64_t fileSize = 0;  // the archive's size, taken once
    std::uint64_t position = 0;  // where the walk goes on
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;  // archive offset of window[0]
    std::size_t windowFill = 0;

    // Up to n bytes of the archive at `at` (n at most kTarReadAheadSize): a pointer into the window, which is
    // read again from `at` when it does not hold them; the count is short only at the end of the file, and -1
    // on a read error.
    ssize_t Get(int fd, std::uint64_t at, std::size_t n, const std::uint8_t** out);
};

struct TarReader {
    int fd = -1;
    TarReadAhead* readAhead = nullptr;     // none: headers are read one by one at the file position
    std::string archiveName;
    TarMemberIndex* index = nullptr;       // the engine state's index, or none
    bool ignoreLongNames = false;          // UGTSO_IGNORELONGNAMES
    std::function<bool(const std::string& name)> isLongName;  // long-name test of the file lists
    std::function<bool(const std::string& name)> matches;     // filespec selection (mode 2)
    std::function<bool()> cancelPoll;                         // true cancels
    // Global pax records ("g") met so far; they hold for every later member of a walk from the start.
    TarPaxValues global;
    // Where the first pax header ("x" or "g") of the archive lies (none: the largest value). A hard link
    // after it is read by the pax rule (its size counts), one before it by the older rule (size ignored).
    std::uint64_t firstPax = UINT64_MAX;
};

struct TarHeaderRead {
    std::uint8_t header[kTarBlockSize] = {};
    std::string name;                // "\" separators
    std::string linkName;            // as stored ("/" separators as most writers use)
    std::int64_t mtime = 0;          // Unix seconds
    std::uint64_t headerOffset = 0;  // the member's own header
    std::uint64_t memberStart = 0;   // its first header (a long-name or pax header may come first)
    std::uint64_t dataSize = 0;      // the file's size (with its holes, for a file that has them)
    std::uint64_t dataOffset = 0;    // where the stored data begin (after any map of the holes)
    std::uint64_t storedSize = 0;    // the stored data bytes (without the holes)
    std::uint64_t nextOffset = 0;    // where the next member begins
    bool sparse = false;             // a file with holes: `segments` says where its stored data belong
    std::vector<DataSegment> segments;
};

// Reads headers until the member number `count` (0-based, counting members selected by `selection`) and
// gives it back. Members of the kinds that only describe other members are not counted: GNU long names
// ("L" the next member's name, "K" its link name) and pax extended headers ("x" for the next member, "g" for
// every member after it), of which the records path, linkpath, size and mtime are used, as GNU tar, bsdtar
// and Python's tarfile write them (other records, such as access times, ACLs and extended attributes, are
// passed over; Solaris tar's "X" is read as "x"); nor is a GNU volume label ("V") or a Solaris ACL header
// ("A", which belongs to the member after it). A hard link's size counts only after a pax header (the
// older rule ignores it: no data follow such a link). Files with holes are read in every form GNU tar and bsdtar write: the old
// GNU member type "S" with its map in the header and the blocks after it, and the pax forms 0.0, 0.1 and 1.0
// (the real name and size from their records, the map from the records or from the start of the data).
// kTarFound, kTarEnd, kTarBadHeader, kTarCancelled, kTarReadError.
int TarReadHeader(TarReader& r, int selection, long count, TarHeaderRead* out, bool from_start,
                  bool restore_position);

// Rebuilds the index for the reader's archive in the given mode. on_member (optional) sees each counted
// member; true stops with kTarCancelled. Returns kTarFound with *count set, or the failing reader result (the
// index is then discarded).
int TarBuildIndex(TarReader& r, int selection, long* count,
                  const std::function<bool(long index, const TarHeaderRead& member)>& on_member = {});

// True when the index belongs to this archive as it is now (name, size, time and identity unchanged).
bool TarIndexCurrent(const TarMemberIndex& index, const std::string& archive_name, int fd);

// Cuts the archive at its end block (the file position is left there). Never grows the file.
int TarTruncateForAppend(int fd);

// Removes the bytes [member_start, member_end) of a member (its headers, data and padding): moves the rest up
// in pieces and cuts the file; the position is left at member_start.
int TarRemoveMember(int fd, std::uint64_t member_start, std::uint64_t member_end);

// Removes members: with names, every member the predicate accepts (log gets each removed name); without,
// the member at index (0-based over all members). GTE_INDEX when there is no such member.
int TarDeleteMembers(int fd, const std::function<bool(const std::string& name)>* matches, long index,
                     const std::function<void(const std::string& name)>& log_deleted);

// ---- Extraction ----------------------------------------------------------------------------------------

enum class TarEvent { kTested, kMemory, kMemoryToMemory, kOverwritten, kExtracted, kSkipped };

// Why a member was skipped, as the event log says it after "[Skipped]".
namespace skip_reason {
inline constexpr const char* kExists = "exists and was kept";
inline constexpr const char* kOntoArchive = "would overwrite the archive itself";
inline constexpr const char* kOutsideName = "its name leads out of the destination";
inline constexpr const char* kOutsideLink = "link leads out of the destination";
inline constexpr const char* kLinkNoData = "a link has no data to read";
inline constexpr const char* kHardLinkTarget = "hard link to a member not extracted";
inline constexpr const char* kKind = "neither file, folder nor link";
}  // namespace skip_reason


// A folder member's place below the destination, its permission bits and its time, restored after the
// members that go into it are written.
struct TarFolderStamp {
    std::string path;  // below the destination, "/" separators
    unsigned mode = 0;
    std::int64_t mtime = 0;
};

struct TarRunFolders {
    std::unordered_map<std::string, bool> folders;  // "" is the destination itself
    std::unordered_set<std::string> placed;
    bool exact = true;  // false once the run wrote somewhere else than a member's own path (a host's rename)
    void clear() {
        folders.clear();
        placed.clear();
        exact = true;
    }
};

struct TarDataSpan {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;          // stored bytes
    std::uint64_t fileSize = 0;      // the file's size with its holes
    bool sparse = false;
    std::vector<DataSegment> segments;
};

struct UntarContext {
    int archiveFd = -1;
    std::string archivePath;
    std::string destination;  // folder
    bool noDirectoryNames = false;
    bool overwrite = false;   // bOverWriteFlag; "Yes to All" sets it for the rest of the run
    bool allQuiet = false;
    OutputKind output = OutputKind::kFile;  // kFile, kTest, kMemory or kStream
    bool lfToCrlf = false;
    bool leavePartial = false;
    bool overwriteReadOnly = false;
    std::uint64_t* outputLeft = nullptr;  // as InflateJob::outputLeft
    std::uint8_t* memBlock = nullptr;
    std::uint32_t memBlockSize = 0;
    std::uint32_t startingOffset = 0;
    MemTransferFn memTransfer;
    std::function<bool(std::uint64_t written_total)> progress;
    bool cancel = false;

    // Rename procedure: output path, time and mode may be changed.
    std::function<void(std::string& path, const std::string& stored_name, std::int64_t& mtime, unsigned& mode)>
        rename;
    // Overwrite prompt for an existing file; returns one of the answers of overwrite.h.
    std::function<int(const std::string& path, bool read_only)> askOverwrite;
    // Rename dialog: a new path, or empty when cancelled.
    std::function<std::string(const std::string& path)> renameDialog;
    // The member would overwrite the archive itself.
    std::function<void(const std::string& path)> selfOverwrite;
    // `why` is one of skip_reason's texts for kSkipped, else null.
    std::function<void(TarEvent event, const std::string& path, const char* why)> log;

    std::uint32_t memProduced = 0;  // after a memory extraction

    // Members extracted in this run, by their path below the destination ("/" separators, folder names
    // kept), with where their data lie in the archive: the sources of later hard links. UntarItem adds each
    // member it extracts. None: hard links are skipped.
    std::map<std::string, TarDataSpan>* extracted = nullptr;

    // The walk's window on the archive (TarReader::readAhead): a member's first data come from it and the file
    // position is left to the walk. None: UntarItem leaves the file position after the member.
    TarReadAhead* readAhead = nullptr;
    // What the run knows of the destination, so that a member costs no more looks at it than needed (none:
    // every member's folders and path are looked at): the folders below it that the run made (true: empty
    // when made, so only what the run put there stands in them) or found to be real folders (false), and
    // the paths where the run put a file or a link, or tried to.
    TarRunFolders* runFolders = nullptr;
    TempNames* tempNames = nullptr;  // the run's passing names (InflateJob::tempNames)
    // Folder members written to files, for TarRestoreFolders once the run's members are written. None: their
    // modes and times are not restored.
    std::vector<TarFolderStamp>* folders = nullptr;
    // The run's writer threads: a small file member going where nothing stands, whole in the window, is
    // handed to them, and its line logged once it is in place. Every other member waits for them first, and
    // so does a member that fails. None: every member is written here.
    FileWriters* writers = nullptr;
};

// The path below the destination for a member name: "/" and "\" both separate, leading separators and a
// drive letter are dropped, "." parts are dropped. False (skip) for a name with a ".." part; an empty result
// names the destination itself.
bool TarSafeRelativePath(const std::string& member_name, bool no_directory_names, std::string* relative);

// Extracts (or tests) the member whose header was read at header_offset, under `name` (the selected name).
// A hard link to a member extracted earlier in the run (listed in ctx.extracted) gets a copy of that
// member's data; a symbolic link is made as a link when its target stays inside the destination (only
// leading ".." parts, no deeper than the link's own folder); any other link is skipped (UGTE_SKIP and a
// "Skipped" log line).
int UntarItem(UntarContext& ctx, const TarHeaderRead& member, const std::string& name);

// Gives the folders the run's folder members made or met their stored permission bits (less the umask, as a
// new file gets them) and times, deepest first, as tar does once their members are written. Each folder is
// reached from the destination one real folder at a time: a folder that is a link now, or lies below one,
// is left alone.
void TarRestoreFolders(const std::string& destination, std::vector<TarFolderStamp>& folders);

}  // namespace gtlib
