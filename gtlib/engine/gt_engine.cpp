/*
 * Runs one command record against a compression state. GtRunBlock, GtMain and GtRunState refuse a
 * busy state, run Main, and afterwards clear items, patterns, event log file and source
 * descriptor. Main resets the run's fields and checks the record's size and its mix of action,
 * output file, destination, temp folder and memory source. It then hands memory-to-memory work to
 * MemToMem and the rest to GtRun. GtRun copies options into the state, builds and filters the item
 * list (not for TAR removal) and calls GzipItems or TarRun. Each of these writes a temporary file
 * that replaces the output, except when TarRun grows an existing archive.
 */
#include "gtlib/engine/gt_engine.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "gtlib/engine/filelist.h"
#include "gtlib/engine/gt_state.h"
#include "gtlib/engine/gt_tar_run.h"
#include "gtlib/engine/gzip_writer.h"
#include "gtlib/engine/logs.h"
#include "gtlib/engine/messages.h"
#include "gtlib/engine/paths.h"
#include "gtlib/engine/tempfile.h"
#include "gtlib/engine/ugt_engine.h"

namespace gtlib {

// The compression state of a control and the record of the run in progress.
struct GtControlState {
    GtEngineState engine;
    // Set by Main and cleared by GtRunState, so it points at the caller's record only while a run
    // is in progress.
    const GTCMDSTRUCT* cmd = nullptr;
};

namespace {

// An id without a message gives an empty text.
std::string Msg(uint32_t id) {
    const char* t = FindMessage(id);
    return t ? t : "";
}

// Returns the folder part with its "/": "out/a.gz" gives "out/", and a bare "a.gz" gives "./". It
// serves as the default temp folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Null and empty both count as not given.
bool Given(const char* s) { return s != nullptr && s[0] != 0; }

// Any action not named here, GT_TAR_MEMTOFILE among them, gets the memory-to-file TAR status type.
int StatusTypeOf(int32_t action) {
    switch (action) {
        case GT_GZIP: return STYP_FILETOFILE_GZIP;
        case GT_TAR:
        case GT_TAR_DELETE: return STYP_FILETOFILE_TAR;
        case GT_GZIP_MEMTOMEM: return STYP_MEMTOMEM_GZIP;
        case GT_GZIP_MEMTOFILE:
        case GT_GZIP_MEMTOFILE_STREAM: return STYP_MEMTOFILE_GZIP;
        default: return STYP_MEMTOFILE_TAR;
    }
}

// Only items recorded as read-only are changed. The mask clears every write bit and keeps the
// rest, so 0644 becomes 0444 and 0755 becomes 0555.
void SetReadOnly(const std::string& path, uint32_t attributes) {
    if (!(attributes & ATTR_READONLY)) return;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), st.st_mode & 07555);
}

// Mode 1: one GZIP member per item.
int GzipItems(GtControlState& c) {
    GtEngineState& st = c.engine;
    const GTCMDSTRUCT& cmd = *c.cmd;
    // Status numbers count items from 1; itemNumber rises after each output is in place.
    st.itemCount = static_cast<int>(st.items.size());
    st.itemNumber = 1;
    for (const GtListItem& li : st.items) {
        std::string temp;
        int r = MakeTempFileName(st.tempPath, temp);
        if (r != GTE_OK) return st.ReportError(GTE_CREATE, st.tempPath);
        // Opened without O_CREAT, so the temp name must already exist as MakeTempFileName left it;
        // O_TRUNC empties it.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            ::unlink(temp.c_str());
            return st.ReportError(GTE_TEMP, temp);
        }
        GtItem item;
        item.sourcePath = li.sourcePath;
        item.storedName = li.storedName;
        // The time is narrowed to 32 bits for GtItem.
        item.time = static_cast<uint32_t>(li.time);
        item.attributes = li.attributes;
        item.memory = li.memory;
        r = GzipFile(item, fd, st);
        ::close(fd);
        // An error the state recorded during compression counts even when GzipFile itself returned
        // GTE_OK.
        if (r == GTE_OK && st.gtErrorCode != GTE_OK) r = st.gtErrorCode;
        if (r != GTE_OK) {
            if (r == GTE_OPEN)
                st.ReportError(r, Msg(kMsgCannotOpen) + NativePath(li.sourcePath));
            else
                st.ReportError(r,
                               Msg(kMsgAboutToCompress) + " " + NativePath(li.memory ? li.storedName : li.sourcePath));
            // The temp file is kept only for GTE_CREATE while growing an existing file. Every
            // other failure removes it before the state's error code is returned.
            if (r != GTE_CREATE || !st.growExisting) ::unlink(temp.c_str());
            return st.gtErrorCode;
        }
        std::string output;
        // With an output file, the name is that file through AppendGzExtension. Otherwise it is
        // destination plus the source's base name plus ".gz": source "docs/a.txt" with destination
        // "out/" gives "out/a.txt.gz". GtRun allows only one item when an output file is named.
        if (!st.gtFile.empty()) output = AppendGzExtension(st.gtFile);
        else if (!st.destination.empty()) output = st.destination + BaseName(NativePath(li.sourcePath)) + ".gz";
        if (output.empty()) {
            ::unlink(temp.c_str());
            return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
        }
        // The folders leading to the output are made before the temp file is moved there.
        if (CreateDirectoryPath(output) != GTE_OK) {
            ::unlink(temp.c_str());
            return st.ReportError(GTE_TEMP, output);
        }
        // When the replacement fails, the temp file is kept and its name is given in a warning, so
        // the compressed data stays on disk.
        r = ReplaceOriginalFile(st, output, temp);
        if (r != GTE_OK) {
            st.Warn(Msg(kMsgNewFileLeftAs), temp);
            return st.ReportError(r, Msg(kMsgReplacingOriginal));
        }
        SetReadOnly(output, item.attributes);
        ++st.itemNumber;
        (void)cmd;
    }
    return GTE_OK;
}

