/*
 * Turns the decompression control's properties into one engine command record, and the results
 * back into properties. The constructor hands the base Control the interface, the persisted names,
 * the engine binding and the DISPIDs the base needs. RunAction reads the current properties and
 * fills a UGTCMDSTRUCT with the information records and buffers the action needs. It then runs the
 * engine with the host's log folder and output bound swapped into the engine context, and stores
 * what came back. TarEnumProc turns the engine's TAR enumeration callback into an event and shares
 * the property copy with the copy-back.
 */
#include "gtlib/controls/ugtactx.h"

#include <cstring>
#include <memory>
#include <optional>

#include "gtlib/controls/engines.h"
#include "gtlib/controls/module.h"
#include "gtlib/controls/typelib.h"

namespace sbgt {

using namespace morven::com;

namespace {
// DISPIDs of Iugtactx used by the control's logic (the numbers are the property list's).
enum : DISPID {
    // Aliases only; NotifyResults walks the numbers from kGziAttr to kUGTStringSize one by one, so
    // that walk depends on the numeric order of the interface's DISPIDs, not on the order listed
    // here.
    kActionGT = UgtactxDispid::ActionGT,
    kAllQuiet = UgtactxDispid::bAllQuiet,
    kBackground = UgtactxDispid::bBackgroundProcessing,
    kLFtoCRLF = UgtactxDispid::bLFtoCRLF,
    kDecryptFlag = UgtactxDispid::bDecryptFlag,
    kDiagnostic = UgtactxDispid::bDiagnostic,
    kFreshen = UgtactxDispid::bFreshenFlag,
    kMajor = UgtactxDispid::bMajorStatus,
    kMessage = UgtactxDispid::bMessageCallback,
    kMinor = UgtactxDispid::bMinorStatus,
    kNoDirNames = UgtactxDispid::bNoDirectoryNames,
    kOverwrite = UgtactxDispid::bOverwriteFlag,
    kRecurse = UgtactxDispid::bRecurseFlag,
    kRename = UgtactxDispid::bRenameCallback,
    kTest = UgtactxDispid::bTestFlag,
    kTIECallback = UgtactxDispid::bTIECallback,
    kUpdate = UgtactxDispid::bUpdateFlag,
    kEncodedBinary = UgtactxDispid::bUseEncodedBinary,
    kDecryptCode = UgtactxDispid::DecryptCode,
    kDestination = UgtactxDispid::Destination,
    kErrorCode = UgtactxDispid::ErrorCode,
    kFilespec = UgtactxDispid::Filespec,
    kGTFile = UgtactxDispid::GTFile,
    kGziAttr = UgtactxDispid::gzi_Attr,
    kGziCRC32 = UgtactxDispid::gzi_CRC32,
    kGziCSizeL = UgtactxDispid::gzi_cSizeL,
    kGziCSizeH = UgtactxDispid::gzi_cSizeH,
    kGziDateTime = UgtactxDispid::gzi_DateTime,
    kGziExtraFlags = UgtactxDispid::gzi_ExtraFlags,
    kGziFileName = UgtactxDispid::gzi_FileName,
    kGziIndex = UgtactxDispid::gzi_Index,
    kGziMethod = UgtactxDispid::gzi_Method,
    kGziOSizeL = UgtactxDispid::gzi_oSizeL,
    kGziOSizeH = UgtactxDispid::gzi_oSizeH,
    kGziOSType = UgtactxDispid::gzi_OSType,
    kMemoryBlock = UgtactxDispid::MemoryBlock,
    kMemoryBlockSize = UgtactxDispid::MemoryBlockSize,
    kReturnCount = UgtactxDispid::ReturnCount,
    kReturnString = UgtactxDispid::ReturnString,
    kStartingOffset = UgtactxDispid::StartingOffset,
    kTarIndex = UgtactxDispid::TarIndex,
    kTiChecksum = UgtactxDispid::ti_Checksum,
    kTiDateTime = UgtactxDispid::ti_DateTime,
    kTiDevMajor = UgtactxDispid::ti_DevMajor,
    kTiDevMinor = UgtactxDispid::ti_DevMinor,
    kTiFileName = UgtactxDispid::ti_FileName,
    kTiGID = UgtactxDispid::ti_GID,
    kTiGName = UgtactxDispid::ti_GName,
    kTiIndex = UgtactxDispid::ti_Index,
    kTiLinkName = UgtactxDispid::ti_LinkName,
    kTiMagic = UgtactxDispid::ti_MAGIC,
    kTiMode = UgtactxDispid::ti_Mode,
    kTiSizeL = UgtactxDispid::ti_SizeL,
    kTiSizeH = UgtactxDispid::ti_SizeH,
    kTiTypeFlag = UgtactxDispid::ti_TypeFlag,
    kTiUID = UgtactxDispid::ti_UID,
    kTiUName = UgtactxDispid::ti_UName,
    kTiVersion = UgtactxDispid::ti_Version,
    kUGTString = UgtactxDispid::UGTString,
    kUGTStringOffset = UgtactxDispid::UGTStringOffset,
    kUGTStringSize = UgtactxDispid::UGTStringSize,
    kSubOptions = UgtactxDispid::ugtSubOptions,
    kWaitSeconds = UgtactxDispid::WaitSeconds,
    kMaxOutputSize = UgtactxDispid::MaxOutputSize,
    kLogFolder = UgtactxDispid::LogFolder,
};

// Looks the interface up by name on each call and dereferences the result, so the type library
// must contain an entry named Iugtactx.
const TypeDesc& Interface() { return *TypeLibrary().Find("Iugtactx"); }

// Pairs each saved property with its stored name; only the 28 listed are persisted, so the
// information properties, MemoryBlock, StartingOffset, LogFolder and MaxOutputSize are not among
// them.
std::vector<PersistName> Persisted() {
    return {{kAllQuiet, "_bAllQuiet"}, {kBackground, "_bBackgroundProcessing"}, {kLFtoCRLF, "_bLFtoCRLF"},
            {kDecryptFlag, "_bDecryptFlag"}, {kDiagnostic, "_bDiagnostic"}, {kFreshen, "_bFreshenFlag"},
            {kMajor, "_bMajorStatus"}, {kMessage, "_bMessageCallback"}, {kMinor, "_bMinorStatus"},
            {kNoDirNames, "_bNoDirectoryNames"}, {kOverwrite, "_bOverwriteFlag"}, {kRecurse, "_bRecurseFlag"},
            {kRename, "_bRenameCallback"}, {kTest, "_bTestFlag"}, {kTIECallback, "_bTIECallback"},
            {kUpdate, "_bUpdateFlag"}, {kEncodedBinary, "_bUseEncodedBinary"}, {kDecryptCode, "_strDecryptCode"},
            {kDestination, "_strDestination"}, {kFilespec, "_strFilespec"}, {kGTFile, "_strGTFile"},
            {kReturnCount, "_lReturnCount"}, {kReturnString, "_strReturnString"}, {kTarIndex, "_lTarIndex"},
            {kUGTStringOffset, "_UGTStringOffset"}, {kUGTStringSize, "_UGTStringSize"},
            {kSubOptions, "_dwUGTSubOptions"}, {kWaitSeconds, "_lWaitSeconds"}};
}

// A flag as the command record carries it: the 16-bit value widened to 32 bits (True is -1).
std::int32_t Wide(bool b) { return b ? -1 : 0; }

// Owns one zero-filled block; a memory helper for the record's buffers.
struct Block {
    std::unique_ptr<unsigned char[]> p;
    std::size_t size = 0;
    // Value-initialised, so the block starts all zero; on failure it holds nothing, has size 0 and
    // returns false, and any earlier block is released either way. Callers ask for one byte more
    // than the engine is told, hence the size - 1 caps later.
    bool Allocate(std::size_t n) {
        p.reset(new (std::nothrow) unsigned char[n]());
        size = p ? n : 0;
        return p != nullptr;
    }
};

}  // namespace

// A null engine falls back to DecompressionEngine(); every instance shares
// ModuleState::decompressionLock, and the DISPIDs passed name the properties the base uses for the
// error code, wait time, quiet and background flags, sub-options and encoded binary.
Ugtactx::Ugtactx(const EngineBinding* engine)
    : Control(ControlKind{Interface(), IID_Iugtactx, DIID__IugtactxEvents, CLSID_ugtactx, Persisted(),
                          engine ? engine : DecompressionEngine(), &ModuleState::decompressionLock,
                          kEngineMissingUgt, kErrorCode, kWaitSeconds, kAllQuiet, kBackground, kSubOptions,
                          kEncodedBinary, gtlib::UGTSO_MINORCANCEL}) {
    SetDefaults();
}

void Ugtactx::SetDefaults() {
    StoreBlankDefaults();
    // TarIndex -1 means no index: RunAction passes Filespec to the engine only while TarIndex is
    // -1.
    StoreI4(kTarIndex, -1);
}

// A bound of the output is a size: a negative one, or one that is no 64-bit number, would bound nothing, so
// it is refused and the bound in force stays.
HRESULT Ugtactx::Refuses(DISPID id, const VARIANT& v) const {
    if (id != kMaxOutputSize) return S_OK;
    Variant size;
    // A value that won't convert to a 64-bit integer is refused with the conversion's own HRESULT;
    // of the rest only negatives are refused, e.g. -1 gives E_INVALIDARG while 0 is accepted and
    // leaves the context's own bound at run time.
    const HRESULT hr = VariantChangeType(&size, &v, 0, VT_I8);
    if (FAILED(hr)) return hr;
    return size.llVal < 0 ? E_INVALIDARG : S_OK;
}

// An action may have changed every information property (DISPIDs 24 to 61).
void Ugtactx::NotifyResults() {
    // Fires a change notice for every number in the inclusive range, so each information property
    // is announced whether or not the last action touched it.
    for (DISPID id = kGziAttr; id <= kUGTStringSize; ++id) NotifyChanged(id);
}

// Used for the copy-back after TAR information actions and before each enumeration event. Unsigned
// sizes are stored as signed 32-bit values, so 0xFFFFFFFF, for example, shows as -1.
void Ugtactx::TarInfoToProperties(const gtlib::TARINFO& t) {
    StoreI4(kTiChecksum, t.lChecksum);
    StoreText(kTiDateTime, std::string(FieldCut(t.szDateTime)));
    StoreText(kTiDevMajor, std::string(FieldCut(t.szDevMajor)));
    StoreText(kTiDevMinor, std::string(FieldCut(t.szDevMinor)));
    StoreText(kTiFileName, std::string(FieldCut(t.szFileName)));
    StoreI4(kTiGID, t.lGID);
    StoreText(kTiGName, std::string(FieldCut(t.szGName)));
    StoreI4(kTiIndex, t.lIndex);
    StoreText(kTiLinkName, std::string(FieldCut(t.szLinkName)));
    StoreText(kTiMagic, std::string(FieldCut(t.szMagic)));
    StoreI4(kTiMode, t.lMode);
    StoreI4(kTiSizeL, static_cast<std::int32_t>(t.dwSizeL));
    StoreI4(kTiSizeH, static_cast<std::int32_t>(t.dwSizeH));
    StoreI4(kTiTypeFlag, t.lTypeFlag);
    StoreI4(kTiUID, t.lUID);
    StoreText(kTiUName, std::string(FieldCut(t.szUName)));
    StoreText(kTiVersion, std::string(FieldCut(t.szVersion)));
}

// The reverse copy, made before the get-next actions so the engine starts from the record the
// properties now describe; a negative size property becomes a large unsigned word, e.g. -1 gives
// 0xFFFFFFFF.
void Ugtactx::PropertiesToTarInfo(gtlib::TARINFO& t) const {
    gtlib::CopyToField(t.szFileName, Text(kTiFileName));
    gtlib::CopyToField(t.szLinkName, Text(kTiLinkName));
    gtlib::CopyToField(t.szUName, Text(kTiUName));
    gtlib::CopyToField(t.szGName, Text(kTiGName));
    gtlib::CopyToField(t.szMagic, Text(kTiMagic));
    gtlib::CopyToField(t.szVersion, Text(kTiVersion));
    gtlib::CopyToField(t.szDateTime, Text(kTiDateTime));
    gtlib::CopyToField(t.szDevMajor, Text(kTiDevMajor));
    gtlib::CopyToField(t.szDevMinor, Text(kTiDevMinor));
    t.lIndex = I4(kTiIndex);
    t.lMode = I4(kTiMode);
    t.lUID = I4(kTiUID);
    t.lGID = I4(kTiGID);
    t.dwSizeL = static_cast<std::uint32_t>(I4(kTiSizeL));
    t.dwSizeH = static_cast<std::uint32_t>(I4(kTiSizeH));
    t.lChecksum = I4(kTiChecksum);
    t.lTypeFlag = I4(kTiTypeFlag);
}

std::int32_t Ugtactx::RunAction(std::int32_t action, bool& engineMissing) {
    if (action == 0) return gtlib::UGTE_OK;

    // Texts of the record, converted to the library's ANSI (UTF-8); each buffer sized by its converted length.
    const std::string gtFile = Text(kGTFile), destination = Text(kDestination), decryptCode = Text(kDecryptCode);
    // These strings must outlive RunEngine, because the record keeps only their c_str pointers;
    // kEmpty is static for the same reason.
    const std::string filespec = Text(kFilespec);
    const std::int32_t tarIndex = I4(kTarIndex);
    static const char kEmpty[] = "";

    // Zero-initialised, so every pointer, size and callback left unset below reaches the engine as
    // null or 0.
    gtlib::UGTCMDSTRUCT c{};
    c.ulugtStructSize = gtlib::kUgtCmdStructSize;
    c.lFunction = action;
    c.lpszGTFile = gtFile.c_str();
    // Filespec is passed only when no TarIndex is set; with TarIndex 3, for example, the engine
    // gets an empty filespec and lIndex 3.
    c.lpszFilespec = tarIndex == -1 && !filespec.empty() ? filespec.c_str() : kEmpty;
    c.lpszDestination = destination.c_str();
    c.lIndex = tarIndex;
    c.bFreshenFlag = Wide(Flag(kFreshen));
    c.bUpdateFlag = Wide(Flag(kUpdate));
    c.bOverWriteFlag = Wide(Flag(kOverwrite));
    c.bAllQuiet = Wide(Flag(kAllQuiet));
    c.TestFlag = Wide(Flag(kTest));
    c.bNoDirectoryNames = Wide(Flag(kNoDirNames));
    c.bRecurseFlag = Wide(Flag(kRecurse));
    c.bDiagnostic = Wide(Flag(kDiagnostic));
    c.bLFtoCRLF = Wide(Flag(kLFtoCRLF));
    c.bDecryptFlag = Wide(Flag(kDecryptFlag));
    c.lpszDecryptCode = decryptCode.c_str();
    c.dwUGTSubOptions = static_cast<std::uint32_t>(I4(kSubOptions));
    c.lStartingOffset = I4(kStartingOffset);
    // Each callback is attached only when its flag property is on; the user data is set regardless
    // and is always this control.
    if (Flag(kMinor)) c.lpMinorStatus = &MinorStatusProc;
    c.lpMinorUserData = this;
    if (Flag(kMajor)) c.lpMajorStatus = &MajorStatusProc;
    c.lpMajorUserData = this;
    if (Flag(kMessage)) c.lpMessageDisplay = &MessageProc;
    c.lpMessageDisplayData = this;
    if (Flag(kRename)) c.lpRenameProc = &RenameProc;
    c.lpRenameUserData = this;

    // Information records.
    gtlib::GZIPINFO gzi = gtlib::NewGzipInfo();
    gtlib::TARINFO tar = gtlib::NewTarInfo();
    gtlib::CALLBACKSTRUCT cb = gtlib::NewCallbackStruct();
    // Only the records an action uses are attached: the get-next actions preload the TAR record
    // from the properties, the counting actions add the enumeration callback only when the TIE
    // flag is on, and any other action gets both records.
    switch (action) {
        case gtlib::UGT_GETGZIPINFO: c.gzipInfo = &gzi; break;
        case gtlib::UGT_UNTAR_COUNTALLMEMBERS:
        case gtlib::UGT_UNTAR_COUNTNAMEDMEMBERS:
            c.tarInfo = &tar;
            if (Flag(kTIECallback)) {
                cb.lpTarEnumProc = &Ugtactx::TarEnumProc;
                cb.lpTarEnumUserData = this;
                c.lpCallbackStruct = &cb;
            }
            break;
        case gtlib::UGT_UNTAR_GETNEXTINFO:
        case gtlib::UGT_UNTAR_GETNEXTNAMEDINFO:
            PropertiesToTarInfo(tar);
            c.tarInfo = &tar;
            break;
        case gtlib::UGT_UNTAR_GETINFOBYINDEX: c.tarInfo = &tar; break;
        default:
            c.gzipInfo = &gzi;
            c.tarInfo = &tar;
            break;
    }

    // The comment buffer (action 9). A negative ReturnCount counts as 0.
    std::int32_t returnCount = I4(kReturnCount);
    // Clamped so the allocation size can't go negative; with ReturnCount 80 the comment action is
    // told 80 and gets an 81-byte zeroed buffer, and with 0 it gets no buffer.
    if (returnCount < 0) returnCount = 0;
    Block comment;
    if (action == gtlib::UGT_GETGZIPCOMMENT) {
        c.lReturnCount = returnCount;
        if (returnCount >= 1 && !comment.Allocate(static_cast<std::size_t>(returnCount) + 1)) return gtlib::UGTE_MEM;
    }
    // Without a buffer the engine is handed the static empty string, never a null pointer.
    c.lpszReturnString = comment.p ? reinterpret_cast<char*>(comment.p.get()) : const_cast<char*>(kEmpty);

    // Memory output.
    Block out;
    bool stringForm = false;
    if (action == gtlib::UGT_GUNZIP_FILETOMEM || action == gtlib::UGT_UNTAR_FILETOMEM) {
        const std::int32_t strSize = I4(kUGTStringSize), blockSize = I4(kMemoryBlockSize);
        // The string form wins when UGTString is non-empty and UGTStringSize is at least 1;
        // otherwise MemoryBlockSize is used, and when neither is positive lpMemBlock stays null
        // with a block size of 0.
        if (!Text(kUGTString).empty() && strSize >= 1) {
            if (!out.Allocate(static_cast<std::size_t>(strSize) + 1)) return gtlib::UGTE_MEM;
            stringForm = true;
            c.lMemBlockSize = strSize;
            c.lStartingOffset = I4(kUGTStringOffset);
        } else if (blockSize >= 1) {
            if (!out.Allocate(static_cast<std::size_t>(blockSize) + 1)) return gtlib::UGTE_MEM;
            c.lMemBlockSize = blockSize;
            c.lStartingOffset = I4(kStartingOffset);
        }
        c.lpMemBlock = out.p.get();
    } else if (action == gtlib::UGT_GUNZIP_MEMTOMEM || action == gtlib::UGT_GUNZIP_FILETOMEM_STREAM ||
               action == gtlib::UGT_UNTAR_FILETOMEM_STREAM) {
        // Streaming actions get no buffer here: the engine is told MemoryBlockSize and passes its
        // data to MemoryProc.
        c.lMemBlockSize = I4(kMemoryBlockSize);
        c.lStartingOffset = I4(kStartingOffset);
        cb.lpMemToMemProc = &MemoryProc;
        cb.lpMemToMemUserData = this;
        c.lpCallbackStruct = &cb;
    }

    // Serialised with every ugtactx of every process, for at most WaitSeconds rounds of a second; the action
    // runs in any case.
    // The host's bound and log folder, for this action only (a host that set the engine context itself
    // keeps its own when the properties are not set).
    gtlib::EngineContext& context = Context();
    // The context's own values are saved and put back after the run; a non-empty LogFolder or a
    // positive MaxOutputSize overrides them for this run only, so 0 or an empty folder leaves the
    // host's setting.
    const std::string ownFolder = context.logFolder;
    const std::uint64_t ownLimit = context.outputLimit;
    if (const std::string folder = Text(kLogFolder); !folder.empty()) context.logFolder = folder;
    if (const std::int64_t limit = Value(kMaxOutputSize).AsI8(); limit > 0)
        context.outputLimit = static_cast<std::uint64_t>(limit);
    const std::int32_t result = RunEngine(&c, engineMissing);
    context.logFolder = ownFolder;
    context.outputLimit = ownLimit;

    // Members skipped, the others written: the count of those written still reaches the host.
    if ((result & 0xFFFF) == gtlib::UGTE_SKIP) StoreI4(kReturnCount, c.lReturnCount);
    // A nonzero code returns without further copy-back, so the information and output properties
    // keep their earlier values.
    if ((result & 0xFFFF) != 0) return result;

    // Copy the results back.
    switch (action) {
        case gtlib::UGT_GETGZIPINFO:
            StoreI4(kGziAttr, static_cast<std::int32_t>(gzi.dwAttr));
            StoreI4(kGziCRC32, static_cast<std::int32_t>(gzi.dwCRC32));
            StoreI4(kGziCSizeL, static_cast<std::int32_t>(gzi.dwCSizeL));
            StoreI4(kGziCSizeH, static_cast<std::int32_t>(gzi.dwCSizeH));
            StoreText(kGziDateTime, std::string(FieldCut(gzi.szDateTime)));
            StoreI2(kGziExtraFlags, static_cast<std::int16_t>(gzi.wExtraFlags));
            StoreText(kGziFileName, std::string(FieldCut(gzi.szFileName)));
            StoreI4(kGziIndex, gzi.lIndex);
            StoreI2(kGziMethod, static_cast<std::int16_t>(gzi.wMethod));
            StoreI4(kGziOSizeL, static_cast<std::int32_t>(gzi.dwOSizeL));
            StoreI4(kGziOSizeH, static_cast<std::int32_t>(gzi.dwOSizeH));
            StoreI2(kGziOSType, static_cast<std::int16_t>(gzi.wOSType));
            break;
        case gtlib::UGT_UNTAR_COUNTALLMEMBERS:
        case gtlib::UGT_UNTAR_GETNEXTINFO:
        case gtlib::UGT_UNTAR_COUNTNAMEDMEMBERS:
        case gtlib::UGT_UNTAR_GETNEXTNAMEDINFO:
        case gtlib::UGT_UNTAR_GETINFOBYINDEX: TarInfoToProperties(tar); break;
        case gtlib::UGT_GUNZIP_MEMTOMEM:
        case gtlib::UGT_GUNZIP_FILETOMEM_STREAM:
        case gtlib::UGT_UNTAR_FILETOMEM_STREAM: StoreI4(kMemoryBlockSize, c.lMemBlockSize); break;
        case gtlib::UGT_GUNZIP_FILETOMEM:
        case gtlib::UGT_UNTAR_FILETOMEM:
            if (out.p) {
                // The size the engine reports never reaches past the block it was given.
                std::size_t produced = c.lMemBlockSize < 0 ? 0 : static_cast<std::size_t>(c.lMemBlockSize);
                if (produced > out.size - 1) produced = out.size - 1;
                if (stringForm) {
                    const auto* b = reinterpret_cast<const char*>(out.p.get());
                    // The text stops at the first zero byte within the produced length, and
                    // UGTStringSize becomes the stored string's length in UTF-16 units, which can
                    // differ from the byte count for multibyte text.
                    StoreText(kUGTString, std::string(b, strnlen(b, produced)));
                    StoreI4(kUGTStringSize, static_cast<std::int32_t>(SysStringLen(Value(kUGTString).bstrVal)));
                } else if (produced >= 1) {
                    // Block form copies exactly the produced bytes, zero bytes included; an empty
                    // variant counts as an allocation failure, and with 0 bytes produced
                    // MemoryBlock and its size stay unchanged.
                    Variant bytes = Variant::Bytes(std::string(reinterpret_cast<const char*>(out.p.get()), produced));
                    if (bytes.vt == VT_EMPTY) return gtlib::UGTE_MEM;
                    Store(kMemoryBlock, bytes);
                    StoreI4(kMemoryBlockSize, static_cast<std::int32_t>(produced));
                }
            }
            break;
        default: break;
    }
    StoreI4(kReturnCount, c.lReturnCount);
    if (action == gtlib::UGT_GETGZIPCOMMENT && comment.p && c.lReturnCount >= 1) {
        // The comment is cut at the buffer's capacity and at its first zero byte; e.g. a buffer
        // for 80 characters and a reported 120 keeps at most 80.
        std::size_t n = static_cast<std::size_t>(c.lReturnCount);
        if (n > comment.size - 1) n = comment.size - 1;
        const auto* b = reinterpret_cast<const char*>(comment.p.get());
        StoreText(kReturnString, std::string(b, strnlen(b, n)));
    }
    return result;
}

// ---- events ----

void Ugtactx::TarEnumProc(gtlib::TARINFO* info, void* selfp, std::int32_t* answer) {
    auto* self = static_cast<Ugtactx*>(selfp);
    if (info) self->TarInfoToProperties(*info);
    // The answer is copied in, handed to the event by reference so the host can change it, and
    // written back; with no answer pointer the event still fires with 0 and the host's choice is
    // dropped.
    std::int32_t ret = answer ? *answer : 0;
    std::vector<VARIANT> args{RefI4(&ret)};
    self->Fire(DISPID_TIEnumCallback, args);
    if (self->Flag(kBackground)) self->RunMessagePump();  // a quit seen here is not used
    if (answer) *answer = ret;
}

}  // namespace sbgt
