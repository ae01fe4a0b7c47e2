// The library as a host sees it: loaded only through the registry and the loader.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtlib/controls/sbgtactx.h"
#include "platform/com/client.h"
#include "platform/com/loader.h"
#include "run_program.h"
#include "tests/platform/com/temp_registry.h"

using namespace morven::com;

namespace {

// Resolves SBGTACTX_MODULE to a canonical absolute path; std::filesystem::canonical throws if the
// file is missing. Registry values and the RTLD_NOLOAD lookup below are compared against this
// exact string.
std::string ModuleFile() { return std::filesystem::canonical(SBGTACTX_MODULE).string(); }

// Each test starts with the module registered into the fixture's TempRegistry. reg is declared
// before loader, so it is built first and destroyed after the loader.
class Host : public ::testing::Test {
protected:
    // ASSERT inside SetUp ends the test at once; LastError is streamed so a failed registration
    // shows its reason.
    void SetUp() override { ASSERT_EQ(Loader::RegisterModule(ModuleFile()), S_OK) << Loader::LastError(); }
    // Reads the whole registry file as it is now. EXPECT is used because ASSERT cannot appear in a
    // function that returns a value; on a failed read the tree comes back as it was filled so far,
    // and later lookups fail visibly.
    RegistryTree Tree() {
        RegistryTree t;
        EXPECT_EQ(RegistryFile().Read(t), S_OK);
        return t;
    }
    // The module's own DllCanUnloadNow, from the copy the loader has loaded.
    HRESULT CanUnloadNow() {
        // RTLD_NOLOAD only hands back a handle to a copy already in the process, so this never
        // loads a second copy; if the loader has not loaded it the answer is E_FAIL. The extra
        // reference dlopen takes is dropped again by dlclose.
        void* h = dlopen(ModuleFile().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return E_FAIL;
        // A module without the export also yields E_FAIL rather than a null call.
        auto fn = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
        const HRESULT hr = fn ? fn() : E_FAIL;
        dlclose(h);
        return hr;
    }
    TempRegistry reg;
    Loader loader;
};

// One expected registry value: key path, value name (empty for the key's default value) and its
// data.
struct Entry {
    std::string key, name, value;
};

// Builds the expected entries for one control class. For n = "gtactx" the ProgIDs are
// "gtactx.gtactx.1" and "gtactx.gtactx", whose CurVer names the ".1" form; ToolboxBitmap32 is the
// module path, ", " and the bitmap number.
std::vector<Entry> ClassEntries(const std::string& n, const std::string& description, const GUID& clsid,
                                const std::string& bitmap) {
    const std::string c = "CLSID\\" + GuidToString(clsid);
    const std::string m = ModuleFile();
    return {
        {n + "." + n + ".1", "", description},
        {n + "." + n + ".1\\CLSID", "", GuidToString(clsid)},
        {n + "." + n, "", description},
        {n + "." + n + "\\CLSID", "", GuidToString(clsid)},
        {n + "." + n + "\\CurVer", "", n + "." + n + ".1"},
        {c, "", description},
        {c + "\\ProgID", "", n + "." + n + ".1"},
        {c + "\\VersionIndependentProgID", "", n + "." + n + ".1"},
        {c + "\\InprocServer32", "", m},
        {c + "\\InprocServer32", "ThreadingModel", "Both"},
        {c + "\\ToolboxBitmap32", "", m + ", " + bitmap},
        {c + "\\MiscStatus", "", "0"},
        {c + "\\MiscStatus\\1", "", "132497"},
        {c + "\\TypeLib", "", GuidToString(sbgt::LIBID_SBGTACTXLib)},
        {c + "\\Version", "", "1.0"},
    };
}

}  // namespace

TEST_F(Host, RegistrationWritesEveryEntryOfBothClasses) {
    RegistryTree t = Tree();
    auto all = ClassEntries("gtactx", "Selbrik-GT GZIP and TAR Control", sbgt::CLSID_gtactx, "102");
    auto u = ClassEntries("ugtactx", "Selbrik-GT GUNZIP and UNTAR Control", sbgt::CLSID_ugtactx, "104");
    all.insert(all.end(), u.begin(), u.end());
    // value_or turns an absent value into "<missing>", so the failure message shows a readable
    // mismatch with the key and name.
    for (const auto& e : all) EXPECT_EQ(t.GetValue(e.key, e.name).value_or("<missing>"), e.value) << e.key << " " << e.name;
    // These three keys must exist but carry no default value: Find succeeds while GetValue returns
    // an empty optional.
    for (const GUID& g : {sbgt::CLSID_gtactx, sbgt::CLSID_ugtactx})
        for (const char* empty : {"Programmable", "Control", "Insertable"}) {
            const std::string key = "CLSID\\" + GuidToString(g) + "\\" + empty;
            ASSERT_TRUE(t.Find(key)) << key;
            EXPECT_FALSE(t.GetValue(key)) << key;
        }
    // Under the library's 1.0 key, the "0\\linux" subkey holds the module path the library is
    // loaded from.
    const std::string lib = "TypeLib\\" + GuidToString(sbgt::LIBID_SBGTACTXLib) + "\\1.0";
    EXPECT_EQ(t.GetValue(lib), "Selbrik-GT ActiveX Control");
    EXPECT_EQ(t.GetValue(lib + "\\0\\linux"), ModuleFile());
    // Every dual and event interface must point back at the library's LIBID.
    for (const GUID& g : {sbgt::IID_Igtactx, sbgt::IID_Iugtactx, sbgt::DIID__IgtactxEvents, sbgt::DIID__IugtactxEvents})
        EXPECT_EQ(t.GetValue("Interface\\" + GuidToString(g) + "\\TypeLib"), GuidToString(sbgt::LIBID_SBGTACTXLib));
}

// An unrelated class and library are seeded first, so the test shows unregistration deletes only
// the module's own keys.
TEST_F(Host, UnregistrationRemovesTheClassesAndKeepsTheRest) {
    // The lambda edits the tree inside Update and returns S_OK; the outer ASSERT requires Update
    // itself to report S_OK.
    ASSERT_EQ(RegistryFile().Update([](RegistryTree& t) {
        t.SetValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "", "another class");
        t.SetValue("TypeLib\\{00000000-1111-2222-3333-444444444444}\\1.0", "", "another library");
        return S_OK;
    }), S_OK);
    ASSERT_EQ(Loader::UnregisterModule(ModuleFile()), S_OK);
    RegistryTree t = Tree();
    // Both the versioned and the version-independent ProgID of each class must be gone.
    for (const char* gone : {"gtactx.gtactx.1", "gtactx.gtactx", "ugtactx.ugtactx.1", "ugtactx.ugtactx"})
        EXPECT_FALSE(t.Find(gone)) << gone;
    EXPECT_FALSE(t.Find("CLSID\\" + GuidToString(sbgt::CLSID_gtactx)));
    EXPECT_FALSE(t.Find("CLSID\\" + GuidToString(sbgt::CLSID_ugtactx)));
    EXPECT_FALSE(t.Find("TypeLib\\" + GuidToString(sbgt::LIBID_SBGTACTXLib)));
    EXPECT_FALSE(t.Find("Interface\\" + GuidToString(sbgt::IID_Iugtactx)));
    EXPECT_EQ(t.GetValue("CLSID\\{00000000-1111-2222-3333-444444444444}"), "another class");
    // Find on the unrelated library's 1.0 subkey shows the key survives together with its
    // children.
    EXPECT_TRUE(t.Find("TypeLib\\{00000000-1111-2222-3333-444444444444}\\1.0"));
    CLSID c;
    // With the ProgID keys removed, lookup through the loader reports REGDB_E_CLASSNOTREG.
    EXPECT_EQ(loader.ClsidFromProgId("ugtactx.ugtactx.1", &c), REGDB_E_CLASSNOTREG);
}