// Copies the list for the TAR code, with source paths in "/" form.
std::vector<GtTarItem> TarItems(const GtEngineState& st) {
    std::vector<GtTarItem> out;
    for (const GtListItem& li : st.items)
        out.push_back({NativePath(li.sourcePath), li.storedName, li.time, li.attributes, li.memory});
    return out;
}

// Mode 2: a TAR archive, new or grown; mode 3: members removed.
int TarRun(GtControlState& c, int mode) {
    GtEngineState& st = c.engine;
    const GTCMDSTRUCT& cmd = *c.cmd;
    const std::string archive = st.gtFile;
    struct stat ast;
    // Removing members needs an existing regular archive; building may make a new one.
    if (mode == 3 && !(::stat(archive.c_str(), &ast) == 0 && S_ISREG(ast.st_mode)))
        return st.ReportError(GTE_OPEN, Msg(kMsgCannotOpen) + archive);
    std::string temp;
    if (MakeTempFileName(st.tempPath, temp) != GTE_OK) return st.ReportError(GTE_CREATE, st.tempPath);

    int r = GTE_OK;
    if (mode == 2) {
        GtTarRun run;
        run.lfToCrlf = st.lfToCrlf;
        run.cancel = &st.cancel;
        run.memData = st.memBlock;
        run.memSize = st.memBlockSize;
        st.itemCount = static_cast<int>(st.items.size());
        st.itemNumber = 0;
        // Called once per item as the archive is built: itemNumber counts them, memory items get
        // their own text, and the result is whether MajorStatus answered nonzero.
        run.majorStatus = [&st](const GtTarItem& item) {
            ++st.itemNumber;
            const std::string text =
                item.memory ? Msg(kMsgMemoryToFile) : FormatNumbers(Msg(kMsgItemOf), st.itemNumber, st.itemCount);
            return st.MajorStatus(text) != 0;
        };
        // Shows the current item's percent under the last major text and returns the cancel flag
        // on each call.
        run.minorStatus = [&st](int percent) {
            st.MinorStatus(st.lastMajorText, static_cast<uint64_t>(percent), 100);
            return st.cancel;
        };
        if (st.renameProc != nullptr) {
            // Each item's stored name, time and attributes are offered to the rename procedure
            // before being stored, and whatever it leaves in the record is taken back; the time
            // travels as UgtDateText text.
            run.rename = [&st](std::string& stored, int64_t& mtime, uint32_t& attributes) {
                RENAMESTRUCT rq = NewRenameStruct();
                CopyToField(rq.szItemName, stored);
                CopyToField(rq.szDateTime, UgtDateText(mtime));
                rq.dwAttrib = attributes;
                rq.dwOptions = 1;
                st.renameProc(&rq, st.renameUserData);
                stored = std::string(FieldText(rq.szItemName));
                mtime = UgtDateTextToUnix(FieldText(rq.szDateTime));
                attributes = rq.dwAttrib;
            };
        }
        const std::vector<GtTarItem> items = TarItems(st);
        std::string failed;
        r = GtTarBuild(archive, temp, items, st.growExisting, run, failed);
        // A cancel noticed after a build that otherwise succeeded still counts as an abort, and
        // the temp file is removed.
        if (r == GTE_OK && st.cancel) r = GTE_ABORT;
        if (r != GTE_OK) {
            ::unlink(temp.c_str());
            if (r == GTE_NAME) return st.ReportError(r, failed);
            return st.ReportError(r, Msg(kMsgAboutToCompress) + " " + (failed.empty() ? temp : failed));
        }
        // Added items are logged only once the whole build has succeeded.
        for (const GtTarItem& item : items)
            st.LogEvent(MessageWithPath(kMsgAdded, item.memory ? item.storedName : item.sourcePath));
    } else {
        // Removal selects members by the item list's patterns or, when the list is empty, by
        // cmd.lIndex, which must then be 0 or more.
        const std::string list = cmd.lpszItemList ? cmd.lpszItemList : "";
        std::vector<std::string> patterns;
        if (!list.empty() && UgtSplitFilespec(list, patterns) != 0) {
            ::unlink(temp.c_str());
            return st.ReportError(GTE_PARMS, Msg(kMsgQuotesMismatched));
        }
        if (list.empty() && cmd.lIndex < 0) {
            ::unlink(temp.c_str());
            return st.ReportError(GTE_INDEX);
        }
        const bool ignoreLong = (st.subOptions & GTSO_IGNORELONGNAMES) != 0;
        const bool mangle = (st.subOptions & GTSO_MANGLELONGNAMES) != 0;
        // A long name never matches when long names are ignored, and is compared in its short form
        // when they are mangled.
        std::function<bool(const std::string&)> matches = [&](const std::string& name) {
            if (ignoreLong && UgtIsLongName(name)) return false;
            const std::string n = mangle && UgtIsLongName(name) ? UgtShortName(name) : name;
            return UgtSelectByPatterns(patterns, n, st.recurse);
        };
        r = GtTarDelete(archive, temp, list.empty() ? nullptr : &matches, cmd.lIndex, st.growExisting,
                        [&st](const std::string& name) { st.LogEvent(MessageWithPath(kMsgItemDeleted, name)); });
        // The temp file is removed on failure, and also with growExisting, where the archive is
        // not replaced from it.
        if (r != GTE_OK || st.growExisting) ::unlink(temp.c_str());
        if (r != GTE_OK) return st.ReportError(r, archive);
    }
    if (st.growExisting) return GTE_OK;
    r = ReplaceOriginalFile(st, archive, temp);
    if (r != GTE_OK) {
        st.Warn(Msg(kMsgNewFileLeftAs), temp);
        return st.ReportError(r, Msg(kMsgReplacingOriginal));
    }
    return GTE_OK;
}

