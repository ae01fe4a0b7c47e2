/*
 * Builds the type description the library publishes and keeps a single copy of it. Build fills a
 * TypeLibrary in the fixed order of its push_back calls: enumerations, event interfaces, the two
 * dual interfaces and the two coclasses. Interface members come from the property X-macros of
 * sbgtactx.h through AddProperty and AddAbout. Enumerations come from the numbers lists through
 * SBGT_ENUM_PAIR, so the description follows those lists without a second copy. TypeLibrary()
 * builds the description on its first call into a function-local static and returns that same
 * object on every later call.
 */
#include "gtlib/controls/typelib.h"

#include "gtlib/controls/sbgtactx.h"
#include "gtlib/engine/records.h"

namespace sbgt {

using namespace morven::com;

namespace {

// One value of a constant list of the engine: {"name", value}.
#define SBGT_ENUM_PAIR(name, value) {#name, value},

// Maps the kind token that SBGT_ADD stringifies with #kind to a VARTYPE. I4 and any token not
// listed both fall through to VT_I4, and I8 serves MaxOutputSize.
VARTYPE KindVt(const char* kind) {
    const std::string k = kind;
    if (k == "BOOL") return VT_BOOL;
    if (k == "I2") return VT_I2;
    if (k == "I8") return VT_I8;
    if (k == "BSTR") return VT_BSTR;
    if (k == "VARIANT") return VT_VARIANT;
    return VT_I4;
}

// The option properties' help strings are written with a capital prefix.
std::string PropertyHelp(const std::string& name) {
    // For example, CompFactor gives "property CompFactor", while gtSubOptions gives "property
    // GTSubOptions".
    if (name == "gtSubOptions") return "property GTSubOptions";
    if (name == "ugtSubOptions") return "property UGTSubOptions";
    return "property " + name;
}

// Each property becomes two members, get then put, with the same name, DISPID, type and help, so
// the members keep the header's interface order.
void AddProperty(TypeDesc& t, const char* name, DISPID id, const char* kind, const char* typeName) {
    const VARTYPE vt = KindVt(kind);
    t.members.push_back({name, id, MemberKind::PropertyGet, typeName, vt, PropertyHelp(name), {}});
    t.members.push_back({name, id, MemberKind::PropertyPut, typeName, vt, PropertyHelp(name), {}});
}

void AddAbout(TypeDesc& t) {
    // About takes the standard DISPID_ABOUTBOX rather than a number from the property lists.
    t.members.push_back({"About", DISPID_ABOUTBOX, MemberKind::Method, "void", VT_EMPTY, "method About", {}});
}

ParamDesc L(const std::string& n) { return {n, "long", VT_I4, true}; }
ParamDesc S(const std::string& n) { return {n, "BSTR", VT_BSTR, true}; }

void AddEvent(TypeDesc& t, const std::string& name, DISPID id, std::vector<ParamDesc> params) {
    t.members.push_back({name, id, MemberKind::Method, "void", VT_EMPTY, "method " + name, std::move(params)});
}

// The five events both controls share, with the prefix ("GT" or "UGT") in every name.
void AddStandardEvents(TypeDesc& t, const std::string& p) {
    // The lambda makes a fresh list for each call because AddEvent takes its vector by value and
    // moves it. With p "GT" the names are GTItemName, GTPercent, GTStatType and GTCancel.
    auto status = [&] { return std::vector<ParamDesc>{S(p + "ItemName"), L(p + "Percent"), L(p + "StatType"), L(p + "Cancel")}; };
    // DISPIDs 1 to 5 match DISPID_MajorStatus through DISPID_MemToMemCallback in sbgtactx.h.
    AddEvent(t, p + "MajorStatus", 1, status());
    AddEvent(t, p + "MinorStatus", 2, status());
    // With p "UGT" these names come out as pUGT1, pUGT2, szUGT1 and szUGT2.
    AddEvent(t, p + "MessageCallback", 3,
             {L(p + "MsgID"), L(p + "Type"), L("p" + p + "1"), L("p" + p + "2"), S("sz" + p + "1"), S("sz" + p + "2"),
              L(p + "RetCode")});
    AddEvent(t, p + "RenameCallback", 4,
             {S(p + "ItemName"), S(p + "DateTime"), L("l" + p + "Attrib"), L("l" + p + "Options"),
              S(p + "OrigItemName"), L(p + "RetCode")});
    AddEvent(t, p + "MemToMemCallback", 5,
             {L("l" + p + "Action"), S("lp" + p + "MemBuf"), L("pdw" + p + "Size"), L("dw" + p + "TotalReadL"),
              L("dw" + p + "TotalReadH"), L("dw" + p + "TotalWrittenL"), L("dw" + p + "TotalWrittenH"),
              L("pl" + p + "RetCode")});
}

TypeDesc Enumeration(const char* name, std::vector<EnumValue> values) {
    TypeDesc t{TypeKind::Enumeration, name, GUID{}, "", std::move(values)};
    return t;
}

morven::com::TypeLibrary Build() {
    morven::com::TypeLibrary lib;
    lib.name = "SBGTACTXLib";
    lib.guid = LIBID_SBGTACTXLib;
    lib.major = 1;
    lib.minor = 0;
    lib.help = "Selbrik-GT ActiveX Control";

    // Values repeat across the groups (MEM_DONE and MEM_READ_DATA are both 0), so a value alone
    // does not tell which name it has.
    lib.types.push_back(Enumeration(
        "sbgtConstants",
        {{"MEM_DONE", 0}, {"MEM_ERROR", 1}, {"MEM_CANCEL", 2}, {"MEM_CONTINUE", 3},
         {"MEM_READ_DATA", 0}, {"MEM_WRITE_DATA", 1},
         {"MSGID_GTOPEN", 0}, {"MSGID_GTREAD", 1}, {"MSGID_GTWRITE", 2}, {"MSGID_GTOVERWRT", 3},
         {"MSGID_GTPWERR", 4}, {"MSGID_GTERROR", 5}, {"MSGID_GTWARN", 6}, {"MSGID_GTCHANGE", 7},
         {"STYP_FILETOFILE_GZIP", 0}, {"STYP_FILETOFILE_GUNZIP", 0}, {"STYP_FILETOFILE_TAR", 1},
         {"STYP_FILETOFILE_UNTAR", 1}, {"STYP_MEMTOMEM_GZIP", 2}, {"STYP_MEMTOMEM_GUNZIP", 2},
         {"STYP_MEMTOFILE_GZIP", 3}, {"STYP_FILETOMEM_GUNZIP", 3}, {"STYP_MEMTOFILE_TAR", 4},
         {"STYP_FILETOMEM_UNTAR", 4},
         {"TIE_CONTINUE", 0}, {"TIE_ABORT", 1},
         {"ATTR_READONLY", 1}, {"ATTR_HIDDEN", 2}, {"ATTR_SYSTEM", 4}, {"ATTR_VOLUME", 8}, {"ATTR_SUBDIR", 16},
         {"ATTR_ARCHIVE", 32}, {"ATTR_ENCRYPT", 32768}, {"ATTR_LFNAME", 65536}}));

    TypeDesc gtEvents{TypeKind::DispInterface, "_IgtactxEvents", DIID__IgtactxEvents,
                      "Selbrik-GT GZIP and TAR Event Interface"};
    gtEvents.source = true;
    AddStandardEvents(gtEvents, "GT");
    lib.types.push_back(gtEvents);

    TypeDesc iugt{TypeKind::DualInterface, "Iugtactx", IID_Iugtactx, "Selbrik-GT GUNZIP and UNTAR Interface"};
// SBGT_ADD names its target TypeDesc, so it is defined for each interface and undefined between
// them. About sits between the two Iugtactx lists so the host properties follow it, as in the
// header's interface.
#define SBGT_ADD(name, dispid, kind, typeName) AddProperty(iugt, #name, dispid, #kind, typeName);
    SBGT_UGTACTX_PROPERTIES(SBGT_ADD)
    AddAbout(iugt);
    SBGT_UGTACTX_HOST_PROPERTIES(SBGT_ADD)
#undef SBGT_ADD
    lib.types.push_back(iugt);

    lib.types.push_back(Enumeration(
        "ugtAction",
        {SBGT_UGT_ACTIONS(SBGT_ENUM_PAIR)}));
    lib.types.push_back(Enumeration(
        "ugtErrorCode",
        {SBGT_UGT_RESULTS(SBGT_ENUM_PAIR)}));
    lib.types.push_back(Enumeration(
        "ugtSubOptions",
        {SBGT_UGT_SUBOPTIONS(SBGT_ENUM_PAIR)}));

    TypeDesc gtClass{TypeKind::CoClass, "gtactx", CLSID_gtactx, "gtactx Class"};
    gtClass.defaultInterface = "Igtactx";
    gtClass.defaultSource = "_IgtactxEvents";
    lib.types.push_back(gtClass);

    TypeDesc igt{TypeKind::DualInterface, "Igtactx", IID_Igtactx, "Selbrik-GT GZIP and TAR Interface"};
#define SBGT_ADD(name, dispid, kind, typeName) AddProperty(igt, #name, dispid, #kind, typeName);
    SBGT_GTACTX_PROPERTIES(SBGT_ADD)
#undef SBGT_ADD
    AddAbout(igt);
    lib.types.push_back(igt);

    lib.types.push_back(Enumeration(
        "gtAction",
        {SBGT_GT_ACTIONS(SBGT_ENUM_PAIR)}));
    {
        std::vector<EnumValue> f;
        // Gives COMPFACTOR_1 through COMPFACTOR_9 with the values 1 to 9.
        for (int i = 1; i <= 9; ++i) f.push_back({"COMPFACTOR_" + std::to_string(i), i});
        lib.types.push_back(Enumeration("gtCompFactor", f));
    }
    lib.types.push_back(Enumeration(
        "gtErrorCode",
        {SBGT_GT_RESULTS(SBGT_ENUM_PAIR)}));
    lib.types.push_back(Enumeration(
        "gtSubOptions",
        {SBGT_GT_SUBOPTIONS(SBGT_ENUM_PAIR)}));

    TypeDesc ugtEvents{TypeKind::DispInterface, "_IugtactxEvents", DIID__IugtactxEvents,
                       "Selbrik-GT GUNZIP and UNTAR  Event Interface"};
    ugtEvents.source = true;
    AddStandardEvents(ugtEvents, "UGT");
    // Only the decompression events get a sixth event, DISPID 6, with a single long parameter.
    AddEvent(ugtEvents, "UGTTIEnumCallback", 6, {L("plUGTRetCode")});
    lib.types.push_back(ugtEvents);

    TypeDesc ugtClass{TypeKind::CoClass, "ugtactx", CLSID_ugtactx, "ugtactx Class"};
    // A coclass names its default interface and its event source by string, so these must match
    // the TypeDesc names above exactly.
    ugtClass.defaultInterface = "Iugtactx";
    ugtClass.defaultSource = "_IugtactxEvents";
    lib.types.push_back(ugtClass);
    return lib;
}

}  // namespace

const morven::com::TypeLibrary& TypeLibrary() {
    // Built on the first call; C++ runs this initialisation once even with concurrent callers, and
    // the reference stays valid while the library is loaded.
    static const morven::com::TypeLibrary lib = Build();
    return lib;
}

}  // namespace sbgt