// The three ProgIDs cover the versioned form, the version-independent form and a mixed-case
// spelling, which must resolve like the lower-case one.
TEST_F(Host, CreatesBothControlsByProgIdAndCountsLocks) {
    for (const char* progId : {"gtactx.gtactx.1", "ugtactx.ugtactx", "UGTACTX.ugtactx.1"}) {
        // d lives inside the loop body, so each object is released at the end of its round; that
        // is why the check after the loop expects S_OK.
        ComPtr<IDispatch> d;
        ASSERT_EQ(loader.CreateInstance(progId, IID_IDispatch, d.outVoid()), S_OK) << progId;
        // While any object is alive the module refuses to unload.
        EXPECT_EQ(CanUnloadNow(), S_FALSE);
        Variant tarIndex;
        // The property name is given in lower case; a new control reports TarIndex -1.
        ASSERT_EQ(GetPropertyByName(d.get(), "tarindex", &tarIndex), S_OK);
        EXPECT_EQ(tarIndex.lVal, -1);
    }
    EXPECT_EQ(CanUnloadNow(), S_OK);
    ComPtr<IClassFactory> f;
    ASSERT_EQ(loader.GetClassObject(sbgt::CLSID_ugtactx, IID_IClassFactory, f.outVoid()), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // a factory reference keeps the module
    // The lock is taken before the factory is released, so only the lock is left holding the
    // module.
    f->LockServer(1);
    f.reset();
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // a server lock alone keeps it too
    // A fresh factory is fetched to drop the lock, since the first one is already released; the
    // lock count is shared across factory objects.
    ASSERT_EQ(loader.GetClassObject(sbgt::CLSID_ugtactx, IID_IClassFactory, f.outVoid()), S_OK);
    f->LockServer(0);
    f.reset();
    EXPECT_EQ(CanUnloadNow(), S_OK);
    ComPtr<IUnknown> u;
    ASSERT_EQ(loader.GetClassObject(sbgt::CLSID_gtactx, IID_IClassFactory, f.outVoid()), S_OK);
    // Any non-null outer unknown is refused with CLASS_E_NOAGGREGATION.
    EXPECT_EQ(f->CreateInstance(reinterpret_cast<IUnknown*>(f.get()), IID_IUnknown, u.outVoid()), CLASS_E_NOAGGREGATION);
    // A control does not hand out IClassFactory from CreateInstance, so that request fails with
    // E_NOINTERFACE.
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, u.outVoid()), E_NOINTERFACE);
}