int GtRun(GtControlState& c) {
    GtEngineState& st = c.engine;
    const GTCMDSTRUCT& cmd = *c.cmd;
    const int32_t action = cmd.lFunction;
    if (ParsePatternLists(st, cmd.lpszIncludeList ? cmd.lpszIncludeList : "",
                          cmd.lpszExludeList ? cmd.lpszExludeList : "") != GTE_OK)
        return st.ReportError(GTE_MEM, Msg(kMsgCreatingPatternList));
    // GT_TAR_DELETE is mode 3, GT_TAR and GT_TAR_MEMTOFILE are mode 2, and every other action is
    // mode 1 (GZIP).
    st.mode = action == GT_TAR_DELETE ? 3 : ((action == GT_TAR || action == GT_TAR_MEMTOFILE) ? 2 : 1);
    st.statusType = StatusTypeOf(action);
    // Out-of-range levels are clamped: 0 gives 1 and 12 gives 9.
    st.level = std::clamp<int>(cmd.lCompFactor, 1, 9);
    // The record's flag asks to drop folder names, so it is inverted here.
    st.keepDirectoryNames = cmd.bNoDirectoryNames == 0;
    st.recurse = cmd.bRecurseFlag != 0;
    st.lfToCrlf = cmd.bLFtoCRLF != 0;
    st.dosify = cmd.bDosify != 0;
    st.includeSysHidden = cmd.bIncludeSysHidden != 0;
    st.messagesShown = cmd.bAllQuiet == 0;
    st.growExisting = cmd.bGrowExistingFlag != 0;
    // A comment is added only with the flag set and a nonempty text.
    st.addComment = cmd.bAddComment != 0 && Given(cmd.lpszComment);
    st.comment = st.addComment ? cmd.lpszComment : "";
    // The code is taken only with the encryption flag; CheckEncryptionRequest judges the request
    // for this mode.
    const std::string code = cmd.bEncryptFlag && cmd.lpszEncryptCode ? cmd.lpszEncryptCode : "";
    if (CheckEncryptionRequest(st.mode, cmd.bEncryptFlag != 0, code) != GTE_OK)
        return st.ReportError(GTE_PARMS, Msg(kMsgGettingPassword));
    st.encryptCode = cmd.bEncryptFlag ? code : "";

    // Date1 is read as the start of its day and Date2 as the end of its day, so the same text in
    // both covers the whole day. Without both dates the window is off, whatever bInclDate and
    // bExclDate say.
    std::optional<int64_t> d1, d2;
    if (!ParseWindowDate(cmd.lpszDate1 ? cmd.lpszDate1 : "", false, d1) ||
        !ParseWindowDate(cmd.lpszDate2 ? cmd.lpszDate2 : "", true, d2))
        return st.ReportError(GTE_PARMS, Msg(kMsgInvalidDate));
    st.inclDate = cmd.bInclDate != 0;
    st.exclDate = cmd.bExclDate != 0;
    st.date1 = d1.value_or(0);
    st.date2 = d2.value_or(0);
    if (!d1 || !d2) st.inclDate = st.exclDate = false;

    if (st.mode != 3) {
        st.itemNumber = 0;
        st.itemCount = 0;
        if (st.MajorStatus(Msg(kMsgProcessingItemList)) != 0) return st.ReportError(GTE_ABORT);
        // With a memory source, the first part names the memory item and the rest are scanned as
        // files. Parts are handled in order, and the first failure ends the run.
        const std::vector<std::string> parts = SplitListText(cmd.lpszItemList ? cmd.lpszItemList : "");
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const int r = (i == 0 && st.memSource) ? AddMemoryItem(parts[i], st) : BuildFileList(parts[i], st);
            if (r != GTE_OK) return st.ReportError(r, parts[i]);
            if (st.CancelPoll()) return st.ReportError(GTE_ABORT);
        }
        try {
            // The date window and the empty check come after merging, so a list the window empties
            // ends in GTE_NONE.
            SortAndMergeItems(st.items);
        } catch (const std::bad_alloc&) {
            return st.ReportError(GTE_MEM, Msg(kMsgProcessingFileList));
        }
        if (st.inclDate || st.exclDate) ApplyDateWindow(st);
        if (st.CancelPoll()) return st.ReportError(GTE_ABORT);
        if (st.items.empty()) return st.ReportError(GTE_NONE);
        // Every item of a GZIP run with an output name would go into that one file.
        if (st.mode == 1 && !st.gtFile.empty() && st.items.size() > 1)
            return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
    }
    const int r = st.mode == 1 ? GzipItems(c) : TarRun(c, st.mode);
    // The encryption code and the items are cleared whether the work succeeded or not.
    st.encryptCode.clear();
    st.items.clear();
    // An error recorded in the state without being returned still decides the result.
    return r != GTE_OK ? r : st.gtErrorCode;
}

