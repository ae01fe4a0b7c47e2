/*
 * Tests the ugtactx control through the fixture: its property defaults, saving and loading through
 * a property bag, change notifications, the command record handed to the engine, and the engine
 * callbacks that come back as events. Most tests make a control with NewUgt, set properties,
 * replace fixture::ugtRun with a lambda that inspects or fills the record as the engine would,
 * call Act, and then read properties back with Get. Recorder connects an event sink so a handler
 * can rewrite by-reference event arguments before the control reads them back. The last tests fork
 * child processes that hold the module's decompression lock file, to check how an action waits for
 * that lock and releases it.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "engine_fixture.h"
#include "gtlib/controls/typelib.h"
#include "platform/com/propbag.h"

using namespace morven::com;
using fixture::Controls;

namespace {
// Collects events and property changes of one control.
struct Recorder {
    // Both lists keep arrival order, and the tests compare whole vectors, so order matters: events
    // holds the DISPIDs of raised events, and changed holds the property-change notifications.
    std::vector<DISPID> events, changed;
    // Runs after the id has been recorded, inside the event call, so writes through I4Arg or
    // SetStrArg reach the control before the event returns.
    std::function<void(DISPID, DISPPARAMS&)> onEvent;
    ComPtr<EventSink> sink;
    explicit Recorder(IUnknown* control, const IID& iid) {
        // Both lambdas capture this, so a Recorder must stay where it was built while connected;
        // the destructor disconnects before the vectors are destroyed.
        sink = ComPtr<EventSink>::Adopt(EventSink::Create(
            iid,
            [this](DISPID id, DISPPARAMS& p) {
                events.push_back(id);
                if (onEvent) onEvent(id, p);
            },
            [this](DISPID id) { changed.push_back(id); }));
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a constructor.
        EXPECT_EQ(sink->Connect(control), S_OK);
    }
    ~Recorder() { sink->Disconnect(); }
};

// Reaches the long through the argument's plVal, so this only suits arguments passed by reference;
// writing through the result changes what the control reads after the event.
std::int32_t& I4Arg(DISPPARAMS& p, std::uint32_t k) { return *EventArg(p, k).plVal; }
BSTR& StrArg(DISPPARAMS& p, std::uint32_t k) { return *EventArg(p, k).pbstrVal; }
void SetStrArg(DISPPARAMS& p, std::uint32_t k, const std::string& s) {
    // Frees the old string before storing the new one, so the by-reference slot owns exactly one
    // allocation.
    SysFreeString(StrArg(p, k));
    StrArg(p, k) = BstrFromUtf8(s);
}
}  // namespace

// Walks every property getter that the type library lists for Iugtactx and checks each default by
// its declared type.
TEST_F(Controls, UgtactxDefaults) {
    auto u = NewUgt();
    int count = 0;
    const TypeDesc& iface = *sbgt::TypeLibrary().Find("Iugtactx");
    for (const auto& m : iface.members) {
        if (m.kind != MemberKind::PropertyGet) continue;
        ++count;
        const Variant v = Get(u.get(), m.name);
        // TarIndex is the one getter whose default is -1 rather than zero or empty.
        if (m.name == "TarIndex") {
            EXPECT_EQ(v.lVal, -1);
        } else if (m.vt == VT_BSTR) {
            EXPECT_EQ(v.vt, VT_BSTR) << m.name;
            EXPECT_EQ(v.AsUtf8(), "") << m.name;
        } else if (m.vt == VT_VARIANT) {
            EXPECT_EQ(v.vt, VT_EMPTY) << m.name;
        } else {
            // Every other getter must return exactly the declared type with the value 0.
            EXPECT_EQ(v.vt, m.vt) << m.name;
            EXPECT_EQ(v.AsI4(), 0) << m.name;
        }
    }
    EXPECT_EQ(count, 65);  // with the host's MaxOutputSize and LogFolder
    // A new control starts out not dirty; Save in the next test clears the dirty flag again.
    EXPECT_FALSE(u->IsDirty());
}

// Saving writes each property under a prefixed name (_b, _str, _l, _dw and so on), and loading
// reads those names back into a new control.
TEST_F(Controls, UgtactxSavesUnderItsNamesAndLoadsBack) {
    auto u = NewUgt();
    Set(u.get(), "bOverwriteFlag", Variant::Bool(true));
    Set(u.get(), "Destination", Variant::Str("/srv/notizie/perch\xC3\xA9"));
    Set(u.get(), "ugtSubOptions", Variant::I4(2 | 256));
    Set(u.get(), "WaitSeconds", Variant::I4(3));
    Set(u.get(), "StartingOffset", Variant::I4(9));  // not persisted
    EXPECT_TRUE(u->IsDirty());
    auto bag = ComPtr<MemoryPropertyBag>::Adopt(MemoryPropertyBag::Create());
    // A successful Save clears the dirty flag that the Set calls above raised.
    ASSERT_EQ(u->Save(bag.get(), 1, 1), S_OK);
    EXPECT_FALSE(u->IsDirty());
    // The list fixes both the 30 names and their order; StartingOffset is absent.
    const std::vector<std::string> expected{
        "_cx", "_cy", "_bAllQuiet", "_bBackgroundProcessing", "_bLFtoCRLF", "_bDecryptFlag", "_bDiagnostic",
        "_bFreshenFlag", "_bMajorStatus", "_bMessageCallback", "_bMinorStatus", "_bNoDirectoryNames",
        "_bOverwriteFlag", "_bRecurseFlag", "_bRenameCallback", "_bTestFlag", "_bTIECallback", "_bUpdateFlag",
        "_bUseEncodedBinary", "_strDecryptCode", "_strDestination", "_strFilespec", "_strGTFile", "_lReturnCount",
        "_strReturnString", "_lTarIndex", "_UGTStringOffset", "_UGTStringSize", "_dwUGTSubOptions",
        "_lWaitSeconds"};
    EXPECT_EQ(bag->Names(), expected);
    // TarIndex is saved at its default of -1, not left out.
    EXPECT_EQ(bag->Get("_lTarIndex")->lVal, -1);
    EXPECT_EQ(bag->Get("_bOverwriteFlag")->boolVal, VARIANT_TRUE);

    // Through the bag's text form, into a fresh control.
    auto back = ComPtr<MemoryPropertyBag>::Adopt(MemoryPropertyBag::Create());
    // The values go through ToText and FromText, so they must survive the bag's text form,
    // including the non-ASCII bytes in Destination.
    ASSERT_TRUE(back->FromText(bag->ToText()));
    auto v = NewUgt();
    ASSERT_EQ(v->Load(back.get(), nullptr), S_OK);
    EXPECT_EQ(Get(v.get(), "Destination").AsUtf8(), "/srv/notizie/perch\xC3\xA9");
    EXPECT_EQ(Get(v.get(), "bOverwriteFlag").boolVal, VARIANT_TRUE);
    // 2 | 256 is saved and loaded back as 258.
    EXPECT_EQ(Get(v.get(), "ugtSubOptions").lVal, 258);
    EXPECT_EQ(Get(v.get(), "WaitSeconds").lVal, 3);
    // StartingOffset was not saved, so the fresh control keeps its default 0 rather than 9.
    EXPECT_EQ(Get(v.get(), "StartingOffset").lVal, 0);
    EXPECT_EQ(Get(v.get(), "TarIndex").lVal, -1);
}

TEST_F(Controls, LoadKeepsDefaultsForMissingOrUnreadableEntries) {
    auto bag = ComPtr<MemoryPropertyBag>::Adopt(MemoryPropertyBag::Create());
    // The text form is one name=TYPE:value entry per line; both entries carry the wrong type on
    // purpose.
    ASSERT_TRUE(bag->FromText("_lWaitSeconds=BSTR:not a number\n_strGTFile=I4:12\n"));
    auto u = NewUgt();
    ASSERT_EQ(u->Load(bag.get(), nullptr), S_OK);
    // A string that cannot become a number leaves WaitSeconds at its default, and Load still
    // returns S_OK.
    EXPECT_EQ(Get(u.get(), "WaitSeconds").lVal, 0);
    // A number given for a string property is converted, so I4 12 reads back as "12".
    EXPECT_EQ(Get(u.get(), "GTFile").AsUtf8(), "12");
    // TarIndex is not in the bag and keeps -1.
    EXPECT_EQ(Get(u.get(), "TarIndex").lVal, -1);
}

TEST_F(Controls, UgtactxChangeNotifications) {
    auto u = NewUgt();
    Recorder r(static_cast<sbgt::Iugtactx*>(u.get()), sbgt::DIID__IugtactxEvents);
    Set(u.get(), "GTFile", Variant::Str("a.gz"));
    Set(u.get(), "bTIECallback", Variant::Bool(true));
    // One notification per Set, in call order: 23 for GTFile, then 16 for bTIECallback.
    EXPECT_EQ(r.changed, (std::vector<DISPID>{23, 16}));
    r.changed.clear();
    ASSERT_EQ(Act(u.get(), 0), S_OK);
    // After any action the control announces ids 1 and 21 and then 24 through 61, which makes 2 +
    // 38 = 40 ids.
    std::vector<DISPID> expected{1, 21};
    for (DISPID id = 24; id <= 61; ++id) expected.push_back(id);
    EXPECT_EQ(r.changed, expected);
    EXPECT_EQ(r.changed.size(), 40u);
    EXPECT_EQ(Get(u.get(), "ErrorCode").lVal, 0);
    // A failing action notifies the same way.
    r.changed.clear();
    // The engine stub fails with 7, yet Act still returns S_OK; the failure shows only in
    // ErrorCode.
    fixture::ugtRun = [](gtlib::UGTCMDSTRUCT&) { return 7; };
    ASSERT_EQ(Act(u.get(), 1), S_OK);
    EXPECT_EQ(r.changed, expected);
    EXPECT_EQ(Get(u.get(), "ErrorCode").lVal, 7);
}

TEST_F(Controls, UgtactxBuildsItsCommandRecord) {
    auto u = NewUgt();
    Set(u.get(), "GTFile", Variant::Str("/in/notizie.tar"));
    Set(u.get(), "Destination", Variant::Str("/out/n\xC3\xB9"));
    Set(u.get(), "Filespec", Variant::Str("*.htm"));
    Set(u.get(), "bOverwriteFlag", Variant::Bool(true));
    Set(u.get(), "bRecurseFlag", Variant::I4(1));
    Set(u.get(), "bMajorStatus", Variant::Bool(true));
    Set(u.get(), "ugtSubOptions", Variant::I4(64));
    Set(u.get(), "StartingOffset", Variant::I4(12));
    gtlib::UGTCMDSTRUCT seen{};
    std::string file, filespec, dest;
    // The strings are copied inside the stub because the test only relies on the record's pointers
    // while the engine call runs.
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& c) {
        seen = c;
        file = c.lpszGTFile;
        filespec = c.lpszFilespec;
        dest = c.lpszDestination;
        return 0;
    };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_UNTAR), S_OK);
    EXPECT_EQ(seen.ulugtStructSize, sizeof(gtlib::UGTCMDSTRUCT));
    // lFunction carries the action given to Act; for UGT_UNTAR the test expects 2.
    EXPECT_EQ(seen.lFunction, 2);
    EXPECT_EQ(file, "/in/notizie.tar");
    EXPECT_EQ(filespec, "*.htm");
    EXPECT_EQ(dest, "/out/n\xC3\xB9");  // the library's ANSI is UTF-8
    EXPECT_EQ(seen.lIndex, -1);
    // True booleans reach the engine as -1, whether they were set as Bool(true) or as I4(1).
    EXPECT_EQ(seen.bOverWriteFlag, -1);
    EXPECT_EQ(seen.bRecurseFlag, -1);
    EXPECT_EQ(seen.bFreshenFlag, 0);
    EXPECT_EQ(seen.dwUGTSubOptions, 64u);
    EXPECT_EQ(seen.lStartingOffset, 12);
    // Only callbacks whose flag is on get a pointer; with only bMajorStatus set, only
    // lpMajorStatus is non-null, and its user data is the control itself.
    EXPECT_NE(seen.lpMajorStatus, nullptr);
    EXPECT_EQ(seen.lpMinorStatus, nullptr);
    EXPECT_EQ(seen.lpMessageDisplay, nullptr);
    EXPECT_EQ(seen.lpRenameProc, nullptr);
    EXPECT_EQ(seen.lpMajorUserData, u.get());
    EXPECT_NE(seen.gzipInfo, nullptr);  // other actions get both records
    EXPECT_NE(seen.tarInfo, nullptr);
    EXPECT_EQ(seen.lpCallbackStruct, nullptr);

    // A TAR index other than -1 sends an empty filespec.
    Set(u.get(), "TarIndex", Variant::I4(3));
    // The same stub runs again and overwrites seen and the copied strings with the second call's
    // values.
    ASSERT_EQ(Act(u.get(), gtlib::UGT_UNTAR), S_OK);
    EXPECT_EQ(filespec, "");
    EXPECT_EQ(seen.lIndex, 3);
}

// Each case gives an action and whether the record should carry a gzip record, a tar record and
// the callback record.
TEST_F(Controls, InformationRecordsByAction) {
    auto u = NewUgt();
    struct Case {
        std::int32_t action;
        bool gzip, tar, callbacks;
    } cases[] = {
        {gtlib::UGT_GETGZIPINFO, true, false, false},  {gtlib::UGT_UNTAR_COUNTALLMEMBERS, false, true, true},
        {gtlib::UGT_UNTAR_GETNEXTINFO, false, true, false}, {gtlib::UGT_UNTAR_COUNTNAMEDMEMBERS, false, true, true},
        {15, false, true, false},                      {gtlib::UGT_GUNZIP_MEMTOMEM, true, true, true},
        {gtlib::UGT_GUNZIP, true, true, false},
    };
    // With bTIECallback on, the callback record is expected only for the count-members actions and
    // UGT_GUNZIP_MEMTOMEM; the other actions get none despite the flag.
    Set(u.get(), "bTIECallback", Variant::Bool(true));
    for (const auto& c : cases) {
        gtlib::UGTCMDSTRUCT seen{};
        fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& r) {
            seen = r;
            if (r.gzipInfo) {
                // Every record given to the engine is set up with its size and an lIndex of -1.
                EXPECT_EQ(r.gzipInfo->ulStructSize, 396u);
                EXPECT_EQ(r.gzipInfo->lIndex, -1);
            }
            // GETNEXTINFO is skipped here because its tar record is filled from the ti_
            // properties, as the next test shows, so its lIndex need not be -1.
            if (r.tarInfo && c.action != gtlib::UGT_UNTAR_GETNEXTINFO) {
                EXPECT_EQ(r.tarInfo->ulStructSize, 824u);
                EXPECT_EQ(r.tarInfo->lIndex, -1);
            }
            return 0;
        };
        ASSERT_EQ(Act(u.get(), c.action), S_OK);
        EXPECT_EQ(seen.gzipInfo != nullptr, c.gzip) << c.action;
        EXPECT_EQ(seen.tarInfo != nullptr, c.tar) << c.action;
        EXPECT_EQ(seen.lpCallbackStruct != nullptr, c.callbacks) << c.action;
    }
}

TEST_F(Controls, GzipAndTarInformationIsCopiedBackOnlyOnSuccess) {
    auto u = NewUgt();
    std::int32_t result = 0;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& c) {
        gtlib::CopyToField(c.gzipInfo->szFileName, "notizie.htm");
        gtlib::CopyToField(c.gzipInfo->szDateTime, "12/10/2026 10:00:00");
        c.gzipInfo->dwCRC32 = 0xCAFEBABE;
        c.gzipInfo->dwOSizeL = 1234;
        c.gzipInfo->wOSType = 3;
        c.gzipInfo->lIndex = 0;
        return result;
    };
    // When the engine fails with UGTE_BADCRC, whatever the stub wrote is dropped and gzi_FileName
    // stays empty.
    result = gtlib::UGTE_BADCRC;
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GETGZIPINFO), S_OK);
    EXPECT_EQ(Get(u.get(), "gzi_FileName").AsUtf8(), "");
    result = 0;
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GETGZIPINFO), S_OK);
    EXPECT_EQ(Get(u.get(), "gzi_FileName").AsUtf8(), "notizie.htm");
    EXPECT_EQ(Get(u.get(), "gzi_DateTime").AsUtf8(), "12/10/2026 10:00:00");
    // The CRC is exposed as a signed long, so it is cast back to compare its bit pattern.
    EXPECT_EQ(static_cast<std::uint32_t>(Get(u.get(), "gzi_CRC32").lVal), 0xCAFEBABEu);
    EXPECT_EQ(Get(u.get(), "gzi_oSizeL").lVal, 1234);
    // The OS type is exposed as a 16-bit integer, not as a long.
    EXPECT_EQ(Get(u.get(), "gzi_OSType").vt, VT_I2);
    EXPECT_EQ(Get(u.get(), "gzi_OSType").iVal, 3);

    // Next-member actions start from the ti_ properties; a full text field comes back cut to its size less one.
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& c) {
        // On entry the record holds the ti_Index and ti_FileName that were set before Act.
        EXPECT_EQ(c.tarInfo->lIndex, 4);
        EXPECT_EQ(std::string(gtlib::FieldText(c.tarInfo->szFileName)), "prev.txt");
        c.tarInfo->lIndex = 5;
        std::memset(c.tarInfo->szUName, 'u', sizeof c.tarInfo->szUName);  // no terminating zero
        gtlib::CopyToField(c.tarInfo->szFileName, "next.txt");
        c.tarInfo->dwSizeL = 77;
        return 0;
    };
    Set(u.get(), "ti_Index", Variant::I4(4));
    Set(u.get(), "ti_FileName", Variant::Str("prev.txt"));
    ASSERT_EQ(Act(u.get(), gtlib::UGT_UNTAR_GETNEXTINFO), S_OK);
    EXPECT_EQ(Get(u.get(), "ti_Index").lVal, 5);
    EXPECT_EQ(Get(u.get(), "ti_FileName").AsUtf8(), "next.txt");
    EXPECT_EQ(Get(u.get(), "ti_SizeL").lVal, 77);
    // A field with no terminating zero comes back as its size less one, so 63 characters means a
    // 64-byte field.
    EXPECT_EQ(Get(u.get(), "ti_UName").AsUtf8(), std::string(63, 'u'));
}

// The string form, UGTString with a positive UGTStringSize, takes precedence and uses
// UGTStringSize and UGTStringOffset; otherwise the output goes to a block of MemoryBlockSize bytes
// from StartingOffset. Case 5 has a string but size 0, so the engine sees 6 and 1.
TEST_F(Controls, MemoryOutputForms) {
    struct Case {
        const char* what;
        std::string ugtString;
        std::int32_t ugtStringSize, ugtStringOffset, blockSize, startingOffset;
        std::string produced;
        std::int32_t reported;  // what the engine claims it wrote
        std::int32_t wantSize, wantOffset;
        std::string wantString, wantBlock;
    } cases[] = {
        {"string form", "x", 16, 3, 0, 0, "hello", 5, 16, 3, "hello", ""},
        {"block form", "", 0, 0, 8, 2, std::string("a\0b", 3), 3, 8, 2, "x", std::string("a\0b", 3)},
        {"block form, engine overstates", "", 0, 0, 4, 0, "abcd", 1000, 4, 0, "x", "abcd"},
        {"string form wins over block", "keep", 4, 0, 8, 5, "wxyz", 4, 4, 0, "wxyz", ""},
        {"string without size falls to the block", "x", 0, 7, 6, 1, "123", 3, 6, 1, "x", "123"},
    };
    for (const auto& c : cases) {
        auto u = NewUgt();
        if (!c.ugtString.empty()) Set(u.get(), "UGTString", Variant::Str(c.ugtString));
        Set(u.get(), "UGTStringSize", Variant::I4(c.ugtStringSize));
        Set(u.get(), "UGTStringOffset", Variant::I4(c.ugtStringOffset));
        Set(u.get(), "MemoryBlockSize", Variant::I4(c.blockSize));
        Set(u.get(), "StartingOffset", Variant::I4(c.startingOffset));
        fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& r) {
            EXPECT_EQ(r.lMemBlockSize, c.wantSize) << c.what;
            EXPECT_EQ(r.lStartingOffset, c.wantOffset) << c.what;
            EXPECT_NE(r.lpMemBlock, nullptr) << c.what;
            // Acts as the engine by copying the produced bytes into the buffer and then claiming
            // the reported size.
            if (r.lpMemBlock) std::memcpy(r.lpMemBlock, c.produced.data(), c.produced.size());
            r.lMemBlockSize = c.reported;
            return 0;
        };
        ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP_FILETOMEM), S_OK) << c.what;
        // "x" in wantString means the string is not checked for that case.
        if (c.wantString != "x") {
            EXPECT_EQ(Get(u.get(), "UGTString").AsUtf8(), c.wantString) << c.what;
            EXPECT_EQ(Get(u.get(), "UGTStringSize").lVal, static_cast<std::int32_t>(c.wantString.size())) << c.what;
        }
        if (!c.wantBlock.empty()) {
            const Variant b = Get(u.get(), "MemoryBlock");
            // The block is returned as a byte SAFEARRAY with a lower bound of 0.
            ASSERT_EQ(b.vt, VT_ARRAY | VT_UI1) << c.what;
            std::int32_t lo, hi;
            SafeArrayGetLBound(b.parray, 1, &lo);
            SafeArrayGetUBound(b.parray, 1, &hi);
            EXPECT_EQ(lo, 0);
            // hi + 1 is the array length, which is the claimed size cut to the buffer: in case 3
            // the engine claims 1000, but only 4 bytes come back and MemoryBlockSize reads 4.
            EXPECT_EQ(std::string(static_cast<char*>(b.parray->pvData), hi + 1), c.wantBlock) << c.what;
            EXPECT_EQ(Get(u.get(), "MemoryBlockSize").lVal, static_cast<std::int32_t>(c.wantBlock.size())) << c.what;
        }
    }
}

TEST_F(Controls, CommentBufferAndReturnCount) {
    auto u = NewUgt();
    std::int32_t seenCount = -99;
    bool hadBuffer = false;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& c) {
        seenCount = c.lReturnCount;
        // True only if the engine got a non-null, zero-started buffer along with a positive count.
        hadBuffer = c.lpszReturnString && c.lpszReturnString[0] == 0 && c.lReturnCount > 0;
        if (c.lReturnCount > 0) {
            // Writes 8 characters and a terminator into the buffer offered for a count of 20; the
            // new count of 8 is expected back in ReturnCount.
            std::strcpy(c.lpszReturnString, "commento");
            c.lReturnCount = 8;
        }
        return 0;
    };
    Set(u.get(), "ReturnCount", Variant::I4(20));
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GETGZIPCOMMENT), S_OK);
    EXPECT_EQ(seenCount, 20);
    EXPECT_TRUE(hadBuffer);
    EXPECT_EQ(Get(u.get(), "ReturnString").AsUtf8(), "commento");
    EXPECT_EQ(Get(u.get(), "ReturnCount").lVal, 8);
    // A negative count counts as 0: no buffer, no text.
    Set(u.get(), "ReturnString", Variant::Str(""));
    // -5 is sent as 0, and afterwards ReturnCount reads 0 and ReturnString stays empty.
    Set(u.get(), "ReturnCount", Variant::I4(-5));
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GETGZIPCOMMENT), S_OK);
    EXPECT_EQ(seenCount, 0);
    EXPECT_EQ(Get(u.get(), "ReturnString").AsUtf8(), "");
    EXPECT_EQ(Get(u.get(), "ReturnCount").lVal, 0);
    // Other actions send 0 and still take the engine's count.
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& c) {
        seenCount = c.lReturnCount;
        c.lReturnCount = 42;
        return 0;
    };
    // Actions other than UGT_GETGZIPCOMMENT send 0 instead of the 9 set here, yet the 42 the
    // engine returns still lands in ReturnCount.
    Set(u.get(), "ReturnCount", Variant::I4(9));
    ASSERT_EQ(Act(u.get(), gtlib::UGT_UNTAR_COUNTALLMEMBERS), S_OK);
    EXPECT_EQ(seenCount, 0);
    EXPECT_EQ(Get(u.get(), "ReturnCount").lVal, 42);
}

// The major status event passes the handler's cancel through. The minor one does so only when
// ugtSubOptions has bit 2 set: in case 3 a cancel of 1 still answers 0, and in case 4 the same
// cancel answers 1.
TEST_F(Controls, StatusEventsAndCancel) {
    struct Case {
        bool major;
        std::int32_t subOptions, handlerCancel, want;
    } cases[] = {
        {true, 0, 0, 0}, {true, 0, 1, 1}, {false, 0, 1, 0}, {false, 2, 1, 1}, {false, 2, 0, 0},
    };
    for (const auto& c : cases) {
        auto u = NewUgt();
        Set(u.get(), c.major ? "bMajorStatus" : "bMinorStatus", Variant::Bool(true));
        Set(u.get(), "ugtSubOptions", Variant::I4(c.subOptions));
        Recorder r(static_cast<sbgt::Iugtactx*>(u.get()), sbgt::DIID__IugtactxEvents);
        std::string item;
        // Argument 0 is the item name, 1 and 2 are the engine's number and status type, and 3 is
        // the cancel flag, which starts at 0 and is written back.
        r.onEvent = [&](DISPID, DISPPARAMS& p) {
            item = Utf8FromBstr(StrArg(p, 0));
            EXPECT_EQ(I4Arg(p, 1), 40);
            EXPECT_EQ(I4Arg(p, 2), gtlib::STYP_FILETOFILE_UNTAR);
            EXPECT_EQ(I4Arg(p, 3), 0);
            I4Arg(p, 3) = c.handlerCancel;
        };
        std::int32_t answer = -1;
        fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& rec) {
            auto proc = c.major ? rec.lpMajorStatus : rec.lpMinorStatus;
            // Calls the status callback the way the engine would, passing the user data that the
            // record supplied for it.
            answer = proc("news/oggi.htm", 40, gtlib::STYP_FILETOFILE_UNTAR, c.major ? rec.lpMajorUserData : rec.lpMinorUserData);
            return 0;
        };
        ASSERT_EQ(Act(u.get(), gtlib::UGT_UNTAR), S_OK);
        // A major status raises event 1 and a minor one raises event 2, once per callback.
        EXPECT_EQ(r.events, std::vector<DISPID>{c.major ? 1 : 2});
        EXPECT_EQ(item, "news/oggi.htm");
        EXPECT_EQ(answer, c.want) << c.major << " " << c.subOptions << " " << c.handlerCancel;
    }
}

TEST_F(Controls, BackgroundPumpTurnsAQuitIntoACancel) {
    auto u = NewUgt();
    Set(u.get(), "bMajorStatus", Variant::Bool(true));
    Set(u.get(), "bBackgroundProcessing", Variant::Bool(true));
    int pumped = 0;
    // The pump counts its calls and reports a quit (1) from the second call on. Each status
    // callback runs the pump once, so the first answer is 0 (pumped = 1) and the second is 1
    // (pumped = 2).
    u->SetMessagePump([](void* ctx) { return ++*static_cast<int*>(ctx) >= 2 ? 1 : 0; }, &pumped);
    std::vector<std::int32_t> answers;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& rec) {
        for (int i = 0; i < 2; ++i) answers.push_back(rec.lpMajorStatus("x", i, 0, rec.lpMajorUserData));
        return 0;
    };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), S_OK);
    EXPECT_EQ(answers, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(pumped, 2);
}

TEST_F(Controls, MessageEventAnswersAndTexts) {
    auto u = NewUgt();
    Set(u.get(), "bMessageCallback", Variant::Bool(true));
    Recorder r(static_cast<sbgt::Iugtactx*>(u.get()), sbgt::DIID__IugtactxEvents);
    // The message event carries the message id in argument 0, the engine's third value in 2, the
    // two texts in 4 and 5, and the answer in 6.
    r.onEvent = [&](DISPID id, DISPPARAMS& p) {
        EXPECT_EQ(id, 3);
        EXPECT_EQ(I4Arg(p, 0), gtlib::MSGID_GTOVERWRT);
        EXPECT_EQ(I4Arg(p, 2), 11);
        EXPECT_EQ(Utf8FromBstr(StrArg(p, 4)), "old.txt");
        SetStrArg(p, 4, std::string(600, 'n'));  // longer than the engine's buffer
        SetStrArg(p, 5, "nuovo.txt");
        // This answer becomes the callback's return value.
        I4Arg(p, 6) = 6;
    };
    // Both buffers are kMessageTextSize long, the size the control cuts the returned texts to.
    char t1[gtlib::kMessageTextSize] = "old.txt", t2[gtlib::kMessageTextSize] = "";
    std::int32_t answer = -1;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& rec) {
        answer = rec.lpMessageDisplay(gtlib::MSGID_GTOVERWRT, 36, 11, 0, t1, t2, rec.lpMessageDisplayData);
        return 0;
    };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), S_OK);
    EXPECT_EQ(answer, 6);
    // The 600 characters are cut to kMessageTextSize - 1, leaving room for the terminator.
    EXPECT_EQ(std::string(t1), std::string(gtlib::kMessageTextSize - 1, 'n'));
    EXPECT_EQ(std::string(t2), "nuovo.txt");

    // Quiet: no event; kinds 0 to 7 are answered 1, others 0.
    Set(u.get(), "bAllQuiet", Variant::Bool(true));
    // With bAllQuiet set, no event is raised, so the list must stay empty.
    r.events.clear();
    std::vector<std::int32_t> answers;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& rec) {
        // Ids 0 and 7 lie within 0 to 7 and get 1; 8 and -1 lie outside and get 0.
        for (std::int32_t id : {0, 7, 8, -1}) answers.push_back(rec.lpMessageDisplay(id, 0, 0, 0, t1, t2, rec.lpMessageDisplayData));
        return 0;
    };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), S_OK);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(answers, (std::vector<std::int32_t>{1, 1, 0, 0}));
}

TEST_F(Controls, RenameEventWritesBackNameDateAndAttributes) {
    auto u = NewUgt();
    Set(u.get(), "bRenameCallback", Variant::Bool(true));
    Recorder r(static_cast<sbgt::Iugtactx*>(u.get()), sbgt::DIID__IugtactxEvents);
    // Argument 0 is the new item name, 1 the date and time, 2 the attributes, 3 the options and 4
    // the original name; only 0, 1 and 2 are copied back.
    r.onEvent = [&](DISPID id, DISPPARAMS& p) {
        EXPECT_EQ(id, 4);
        EXPECT_EQ(Utf8FromBstr(StrArg(p, 4)), "dir/orig.txt");
        EXPECT_EQ(I4Arg(p, 3), 2);
        SetStrArg(p, 0, "/out/renamed.txt");
        SetStrArg(p, 1, "01/02/2027 03:04:05");
        SetStrArg(p, 4, "ignored");
        I4Arg(p, 2) = 1;
        I4Arg(p, 3) = 99;
    };
    // The request starts from NewRenameStruct, then gets a target name, an original name,
    // attributes 32 and options 2.
    gtlib::RENAMESTRUCT req = gtlib::NewRenameStruct();
    gtlib::CopyToField(req.szItemName, "/out/dir/orig.txt");
    gtlib::CopyToField(req.szOrigItemName, "dir/orig.txt");
    req.dwAttrib = 32;
    req.dwOptions = 2;
    // The comma expression calls the rename callback and then returns 0 as the engine's result.
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& rec) { return rec.lpRenameProc(&req, rec.lpRenameUserData), 0; };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), S_OK);
    EXPECT_EQ(std::string(gtlib::FieldText(req.szItemName)), "/out/renamed.txt");
    EXPECT_EQ(std::string(gtlib::FieldText(req.szDateTime)), "01/02/2027 03:04:05");
    // The handler's 1 replaces the attributes of 32.
    EXPECT_EQ(req.dwAttrib, 1u);
    EXPECT_EQ(req.dwOptions, 2u);  // options and the stored name stay as they were
    EXPECT_EQ(std::string(gtlib::FieldText(req.szOrigItemName)), "dir/orig.txt");
}

TEST_F(Controls, MemoryEventCarriesBytesAsText) {
    for (bool encoded : {false, true}) {
        auto u = NewUgt();
        Set(u.get(), "bUseEncodedBinary", Variant::Bool(encoded));
        Set(u.get(), "MemoryBlockSize", Variant::I4(4096));
        Recorder r(static_cast<sbgt::Iugtactx*>(u.get()), sbgt::DIID__IugtactxEvents);
        std::vector<std::u16string> delivered;
        r.onEvent = [&](DISPID id, DISPPARAMS& p) {
            ASSERT_EQ(id, 5);
            // A write request carries the engine's bytes as text in argument 1, and argument 7 is
            // the answer sent back through the engine's out pointer.
            if (I4Arg(p, 0) == gtlib::MEM_WRITE_DATA) {
                // In plain mode each byte becomes one UTF-16 unit, the zero byte included; in
                // encoded mode each byte becomes two uppercase hex digits.
                delivered.emplace_back(View(StrArg(p, 1)));
                I4Arg(p, 7) = gtlib::MEM_CONTINUE;
            } else {
                // A read request takes its bytes from the handler's text, decoding hex pairs in
                // encoded mode; argument 2 asks for 50 bytes, but only the 3 offered are written.
                SetStrArg(p, 1, encoded ? "5Aff00" : "Zy");
                I4Arg(p, 2) = 50;  // more than offered: clamped
            }
        };
        unsigned char out[] = {0x5A, 0x00, 0xC3};
        unsigned char in[3] = {9, 9, 9};
        std::int32_t inSize = 3, outSize = 3, ans1 = gtlib::MEM_DONE, ans2 = 0;
        fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& rec) {
            EXPECT_EQ(rec.lMemBlockSize, 4096);
            auto* cb = rec.lpCallbackStruct;
            // Offers 3 bytes to write; the handler changes ans1 from MEM_DONE to MEM_CONTINUE.
            cb->lpMemToMemProc(gtlib::MEM_WRITE_DATA, out, &outSize, 0, 0, 3, 0, cb->lpMemToMemUserData, &ans1);
            cb->lpMemToMemProc(gtlib::MEM_READ_DATA, in, &inSize, 0, 0, 0, 0, cb->lpMemToMemUserData, &ans2);
            return 0;
        };
        ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP_MEMTOMEM), S_OK);
        ASSERT_EQ(delivered.size(), 1u);
        const std::u16string plain{u'\x5A', u'\0', u'\xC3'};
        EXPECT_EQ(delivered[0], encoded ? std::u16string(u"5A00C3") : plain);
        EXPECT_EQ(ans1, gtlib::MEM_CONTINUE);
        // The count stays at the 3 bytes offered even though the handler asked for 50. The plain
        // text "Zy" fills two bytes, and the third is expected to be 0.
        EXPECT_EQ(inSize, 3);
        if (encoded)
            EXPECT_EQ(std::string(reinterpret_cast<char*>(in), 3), std::string("\x5A\xFF\x00", 3));
        else
            EXPECT_EQ(std::string(reinterpret_cast<char*>(in), 3), std::string("Zy\0", 3));
    }
}

TEST_F(Controls, TarEnumerationEventSetsTheMemberProperties) {
    auto u = NewUgt();
    Set(u.get(), "bTIECallback", Variant::Bool(true));
    Recorder r(static_cast<sbgt::Iugtactx*>(u.get()), sbgt::DIID__IugtactxEvents);
    std::vector<std::string> names;
    r.onEvent = [&](DISPID id, DISPPARAMS& p) {
        EXPECT_EQ(id, 6);
        // The ti_ properties already hold the current member when the event fires, so reading
        // ti_FileName inside the handler gives its name.
        names.push_back(Get(u.get(), "ti_FileName").AsUtf8());
        // A TIE_ABORT answer on the second member reaches the stub's loop through the out pointer,
        // so c.txt never raises an event.
        if (names.size() == 2) I4Arg(p, 0) = gtlib::TIE_ABORT;
    };
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& rec) {
        gtlib::TARINFO t = gtlib::NewTarInfo();
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
            gtlib::CopyToField(t.szFileName, n);
            std::int32_t answer = gtlib::TIE_CONTINUE;
            rec.lpCallbackStruct->lpTarEnumProc(&t, rec.lpCallbackStruct->lpTarEnumUserData, &answer);
            if (answer == gtlib::TIE_ABORT) break;
        }
        rec.lReturnCount = 2;
        return 0;
    };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_UNTAR_COUNTALLMEMBERS), S_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(Controls, HandlerMayStartAnotherControlsActionAndTheOuterKeepsItsState) {
    auto outer = NewUgt(), inner = NewUgt();
    Set(outer.get(), "bMajorStatus", Variant::Bool(true));
    Recorder r(static_cast<sbgt::Iugtactx*>(outer.get()), sbgt::DIID__IugtactxEvents);
    r.onEvent = [&](DISPID, DISPPARAMS&) { Act(inner.get(), gtlib::UGT_GETGZIPINFO); };
    std::vector<void*> slots;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT& rec) {
        // ugtRunState is the state block that the fixture sees as current while the engine runs.
        slots.push_back(fixture::ugtRunState);
        if (rec.lFunction == gtlib::UGT_GUNZIP) {
            rec.lpMajorStatus("x", 0, 0, rec.lpMajorUserData);
            slots.push_back(fixture::ugtRunState);
        }
        return 0;
    };
    ASSERT_EQ(Act(outer.get(), gtlib::UGT_GUNZIP), S_OK);
    // The inner action runs inside the outer's status event, and the outer's block must be current
    // again once the inner action returns.
    const std::vector<void*> expected{outer->StateBlock(), inner->StateBlock(), outer->StateBlock()};
    EXPECT_EQ(slots, expected);
}

TEST_F(Controls, MissingStateBlockOrEngine) {
    auto u = NewUgt();
    Set(u.get(), "GTFile", Variant::Str("x.gz"));
    // Without a state block, Act returns S_OK but never calls the engine and sets ErrorCode to
    // UGTE_MEM.
    u->DropStateBlockForTest();
    bool called = false;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT&) { return called = true, 0; };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), S_OK);
    EXPECT_FALSE(called);
    EXPECT_EQ(Get(u.get(), "ErrorCode").lVal, gtlib::UGTE_MEM);

    // An engine left out of the build: the control says so.
    auto g = Gt::Adopt(sbgt::Gtactx::Create(&sbgt::kMissingEngine));
    // A control built on kMissingEngine rejects a real action with E_NOTIMPL and sets ErrorCode to
    // kEngineMissingGt.
    EXPECT_EQ(Act(g.get(), gtlib::GT_GZIP), E_NOTIMPL);
    EXPECT_EQ(Get(g.get(), "ErrorCode").lVal, sbgt::kEngineMissingGt);
    EXPECT_EQ(Act(g.get(), 0), S_OK);  // no action needs no engine
    EXPECT_EQ(Get(g.get(), "ErrorCode").lVal, 0);
}

// ---- the lock shared with other processes ----

namespace {
// A child process that holds the named lock until it is killed.
pid_t HoldLockInChild(const std::string& path) {
    // The pipe is a handshake: the parent blocks on read until the child holds the lock, so the
    // tests do not race the child.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // O_CREAT makes the lock file exist even before the control's first use; the flock lock
        // lasts as long as the child process.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        // Waits in pause until SIGKILL ends the process, and with it the lock.
        for (;;) pause();
    }
    char c;
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    close(ready[1]);
    return pid;
}

bool HeldBySomeoneElse(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR);
    // flock locks taken through separate opens conflict even within one process, so this also sees
    // the control's own lock. When the lock is free, the probe takes it and releases it again at
    // close.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}
}  // namespace

TEST_F(Controls, WaitSecondsRoundsAgainstAnotherProcessAndRunsAnyway) {
    std::int64_t now = 0, waited = 0;
    const std::string path = sbgt::Module().decompressionLock->Path();
    const pid_t child = HoldLockInChild(path);
    ASSERT_GT(child, 0);

    auto u = NewUgt();
    // A fake clock: the sleep only advances now and waited, so waiting costs no real time.
    // WaitSeconds 3 gives 3000 ms of sleep in total before the action runs without the lock.
    u->WaitClock() = {[&] { return now; }, [&](std::int32_t ms) { now += ms, waited += ms; }};
    Set(u.get(), "WaitSeconds", Variant::I4(3));
    int runs = 0;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT&) { return ++runs, 0; };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), S_OK);
    EXPECT_EQ(runs, 1);  // ran without the lock
    EXPECT_EQ(waited, 3000);

    // The holder dies: its lock goes with it, and the next action takes it at once and holds it while it runs.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    waited = 0;
    bool heldDuringRun = false;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT&) { return heldDuringRun = HeldBySomeoneElse(path), 0; };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), S_OK);
    // The lock is held by the control while the engine runs, and waited stays 0 because the lock
    // was free.
    EXPECT_TRUE(heldDuringRun);
    EXPECT_EQ(waited, 0);
    EXPECT_FALSE(HeldBySomeoneElse(path));  // released after the action

    // No wait at all with WaitSeconds <= 0, even against a holder.
    const pid_t again = HoldLockInChild(path);
    // With a value of -2, the action does not wait at all even though the new child holds the
    // lock.
    Set(u.get(), "WaitSeconds", Variant::I4(-2));
    waited = 0;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT&) { return ++runs, 0; };
    ASSERT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), S_OK);
    EXPECT_EQ(waited, 0);
    kill(again, SIGKILL);
    waitpid(again, nullptr, 0);
}

TEST_F(Controls, AnEngineThatThrowsLeavesTheLockAsItWas) {
    auto u = NewUgt();
    Set(u.get(), "WaitSeconds", Variant::I4(1));
    const std::string path = sbgt::Module().decompressionLock->Path();
    bool heldDuringRun = false;
    fixture::ugtRun = [&](gtlib::UGTCMDSTRUCT&) -> std::int32_t {
        heldDuringRun = HeldBySomeoneElse(path);
        // A bad_alloc thrown by the engine is expected to come back from Act as E_OUTOFMEMORY,
        // with the lock released and ugtRunState cleared.
        throw std::bad_alloc();
    };
    EXPECT_EQ(Act(u.get(), gtlib::UGT_GUNZIP), E_OUTOFMEMORY);
    EXPECT_TRUE(heldDuringRun);
    EXPECT_FALSE(HeldBySomeoneElse(path));
    EXPECT_EQ(fixture::ugtRunState, nullptr);
}