TEST_F(Host, UnknownClassIsNotAvailable) {
    // A CLSID registered to this module's path but not implemented by it.
    const GUID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(RegistryFile().Update([&](RegistryTree& t) {
        t.SetValue("CLSID\\" + GuidToString(other) + "\\InprocServer32", "", ModuleFile());
        return S_OK;
    }), S_OK);
    // out is preset to a non-null value so the next check proves the loader clears it on failure.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(loader.CreateInstance(other, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

// ---- the type description, against the published member lists ----

namespace {

// "name dispid [type]; ..." as the member lists are written.
struct Row {
    // Name of the member or enum constant.
    std::string name;
    // The DISPID for members; for enum lists the same field holds the constant's value.
    DISPID dispid;
    // Empty when the item names no type.
    std::string type;
};
// Splits the text on ';' and reads each item as name, number, optional type. Items lacking a name
// or a number are skipped. Example: " bAddComment 2" gives name "bAddComment", dispid 2, type "".
std::vector<Row> Rows(const std::string& text) {
    std::vector<Row> rows;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ';')) {
        std::stringstream s(item);
        Row r;
        if (!(s >> r.name >> r.dispid)) continue;
        s >> r.type;
        rows.push_back(r);
    }
    return rows;
}

// Igtactx's properties in their order within the interface, which is not DISPID order: bLFtoCRLF 5
// follows bDosify 7, and TarIndex 20 comes last. An empty type means VARIANT_BOOL.
const char* kIgtactx =
    "ActionGT 1 gtAction; bAddComment 2; bAllQuiet 3; bBackgroundProcessing 4; bDiagnostic 6; bDosify 7; "
    "bLFtoCRLF 5; bEncryptFlag 8; bExclDate 9; bGrowExisting 10; bInclDate 11; bIncludeSysHidden 12; "
    "bMajorStatus 13; bMessageCallback 14; bMinorStatus 15; bNoDirectoryNames 16; bRecurseFlag 17; "
    "bRenameCallback 18; bUseEncodedBinary 19; CompFactor 21 gtCompFactor; Date1 22 BSTR; Date2 23 BSTR; "
    "Destination 24 BSTR; EncryptCode 25 BSTR; ErrorCode 26 gtErrorCode; ExcludeList 27 BSTR; gtSubOptions 30 "
    "gtSubOptions; GTFile 28 BSTR; GTString 29 BSTR; GZIPComment 31 BSTR; IncludeList 32 BSTR; ItemList 33 BSTR; "
    "MemoryBlock 34 VARIANT; MemoryBlockSize 35 long; TempPath 36 BSTR; WaitSeconds 37 long; TarIndex 20 long";