// Memory to memory: one member, input and output through the memory-transfer procedure.
int MemToMem(GtControlState& c) {
    GtEngineState& st = c.engine;
    const GTCMDSTRUCT& cmd = *c.cmd;
    st.mode = 1;
    st.statusType = STYP_MEMTOMEM_GZIP;
    st.level = std::clamp<int>(cmd.lCompFactor, 1, 9);
    st.messagesShown = cmd.bAllQuiet == 0;
    const std::string code = cmd.bEncryptFlag && cmd.lpszEncryptCode ? cmd.lpszEncryptCode : "";
    if (CheckEncryptionRequest(1, cmd.bEncryptFlag != 0, code) != GTE_OK)
        return st.ReportError(GTE_PARMS, Msg(kMsgGettingPassword));
    st.encryptCode = cmd.bEncryptFlag ? code : "";
    st.memStream = true;
    GtItem item;
    // The item list text, possibly empty, is both the source path and the stored name of the
    // single member.
    item.sourcePath = item.storedName = cmd.lpszItemList ? cmd.lpszItemList : "";
    const int r = GzipMemory(item, st);
    st.encryptCode.clear();
    if (r != GTE_OK) return st.ReportError(r);
    st.LogEvent(Msg(kMsgMemoryToMemory));
    return st.gtErrorCode;
}