// Iugtactx's properties in interface order, DISPIDs 1 to 63 each once; bTIECallback 16 is listed
// last.
const char* kIugtactx =
    "ActionGT 1 ugtAction; bAllQuiet 2; bBackgroundProcessing 3; bLFtoCRLF 4; bDecryptFlag 5; bDiagnostic 6; "
    "bFreshenFlag 7; bMajorStatus 8; bMessageCallback 9; bMinorStatus 10; bNoDirectoryNames 11; bOverwriteFlag 12; "
    "bRecurseFlag 13; bRenameCallback 14; bTestFlag 15; bUpdateFlag 17; bUseEncodedBinary 18; DecryptCode 19 "
    "BSTR; Destination 20 BSTR; ErrorCode 21 ugtErrorCode; Filespec 22 BSTR; GTFile 23 BSTR; gzi_Attr 24 long; "
    "gzi_CRC32 25 long; gzi_cSizeL 26 long; gzi_cSizeH 27 long; gzi_DateTime 28 BSTR; gzi_ExtraFlags 29 short; "
    "gzi_FileName 30 BSTR; gzi_Index 31 long; gzi_Method 32 short; gzi_oSizeL 33 long; gzi_oSizeH 34 long; "
    "gzi_OSType 35 short; MemoryBlock 36 VARIANT; MemoryBlockSize 37 long; ReturnCount 38 long; ReturnString 39 "
    "BSTR; StartingOffset 40 long; TarIndex 41 long; ti_Checksum 42 long; ti_DateTime 43 BSTR; ti_DevMajor 44 "
    "BSTR; ti_DevMinor 45 BSTR; ti_FileName 46 BSTR; ti_GID 47 long; ti_GName 48 BSTR; ti_Index 49 long; "
    "ti_LinkName 50 BSTR; ti_MAGIC 51 BSTR; ti_Mode 52 long; ti_SizeL 53 long; ti_SizeH 54 long; ti_TypeFlag 55 "
    "long; ti_UID 56 long; ti_UName 57 BSTR; ti_Version 58 BSTR; UGTString 59 BSTR; UGTStringOffset 60 long; "
    "UGTStringSize 61 long; ugtSubOptions 62 ugtSubOptions; WaitSeconds 63 long; bTIECallback 16 VARIANT_BOOL";

// Each pair is an enum's type name and its "NAME value" list, parsed with Rows. Values may repeat
// within one enum, such as MEM_DONE 0 and MEM_READ_DATA 0.
const char* kEnums[][2] = {
    {"sbgtConstants",
     "MEM_DONE 0; MEM_ERROR 1; MEM_CANCEL 2; MEM_CONTINUE 3; MEM_READ_DATA 0; MEM_WRITE_DATA 1; MSGID_GTOPEN 0; "
     "MSGID_GTREAD 1; MSGID_GTWRITE 2; MSGID_GTOVERWRT 3; MSGID_GTPWERR 4; MSGID_GTERROR 5; MSGID_GTWARN 6; "
     "MSGID_GTCHANGE 7; STYP_FILETOFILE_GZIP 0; STYP_FILETOFILE_GUNZIP 0; STYP_FILETOFILE_TAR 1; "
     "STYP_FILETOFILE_UNTAR 1; STYP_MEMTOMEM_GZIP 2; STYP_MEMTOMEM_GUNZIP 2; STYP_MEMTOFILE_GZIP 3; "
     "STYP_FILETOMEM_GUNZIP 3; STYP_MEMTOFILE_TAR 4; STYP_FILETOMEM_UNTAR 4; TIE_CONTINUE 0; TIE_ABORT 1; "
     "ATTR_READONLY 1; ATTR_HIDDEN 2; ATTR_SYSTEM 4; ATTR_VOLUME 8; ATTR_SUBDIR 16; ATTR_ARCHIVE 32; "
     "ATTR_ENCRYPT 32768; ATTR_LFNAME 65536"},
    {"ugtAction",
     "UGT_NO_ACTION 0; UGT_GUNZIP 1; UGT_UNTAR 2; UGT_GUNZIP_FILETOMEM 3; UGT_GUNZIP_MEMTOMEM 4; "
     "UGT_GUNZIP_FILETOMEM_STREAM 5; UGT_UNTAR_FILETOMEM 6; UGT_UNTAR_FILETOMEM_STREAM 7; UGT_GETGZIPCOMMENT_SIZE 8; "
     "UGT_GETGZIPCOMMENT 9; UGT_GETGZIPINFO 10; UGT_UNTAR_COUNTALLMEMBERS 11; UGT_UNTAR_GETNEXTINFO 12; "
     "UGT_UNTAR_COUNTNAMEDMEMBERS 13; UGT_UNTAR_GETNEXTNAMEDINFO 14"},
    {"ugtErrorCode",
     "UGTE_OK 0; UGTE_EOF 1; UGTE_BUSY 2; UGTE_STRUCT 3; UGTE_MEM 4; UGTE_ABORT 5; UGTE_NONE 6; UGTE_OPEN 7; "
     "UGTE_CREATE 8; UGTE_READ 9; UGTE_WRITE 10; UGTE_PARMS 11; UGTE_INDEX 12; UGTE_BADCRC 13; UGTE_BADKEY 14; "
     "UGTE_SKIP 15; UGTE_UNKNOWN 16; UGTE_DISKFULL 17"},
    {"ugtSubOptions",
     "UGTSO_NO_SUBOPTIONS 0; UGTSO_OVERWRITE_RO 1; UGTSO_MINORCANCEL 2; UGTSO_IGNORELONGNAMES 16; "
     "UGTSO_MANGLELONGNAMES 32; UGTSO_LEAVEPARTIAL 64; UGTSO_LOGGTRESULTS 256; UGTSO_INHIBIT_PUMP 16384"},
    {"gtAction",
     "GT_NO_ACTION 0; GT_GZIP 1; GT_TAR 2; GT_TAR_DELETE 3; GT_GZIP_MEMTOFILE 4; GT_GZIP_MEMTOMEM 5; "
     "GT_GZIP_MEMTOFILE_STREAM 6; GT_TAR_MEMTOFILE 7"},
    {"gtCompFactor",
     "COMPFACTOR_1 1; COMPFACTOR_2 2; COMPFACTOR_3 3; COMPFACTOR_4 4; COMPFACTOR_5 5; COMPFACTOR_6 6; "
     "COMPFACTOR_7 7; COMPFACTOR_8 8; COMPFACTOR_9 9"},
    {"gtErrorCode",
     "GTE_OK 0; GTE_EOF 1; GTE_BUSY 2; GTE_STRUCT 3; GTE_MEM 4; GTE_ABORT 5; GTE_NONE 6; GTE_OPEN 7; GTE_CREATE 8; "
     "GTE_READ 9; GTE_WRITE 10; GTE_PARMS 11; GTE_INDEX 12; GTE_TEMP 13; GTE_NAME 14; GTE_INCOMPLETE 15"},
    {"gtSubOptions",
     "GTSO_NO_SUBOPTIONS 0; GTSO_RELATIVE_PATH 1; GTSO_MINORCANCEL 2; GTSO_IGNORELONGNAMES 16; "
     "GTSO_MANGLELONGNAMES 32; GTSO_SKIPLOCKEDFILES 64; GTSO_LOGGTRESULTS 256; GTSO_JUST_ARCHIVED 512; "
     "GTSO_RESET_ARCHIVED 1024; GTSO_INHIBIT_PUMP 16384"},
};