int Main(GtControlState& c, GTCMDSTRUCT* cmd) {
    GtEngineState& st = c.engine;
    // Every per-run field is reset before the record is examined, so a refused record cannot see
    // blocks, procedures or items of an earlier run.
    st.gtErrorCode = GTE_OK;
    st.errorReported = false;
    st.cancel = false;
    st.memSource = st.memStream = st.memOutput = st.memInputEnded = false;
    st.memBlock = nullptr;
    st.memBlockSize = st.memReadPos = 0;
    st.memTransfer = nullptr;
    st.memTransferData = nullptr;
    st.totalRead = st.totalWritten = 0;
    st.items.clear();
    st.messageHost = {};
    c.cmd = cmd;
    st.diagnostic = cmd != nullptr && cmd->bDiagnostic != 0;
    if (cmd == nullptr) return st.ReportError(GTE_PARMS);
    if (st.diagnostic) DiagnosticDump(st.context, *cmd);
    if (cmd->ulgtStructSize != kGtCmdStructSize) {
        st.messagesShown = false;  // nothing of such a record can be trusted, its message procedure least
        return st.ReportError(GTE_PARMS);
    }
    st.messageHost = MessageHost{cmd->lpMessageDisplay, cmd->lpMessageDisplayData};
    st.subOptions = cmd->dwGTSubOptions;
    st.SetDefaults();
    // Set after SetDefaults, so the record's bAllQuiet is what holds for this run.
    st.messagesShown = cmd->bAllQuiet == 0;
    if (!NormalisePath(cmd->lpszGTFile, st.gtFile) || !NormalisePath(cmd->lpszDestination, st.destination, true) ||
        !NormalisePath(cmd->lpszTempPath, st.tempPath, true))
        return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
    st.majorStatus = cmd->lpMajorStatus;
    st.majorUserData = cmd->lpMajorUserData;
    st.minorStatus = cmd->lpMinorStatus;
    st.minorUserData = cmd->lpMinorUserData;
    st.renameProc = reinterpret_cast<GtRenameProc>(cmd->lpRenameProc);
    st.renameUserData = cmd->lpRenameUserData;
    st.itemNumber = 1;

    const int32_t action = cmd->lFunction;
    // Actions are accepted only inside the range GT_GZIP to GT_TAR_MEMTOFILE.
    if (action < GT_GZIP || action > GT_TAR_MEMTOFILE) return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
    const bool hasList = Given(cmd->lpszItemList);
    // GZIP without a destination writes one file named by lpszGTFile, so the item list must be a
    // single valid name (ValidFileName rejects "*" and "?"). With a destination it must not also
    // name an output file. Every other action except memory to memory needs an output file and no
    // destination. A missing temp folder defaults to the output's folder or to the destination.
    if (action == GT_GZIP && st.destination.empty()) {
        if (st.gtFile.empty() || !hasList || !ValidFileName(cmd->lpszItemList))
            return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
        if (st.tempPath.empty()) st.tempPath = FolderOf(st.gtFile);
    } else if (action == GT_GZIP) {
        if (!st.gtFile.empty()) return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
        if (st.tempPath.empty()) st.tempPath = st.destination;
    } else if (action != GT_GZIP_MEMTOMEM) {
        if (st.gtFile.empty() || !st.destination.empty())
            return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
        if (st.tempPath.empty()) st.tempPath = FolderOf(st.gtFile);
    }

    // A memory block becomes the source only with a size of 0 or more, a block, and an item list
    // to name it.
    if (cmd->lMemBlockSize >= 0 && cmd->lpMemBlock != nullptr && hasList) {
        st.memSource = true;
        st.memBlock = cmd->lpMemBlock;
        st.memBlockSize = static_cast<std::size_t>(cmd->lMemBlockSize);
    }
    // The callback record is used only when its size field matches; otherwise no transfer
    // procedure is set.
    if (cmd->lpCallbackStruct != nullptr && cmd->lpCallbackStruct->ulStructSize == kCallbackStructSize) {
        st.memTransfer = reinterpret_cast<GtMemTransferProc>(cmd->lpCallbackStruct->lpMemToMemProc);
        st.memTransferData = cmd->lpCallbackStruct->lpMemToMemUserData;
    }
    // Memory to memory takes neither a block nor an output file, and it needs the transfer
    // procedure.
    if (action == GT_GZIP_MEMTOMEM) {
        if (cmd->lpMemBlock != nullptr || !st.gtFile.empty() || st.memTransfer == nullptr)
            return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
        return MemToMem(c);
    }
    // Streaming reads the source through the transfer procedure, so a block given as well is
    // dropped.
    if (action == GT_GZIP_MEMTOFILE_STREAM) {
        if (!hasList || st.memTransfer == nullptr) return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
        st.memSource = true;
        st.memStream = true;
        st.memBlock = nullptr;
        st.memBlockSize = 0;
    }
    // The memory-to-file actions need a memory source, given either by a block or by streaming.
    if ((action == GT_GZIP_MEMTOFILE || action == GT_TAR_MEMTOFILE) && !st.memSource)
        return st.ReportError(GTE_PARMS, Msg(kMsgProcessingArguments));
    return GtRun(c);
}

}  // namespace