// `after`: the properties that follow About.
void ExpectInterface(const TypeDesc& t, const char* list, const char* after = "") {
    // Expected layout: a get and a put for each listed property, then About, then a get and a put
    // for each property in after.
    const auto rows = Rows(list);
    const auto later = *after ? Rows(after) : decltype(rows){};
    // Example for Iugtactx: 63 rows and 2 later rows give 63 * 2 + 1 + 2 * 2 = 131 members;
    // Igtactx with 37 rows and none later gives 75.
    ASSERT_EQ(t.members.size(), rows.size() * 2 + 1 + later.size() * 2) << t.name;
    auto all = rows;
    all.insert(all.end(), later.begin(), later.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Properties past the main list shift by one slot to step over About. Example: Iugtactx's
        // MaxOutputSize, i = 63, sits at 127, right after About at 126.
        const std::size_t at = 2 * i + (i >= rows.size() ? 1 : 0);
        const auto& get = t.members[at];
        const auto& put = t.members[at + 1];
        const std::string type = all[i].type.empty() ? "VARIANT_BOOL" : all[i].type;
        std::string help = "property " + all[i].name;
        // These two help strings capitalise the name differently from the property itself.
        if (all[i].name == "gtSubOptions") help = "property GTSubOptions";
        if (all[i].name == "ugtSubOptions") help = "property UGTSubOptions";
        EXPECT_EQ(get.name, all[i].name);
        EXPECT_EQ(get.kind, MemberKind::PropertyGet) << all[i].name;
        EXPECT_EQ(put.kind, MemberKind::PropertyPut) << all[i].name;
        EXPECT_EQ(get.dispid, all[i].dispid) << all[i].name;
        EXPECT_EQ(put.dispid, all[i].dispid) << all[i].name;
        // Only the getter's type name is compared.
        EXPECT_EQ(get.typeName, type) << all[i].name;
        EXPECT_EQ(get.help, help);
        EXPECT_EQ(put.help, help);
    }
    // About sits right after the main properties and carries the standard about-box DISPID, -552,
    // with no parameters.
    const auto& about = t.members[rows.size() * 2];
    EXPECT_EQ(about.name, "About");
    EXPECT_EQ(about.dispid, -552);
    EXPECT_EQ(about.kind, MemberKind::Method);
    EXPECT_EQ(about.help, "method About");
    EXPECT_TRUE(about.params.empty());
}

// p is the event-name prefix, "GT" or "UGT". Both event interfaces share the first five events;
// tarEnum adds ugtactx's sixth.
void ExpectEvents(const TypeDesc& t, const std::string& p, bool tarEnum) {
    struct Ev {
        std::string name;
        DISPID id;
        std::string params;
    };
    // Parameter names are built from the prefix; for p = "GT" the MessageCallback list reads
    // "GTMsgID GTType pGT1 pGT2 szGT1 szGT2 GTRetCode".
    std::vector<Ev> evs = {
        {p + "MajorStatus", 1, p + "ItemName " + p + "Percent " + p + "StatType " + p + "Cancel"},
        {p + "MinorStatus", 2, p + "ItemName " + p + "Percent " + p + "StatType " + p + "Cancel"},
        {p + "MessageCallback", 3,
         p + "MsgID " + p + "Type p" + p + "1 p" + p + "2 sz" + p + "1 sz" + p + "2 " + p + "RetCode"},
        {p + "RenameCallback", 4,
         p + "ItemName " + p + "DateTime l" + p + "Attrib l" + p + "Options " + p + "OrigItemName " + p + "RetCode"},
        {p + "MemToMemCallback", 5,
         "l" + p + "Action lp" + p + "MemBuf pdw" + p + "Size dw" + p + "TotalReadL dw" + p + "TotalReadH dw" + p +
             "TotalWrittenL dw" + p + "TotalWrittenH pl" + p + "RetCode"},
    };
    if (tarEnum) evs.push_back({"UGTTIEnumCallback", 6, "plUGTRetCode"});
    // The count must match exactly, so an extra event fails here before the loop.
    ASSERT_EQ(t.members.size(), evs.size());
    for (std::size_t i = 0; i < evs.size(); ++i) {
        const auto& m = t.members[i];
        EXPECT_EQ(m.name, evs[i].name);
        EXPECT_EQ(m.dispid, evs[i].id);
        EXPECT_EQ(m.help, "method " + evs[i].name);
        std::string names;
        for (const auto& prm : m.params) {
            names += (names.empty() ? "" : " ") + prm.name;
            // Every event parameter is passed by reference.
            EXPECT_TRUE(prm.byRef) << m.name << " " << prm.name;
            // The expected type comes from the name: a leading "sz", or "ItemName", "DateTime" or
            // "MemBuf" anywhere, means BSTR, otherwise long. So "lpGTMemBuf" and "GTOrigItemName"
            // are BSTR, while "pdwGTSize" is long.
            EXPECT_EQ(prm.typeName, prm.name.rfind("sz", 0) == 0 || prm.name.find("ItemName") != std::string::npos ||
                                            prm.name.find("DateTime") != std::string::npos ||
                                            prm.name.find("MemBuf") != std::string::npos
                                        ? "BSTR"
                                        : "long")
                << prm.name;
        }
        // Parameter names are joined by single spaces and compared in order.
        EXPECT_EQ(names, evs[i].params);
    }
}

}  // namespace

TEST_F(Host, TypeDescriptionThroughTheRegistry) {
    const TypeLibrary* lib = nullptr;
    // The library is found through its LIBID in the registry, not by opening the module directly.
    ASSERT_EQ(loader.LoadTypeLibrary(sbgt::LIBID_SBGTACTXLib, &lib), S_OK);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "SBGTACTXLib");
    EXPECT_EQ(lib->help, "Selbrik-GT ActiveX Control");
    EXPECT_EQ(lib->major, 1);
    EXPECT_EQ(lib->minor, 0);
    std::vector<std::string> order;
    for (const auto& t : lib->types) order.push_back(t.name);
    // The types must appear in exactly this order.
    EXPECT_EQ(order, (std::vector<std::string>{"sbgtConstants", "_IgtactxEvents", "Iugtactx", "ugtAction",
                                               "ugtErrorCode", "ugtSubOptions", "gtactx", "Igtactx", "gtAction",
                                               "gtCompFactor", "gtErrorCode", "gtSubOptions", "_IugtactxEvents",
                                               "ugtactx"}));
    ExpectInterface(*lib->Find("Igtactx"), kIgtactx);
    // Iugtactx has two more properties placed after About.
    ExpectInterface(*lib->Find("Iugtactx"), kIugtactx, "MaxOutputSize 64 hyper; LogFolder 65 BSTR");
    EXPECT_EQ(lib->Find("Igtactx")->help, "Selbrik-GT GZIP and TAR Interface");
    EXPECT_EQ(lib->Find("Iugtactx")->help, "Selbrik-GT GUNZIP and UNTAR Interface");
    EXPECT_EQ(lib->Find("_IgtactxEvents")->help, "Selbrik-GT GZIP and TAR Event Interface");
    // The help text is compared exactly, including its double space.
    EXPECT_EQ(lib->Find("_IugtactxEvents")->help, "Selbrik-GT GUNZIP and UNTAR  Event Interface");
    ExpectEvents(*lib->Find("_IgtactxEvents"), "GT", false);
    ExpectEvents(*lib->Find("_IugtactxEvents"), "UGT", true);
    // Enum constants are checked by position as well as by value.
    for (const auto& e : kEnums) {
        const TypeDesc* t = lib->Find(e[0]);
        ASSERT_TRUE(t) << e[0];
        const auto rows = Rows(e[1]);
        ASSERT_EQ(t->values.size(), rows.size()) << e[0];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(t->values[i].name, rows[i].name) << e[0];
            EXPECT_EQ(t->values[i].value, rows[i].dispid) << rows[i].name;
        }
    }
    // Each tuple gives a class, its default interface, its default event source and its help text.
    for (const auto& [cls, iface, source, help] :
         {std::tuple{"gtactx", "Igtactx", "_IgtactxEvents", "gtactx Class"},
          std::tuple{"ugtactx", "Iugtactx", "_IugtactxEvents", "ugtactx Class"}}) {
        const TypeDesc* c = lib->Find(cls);
        EXPECT_EQ(c->defaultInterface, iface);
        EXPECT_EQ(c->defaultSource, source);
        EXPECT_EQ(c->help, help);
    }
    EXPECT_TRUE(lib->Find("gtactx")->guid == sbgt::CLSID_gtactx);
    // The event interface must carry the source flag.
    EXPECT_TRUE(lib->Find("_IugtactxEvents")->source);
}