int32_t GtMain(GTCMDSTRUCT* cmd, const EngineContext& context) {
    // A caller without a control gets a state of its own for this one action.
    std::unique_ptr<GtControlState> own(new (std::nothrow) GtControlState());
    // Failing to allocate the one-off state returns GTE_MEM with no message.
    if (!own) return GTE_MEM;
    own->engine.SetDefaults();
    return GtRunState(*own, context, cmd);
}

int32_t GtRunState(GtControlState& state, const EngineContext& context, GTCMDSTRUCT* cmd) {
    GtControlState* c = &state;
    if (c->engine.busy) {
        // Refused without touching the running action: its latch, slots and log stay as they are.
        MessageContext ctx;
        ctx.engine = &context;
        // Host, quiet and diagnostic settings are taken only from a record of the right size;
        // otherwise the refusal uses MessageContext's defaults.
        if (cmd != nullptr && cmd->ulgtStructSize == kGtCmdStructSize) {
            ctx.host = MessageHost{cmd->lpMessageDisplay, cmd->lpMessageDisplayData};
            ctx.quiet = cmd->bAllQuiet != 0;
            ctx.diagnostic = cmd->bDiagnostic != 0;
        }
        FirstError once;
        GtReportError(ctx, once, GTE_BUSY, "", !ctx.quiet);
        return GTE_BUSY;
    }
    // Set before any work and cleared at the end, so a second call on this state while it runs is
    // refused above.
    c->engine.busy = true;
    int32_t r;
    try {
        c->engine.context = context;
        r = Main(*c, cmd);
    } catch (const std::bad_alloc&) {
        r = c->engine.ReportError(GTE_MEM);
    }
    // A run that returned GTE_OK still fails if the state recorded an error.
    if (r == GTE_OK) r = c->engine.gtErrorCode;
    // Items, patterns, the event log and the source descriptor are released whatever the result,
    // so the state is ready for the next run.
    c->engine.patterns = {};
    c->engine.items.clear();
    c->engine.eventLogFile.Close();
    if (c->engine.srcFd >= 0) ::close(c->engine.srcFd);
    c->engine.srcFd = -1;
    c->engine.outFd = -1;
    c->cmd = nullptr;
    c->engine.busy = false;
    return r;
}

std::size_t GtStateSize() { return sizeof(GtControlState); }

// Builds a state in the caller's block, which must hold GtStateSize() bytes. GtReleaseState runs
// the destructor and leaves freeing the block to the caller.
void GtInitState(void* block) {
    if (block == nullptr) return;
    auto* c = new (block) GtControlState();
    c->engine.SetDefaults();
}

void GtReleaseState(void* block) {
    if (block == nullptr) return;
    static_cast<GtControlState*>(block)->~GtControlState();
}

int32_t GtRunBlock(void* block, const EngineContext& context, void* gtCmdStruct) {
    auto* cmd = static_cast<GTCMDSTRUCT*>(gtCmdStruct);
    // A null block means no kept state, so the call goes through GtMain; otherwise the block's
    // state and its busy guard are used.
    if (block == nullptr) return GtMain(cmd, context);
    return GtRunState(*static_cast<GtControlState*>(block), context, cmd);
}

}  // namespace gtlib