TEST_F(Host, DispatchNamesAndInterfaceTableAgree) {
    // A host may bind by name, by DISPID or by table slot; all three reach the same property.
    ComPtr<sbgt::Iugtactx> u;
    ASSERT_EQ(loader.CreateInstance("ugtactx.ugtactx.1", sbgt::IID_Iugtactx, u.outVoid()), S_OK);
    // Set through the interface table, read back by name in upper case, so name lookup ignores
    // case.
    ASSERT_EQ(u->put_WaitSeconds(7), S_OK);
    Variant byName;
    ASSERT_EQ(GetPropertyByName(u.get(), "WAITSECONDS", &byName), S_OK);
    EXPECT_EQ(byName.lVal, 7);
    // An I4 of 1 put by name into a VARIANT_BOOL property reads back through the table as
    // VARIANT_TRUE.
    ASSERT_EQ(PutPropertyByName(u.get(), "bTIECallback", Variant::I4(1)), S_OK);
    VARIANT_BOOL b = 0;
    ASSERT_EQ(u->get_bTIECallback(&b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE);
    DISPID id;
    // A name the control does not have is refused with DISP_E_UNKNOWNNAME.
    EXPECT_EQ(DispIdOf(u.get(), "NoSuchProperty", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(CallMethodByName(u.get(), "About"), S_OK);
    ComPtr<sbgt::Igtactx> g;
    ASSERT_EQ(loader.CreateInstance("gtactx.gtactx.1", sbgt::IID_Igtactx, g.outVoid()), S_OK);
    std::int32_t factor = 0;
    ASSERT_EQ(g->get_CompFactor(&factor), S_OK);
    // A new gtactx starts with compression factor 5.
    EXPECT_EQ(factor, 5);
}

TEST_F(Host, HostPumpSeesAQuitAndTheRunStops) {
    // Symbol finds the export in the module that serves the class; it is cast to a setter taking a
    // pump callback and its context pointer.
    auto setPump = reinterpret_cast<void (*)(int (*)(void*), void*)>(loader.Symbol(sbgt::CLSID_ugtactx, "DllSetMessagePump"));
    ASSERT_NE(setPump, nullptr);
    const std::string dir = reg.dir();
    std::ofstream(dir + "/a.txt") << "a";
    std::ofstream(dir + "/b.txt") << "b";
    // Builds a two-member archive with the system tar for the control to unpack.
    ASSERT_EQ(RunProgram("tar", {"-C", dir, "-cf", dir + "/n.tar", "a.txt", "b.txt"}).status, 0);
    std::filesystem::create_directories(dir + "/out");
    int pumped = 0;
    // The captureless lambda converts to a plain function pointer; it returns 1 only on its first
    // call, which the run takes as a quit.
    setPump([](void* n) { return ++*static_cast<int*>(n) == 1 ? 1 : 0; }, &pumped);  // a quit in the first round
    ComPtr<IDispatch> u;
    ASSERT_EQ(loader.CreateInstance("ugtactx.ugtactx.1", IID_IDispatch, u.outVoid()), S_OK);
    // The archive, the destination, major status events and background processing are set before
    // the action starts.
    for (const auto& [name, value] : {std::pair{"GTFile", Variant::Str(dir + "/n.tar")},
                                      std::pair{"Destination", Variant::Str(dir + "/out")},
                                      std::pair{"bMajorStatus", Variant::Bool(true)},
                                      std::pair{"bBackgroundProcessing", Variant::Bool(true)}})
        ASSERT_EQ(PutPropertyByName(u.get(), name, value), S_OK) << name;
    // Putting ActionGT starts the action; 2 is UGT_UNTAR in the ugtAction list.
    ASSERT_EQ(PutPropertyByName(u.get(), "ActionGT", Variant::I4(2)), S_OK);
    // The pump is cleared so it does not stay installed for later tests; the setter takes no
    // instance, so the pump applies to the whole module.
    setPump(nullptr, nullptr);
    Variant code;
    GetPropertyByName(u.get(), "ErrorCode", &code);
    EXPECT_EQ(code.lVal, 5);  // UGTE_ABORT
    // The pump ran exactly once: the quit in the first round stopped the run before a second.
    EXPECT_EQ(pumped, 1);
    // The aborted run extracted no member.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/a.txt"));
}
