// ctlhost: a control container for the command line. It registers a component library, creates a control
// by ProgID through the registry and the loader, sets properties by name, runs ActionGT, and prints the
// result, every event it received (with its arguments by name) and the properties it reads back. Events'
// by-reference arguments can be answered from the command line. `ctlhost --help` tells it all.
//
// Output lines (standard output):
//   register LIB: 0x00000000
//   created NAME
//   set NAME: 0x00000000
//   event NAME ARG=VALUE ...
//   action N NAME: 0x00000000
//   ErrorCode=N
//   NAME=VALUE
// A failed action also gets "ctlhost: action N NAME failed: ErrorCode E CODENAME: text" on standard error,
// with the library's own text for the code. Exit status: 0 when every step succeeded and the action's
// ErrorCode is 0; 1 when a step failed or the action gave another ErrorCode; 2 on bad arguments (an unknown
// option, action or property, each named on standard error).
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <iterator>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/client.h"
#include "platform/com/loader.h"

using namespace morven::com;

namespace {

// Drives one control from the command line. main turns the options into lists, registers
// libraries, and creates the control from a class id or a ProgID through the Loader. It then reads
// the class's type description to get property types, the event interface and the enumerations
// that name actions and results. Every name given is checked before anything is set. Properties
// are then put in order, the action runs by putting ActionGT, ErrorCode and the requested
// properties are printed, and the sink and control are released before any library is
// unregistered. Hr, Quote, Show and Parse convert between command-line text and VARIANTs, while
// the action tables only feed --help.
std::string Hr(HRESULT hr) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(hr));
    return b;
}

// Wraps the text in double quotes and puts a backslash before each quote or backslash. Bytes below
// 32 become \xNN, so a"b plus a newline prints as "a\"b\x0A"; bytes of 128 and up pass through
// unchanged, keeping UTF-8 text readable.
std::string Quote(const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        if (c < 32) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            r += b;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r + "\"";
}

// VariantCopyInd copies through a by-reference VARIANT, so an event's by-reference I4 or BSTR
// prints its current value rather than a pointer. The local Variant owns the copy.
std::string Show(const VARIANT& given) {
    Variant v;
    VariantCopyInd(&v, &given);
    switch (v.vt) {
        case VT_EMPTY: return "(empty)";
        case VT_NULL: return "(null)";
        case VT_BSTR: return Quote(Utf8FromBstr(v.bstrVal));
        case VT_BOOL: return v.boolVal ? "true" : "false";
        // Byte arrays print as hex pairs after "hex:", e.g. bytes 0A 1B FF print as hex:0A1BFF,
        // which Parse reads back into the same bytes.
        case VT_ARRAY | VT_UI1: {
            std::string r = "hex:";
            // hi starts at -1, so if the upper bound of dimension 1 cannot be read the loop reads
            // nothing and the result is just "hex:".
            std::int32_t hi = -1;
            SafeArrayGetUBound(v.parray, 1, &hi);
            for (std::int32_t i = 0; i <= hi; ++i) {
                char b[4];
                std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char*>(v.parray->pvData)[i]);
                r += b;
            }
            return r;
        }
        default: return v.AsUtf8();
    }
}

// The hex: prefix wins over the property's type. Digits are read two at a time from index 4 while
// a full pair remains, so hex:0A1B gives the two bytes 0x0A and 0x1B.
Variant Parse(const std::string& text, VARTYPE vt) {
    if (text.rfind("hex:", 0) == 0) {
        std::string bytes;
        for (std::size_t i = 4; i + 1 < text.size(); i += 2)
            bytes += static_cast<char>(std::strtol(text.substr(i, 2).c_str(), nullptr, 16));
        return Variant::Bytes(bytes);
    }
    // Only these four spellings are words for a flag. Any other flag value, such as "1", goes on
    // to the number path and is sent as an I4.
    if (vt == VT_BOOL) {
        if (text == "true" || text == "True") return Variant::Bool(true);
        if (text == "false" || text == "False") return Variant::Bool(false);
    }
    if (vt == VT_I4 || vt == VT_I2 || vt == VT_BOOL) {
        // A number beyond 32 bits goes as text, which the property then refuses instead of taking it cut.
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a decimal number: "12x" stops at 'x' and "" is empty, so both go
        // on as text.
        if (!text.empty() && !*end && errno == 0 && n >= INT32_MIN && n <= INT32_MAX)
            return Variant::I4(static_cast<std::int32_t>(n));
    }
    // Reached for text properties, for unnamed properties (typed VT_BSTR by the caller), and for
    // any value that did not parse.
    return Variant::Str(text);
}

// The actions of both controls, by number and name (their enumerations in the library's type description;
// 15 has no name there). Kept here so --help needs no library.
struct ActionName {
    int number;
    const char* name;
    const char* what;
};
// Number and name pairs for help output. --action resolves names through the loaded type
// description, not through these tables, so a name here has no effect on what runs.
const ActionName kUgtactxActions[] = {
    {0, "UGT_NO_ACTION", "nothing"},
    {1, "UGT_GUNZIP", "GTFile (.gz) -> its file in Destination"},
    {2, "UGT_UNTAR", "GTFile (.tar) -> its members (Filespec, TarIndex) below Destination"},
    {3, "UGT_GUNZIP_FILETOMEM", "GTFile (.gz) -> MemoryBlock (MemoryBlockSize bytes)"},
    {4, "UGT_GUNZIP_MEMTOMEM", "memory events in -> memory events out"},
    {5, "UGT_GUNZIP_FILETOMEM_STREAM", "GTFile (.gz) -> memory events"},
    {6, "UGT_UNTAR_FILETOMEM", "a member of GTFile (.tar) -> MemoryBlock"},
    {7, "UGT_UNTAR_FILETOMEM_STREAM", "a member of GTFile (.tar) -> memory events"},
    {8, "UGT_GETGZIPCOMMENT_SIZE", "GTFile (.gz) -> ReturnCount (comment size)"},
    {9, "UGT_GETGZIPCOMMENT", "GTFile (.gz) -> ReturnString"},
    {10, "UGT_GETGZIPINFO", "GTFile (.gz) -> the gzi_ properties"},
    {11, "UGT_UNTAR_COUNTALLMEMBERS", "GTFile (.tar) -> ReturnCount, ti_ of member 0"},
    {12, "UGT_UNTAR_GETNEXTINFO", "the ti_ properties of the next member"},
    {13, "UGT_UNTAR_COUNTNAMEDMEMBERS", "as 11, members matching Filespec"},
    {14, "UGT_UNTAR_GETNEXTNAMEDINFO", "as 12, members matching Filespec"},
    {15, "", "the ti_ properties of member TarIndex"},
};
const ActionName kGtactxActions[] = {
    {0, "GT_NO_ACTION", "nothing"},
    {1, "GT_GZIP", "ItemList (one file) -> GTFile (.gz), or each item -> Destination"},
    {2, "GT_TAR", "ItemList (files, folders, patterns) -> GTFile (.tar)"},
    {3, "GT_TAR_DELETE", "removes ItemList's members (or member TarIndex) from GTFile"},
    {4, "GT_GZIP_MEMTOFILE", "GTString or MemoryBlock -> GTFile (.gz), stored as ItemList"},
    {5, "GT_GZIP_MEMTOMEM", "memory events in -> memory events out"},
    {6, "GT_GZIP_MEMTOFILE_STREAM", "memory events -> GTFile (.gz), stored as ItemList"},
    {7, "GT_TAR_MEMTOFILE", "GTString or MemoryBlock -> a member ItemList of GTFile (.tar)"},
};

// An entry with an empty name, such as action 15, is listed as "(no name)" with its number, which
// --action accepts.
void ListActions(const char* progId, const ActionName* actions, std::size_t n) {
    std::printf("\nActions of %s (--action NUMBER or --action NAME):\n", progId);
    for (std::size_t i = 0; i < n; ++i)
        std::printf("  %2d  %-29s %s\n", actions[i].number, *actions[i].name ? actions[i].name : "(no name)",
                    actions[i].what);
}

// Prints and returns 0; main returns it at once, so no registry or library is touched by --help.
int Help() {
    std::printf(
        "usage: ctlhost [--registry FILE] [--register LIB] [--unregister LIB]\n"
        "               [--progid NAME [--set NAME=VALUE]... [--answer EVENT.ARG=VALUE]... [--action ACTION]\n"
        "                [--get NAME]...]\n"
        "\n"
        "Registers a component library, creates one of its controls and drives it: sets properties, runs one\n"
        "action, prints the events it fires and the properties asked for.\n"
        "\n"
        "Options:\n"
        "  --registry FILE          the registry file to use (else $MORVEN_COM_REGISTRY, else the user's own)\n"
        "  --register LIB           registers the library LIB (its DllRegisterServer) before anything else\n"
        "  --unregister LIB         unregisters LIB (after the control is done with)\n"
        "  --progid NAME            creates the control NAME: ugtactx.ugtactx.1 (GUNZIP, UNTAR) or\n"
        "                           gtactx.gtactx.1 (GZIP, TAR), or a class id {...}\n"
        "  --set NAME=VALUE         sets property NAME before the action (in the order given)\n"
        "  --answer EVENT.ARG=VALUE answers a by-reference argument of an event (e.g. UGTMajorStatus.UGTCancel=1)\n"
        "  --action ACTION          runs the action, given by number or name (ActionGT)\n"
        "  --get NAME               prints property NAME after the action\n"
        "  -h, --help               this text\n"
        "\n"
        "Properties are named as the control's interface names them (not case sensitive): bOverwriteFlag,\n"
        "GTFile, Destination, ... Values: true or false for flags (or a number), decimal numbers, hex:0A1B for a\n"
        "byte array (MemoryBlock), anything else is text. Example: --set GTFile=/tmp/a.tar.gz\n");
    ListActions("ugtactx.ugtactx.1", kUgtactxActions, std::size(kUgtactxActions));
    ListActions("gtactx.gtactx.1", kGtactxActions, std::size(kGtactxActions));
    std::printf(
        "\nAfter the action ErrorCode=N is printed; a result other than 0 is a failure: its name and the\n"
        "library's text go to standard error.\n"
        "Exit status: 0 every step succeeded and ErrorCode is 0; 1 a step failed or ErrorCode is not 0;\n"
        "2 bad arguments (an unknown option, action or property).\n");
    return 0;
}

// Status 2 keeps argument mistakes apart from failed steps, which give 1.
int BadArguments(const std::string& why) {
    std::fprintf(stderr, "ctlhost: %s (ctlhost --help lists what it takes)\n", why.c_str());
    return 2;
}

// A number given in full ("12", "-1"); nothing for anything else.
std::optional<std::int32_t> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // With n kept within 32 bits, "12" gives 12 and "-1" gives -1. "0x1" fails at 'x', and a value
    // too large for long fails on errno.
    if (*end || errno != 0 || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> registerLibs, unregisterLibs, gets;
    std::vector<std::pair<std::string, std::string>> sets;
    std::map<std::string, std::string> answers;  // "Event.Arg" -> value
    std::string progId;
    std::optional<std::string> actionText;
    // Options are read in order, so a bad option before --help already returns 2, while --help
    // reached first returns 0.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return Help();
        const bool takesValue = a == "--registry" || a == "--register" || a == "--unregister" || a == "--progid" ||
                                a == "--set" || a == "--answer" || a == "--action" || a == "--get";
        if (!takesValue) return BadArguments("unknown option '" + a + "'");
        if (i + 1 >= argc) return BadArguments("option " + a + " needs a value");
        // Every remaining option takes the next argument as its value, even one that starts with
        // "--".
        const std::string v = argv[++i];
        if (a == "--registry") {
            // Setting the variable here, before any Loader call, makes the registry named by
            // --registry the one every later step uses.
            setenv("MORVEN_COM_REGISTRY", v.c_str(), 1);
        } else if (a == "--register") {
            registerLibs.push_back(v);
        } else if (a == "--unregister") {
            unregisterLibs.push_back(v);
        } else if (a == "--progid") {
            progId = v;
        } else if (a == "--set" || a == "--answer") {
            const auto eq = v.find('=');
            // Splits at the first '=', so a value may itself contain '=', while an empty name is
            // refused. --set keeps every pair in order; a repeated --answer key keeps only the
            // last value.
            if (eq == std::string::npos || eq == 0) return BadArguments(a + " takes NAME=VALUE, not '" + v + "'");
            if (a == "--set")
                sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
            else
                answers[v.substr(0, eq)] = v.substr(eq + 1);
        } else if (a == "--action") {
            actionText = v;
        } else {
            gets.push_back(v);
        }
    }
    // Without --progid only registering and unregistering can happen, so options that need a
    // control are refused rather than ignored.
    if (progId.empty() && (actionText || !sets.empty() || !gets.empty() || !answers.empty()))
        return BadArguments("--set, --answer, --action and --get need --progid");

    int status = 0;
    for (const auto& lib : registerLibs) {
        const HRESULT hr = Loader::RegisterModule(lib);
        std::printf("register %s: %s\n", lib.c_str(), Hr(hr).c_str());
        // A failed registration stops before anything is created. The comma expression prints the
        // loader's own message, then returns 1.
        if (FAILED(hr)) return std::fprintf(stderr, "ctlhost: %s\n", Loader::LastError().c_str()), 1;
    }
    // With no control to create, unregistering runs right away. Each failure sets status 1 but the
    // remaining libraries are still tried.
    if (progId.empty()) {
        for (const auto& lib : unregisterLibs) {
            const HRESULT hr = Loader::UnregisterModule(lib);
            std::printf("unregister %s: %s\n", lib.c_str(), Hr(hr).c_str());
            if (FAILED(hr)) status = 1;
        }
        return status;
    }

    Loader loader;
    CLSID clsid;
    // A progId that parses as a GUID is used directly as the class id; any other text is looked up
    // in the registry as a ProgID.
    HRESULT hr = GuidFromString(progId) ? S_OK : loader.ClsidFromProgId(progId, &clsid);
    if (auto g = GuidFromString(progId)) clsid = *g;
    ComPtr<IDispatch> control;
    // Creation runs only if the class id was found, so hr reports whichever step failed first.
    if (SUCCEEDED(hr)) hr = loader.CreateInstance(clsid, IID_IDispatch, control.outVoid());
    if (FAILED(hr)) {
        std::printf("create %s: %s\n", progId.c_str(), Hr(hr).c_str());
        std::fprintf(stderr, "ctlhost: cannot create %s: %s\n", progId.c_str(),
                     hr == REGDB_E_CLASSNOTREG ? "the class is not registered" : Hr(hr).c_str());
        return 1;
    }
    std::printf("created %s\n", progId.c_str());

    // The class's description: the event interface to listen to, the property types, the names of its
    // actions and result codes.
    const TypeLibrary* lib = nullptr;
    const TypeDesc* cls = nullptr;
    {
        // The class's TypeLib value in the registry gives the library id. If any step is missing,
        // cls stays null and no event sink is made. Nothing is checked by name, every property is
        // typed as text, and only numeric actions work.
        RegistryTree t;
        loader.Registry().Read(t);
        if (auto libText = t.GetValue("CLSID\\" + GuidToString(clsid) + "\\TypeLib"))
            if (auto libid = GuidFromString(*libText))
                if (SUCCEEDED(loader.LoadTypeLibrary(*libid, &lib))) cls = lib->Find(clsid);
    }
    const TypeDesc* events = cls ? lib->Find(cls->defaultSource) : nullptr;
    const TypeDesc* iface = cls ? lib->Find(cls->defaultInterface) : nullptr;
    // Only PropertyGet members count, matched without regard to case. A name with no getter is
    // therefore treated as unknown.
    auto property = [&](const std::string& name) -> const MemberDesc* {
        if (iface)
            for (const auto& m : iface->members)
                if (m.kind == MemberKind::PropertyGet && EqualsNoCase(m.name, name)) return &m;
        return nullptr;
    };
    auto propertyType = [&](const std::string& name) -> VARTYPE {
        const MemberDesc* m = property(name);
        // An unknown property defaults to VT_BSTR, so its value is sent as text unless it starts
        // with hex:.
        return m ? m->vt : VT_BSTR;
    };
    // The enumeration a property's values are named by (ActionGT: the actions, ErrorCode: the results).
    auto valueName = [&](const char* prop, std::int32_t value) -> std::string {
        const MemberDesc* m = property(prop);
        // lib is non-null whenever m is, because iface could only be found through lib.
        const TypeDesc* e = m ? lib->Find(m->typeName) : nullptr;
        if (e && e->kind == TypeKind::Enumeration)
            for (const auto& v : e->values)
                if (v.value == value) return v.name;
        return {};
    };

    // Every name given is checked before anything is set or run.
    if (iface) {
        for (const auto& [name, value] : sets)
            if (!property(name)) return BadArguments(progId + " has no property '" + name + "'");
        for (const auto& name : gets)
            if (!property(name)) return BadArguments(progId + " has no property '" + name + "'");
    }
    std::int32_t action = 0;
    if (actionText) {
        // A number is taken as given even if it has no name, e.g. "15". Otherwise the ActionGT
        // property's enumeration is searched by name, ignoring case.
        if (const auto n = Number(*actionText)) {
            action = *n;
        } else {
            const MemberDesc* m = property("ActionGT");
            const TypeDesc* e = m && lib ? lib->Find(m->typeName) : nullptr;
            bool found = false;
            if (e)
                for (const auto& v : e->values)
                    if (EqualsNoCase(v.name, *actionText)) {
                        action = v.value;
                        found = true;
                    }
            if (!found) return BadArguments("unknown action '" + *actionText + "' for " + progId);
        }
    }

    ComPtr<EventSink> sink;
    if (events) {
        // The sink listens on the class's default source interface. Each event is matched by
        // dispid to its description; an unmatched event prints its numeric id and its arguments by
        // index.
        sink = ComPtr<EventSink>::Adopt(EventSink::Create(
            events->guid,
            [&](DISPID id, DISPPARAMS& p) {
                const MemberDesc* m = nullptr;
                for (const auto& e : events->members)
                    if (e.dispid == id) m = &e;
                std::string line = "event " + (m ? m->name : std::to_string(id));
                for (std::uint32_t k = 0; k < p.cArgs; ++k) {
                    VARIANT& arg = EventArg(p, k);
                    // Argument k is named after the member's k-th described parameter. Past the
                    // end of that list, the index itself is printed.
                    const std::string argName = m && k < m->params.size() ? m->params[k].name : std::to_string(k);
                    // An answer from the command line goes into the by-reference argument first.
                    if (m) {
                        auto it = answers.find(m->name + "." + argName);
                        // Only by-reference I4 and BSTR arguments are written. For example,
                        // --answer UGTMajorStatus.UGTCancel=1 stores 1 before the line prints, so
                        // the event line shows the answered value. A non-number answer to an I4
                        // argument gives 0.
                        if (it != answers.end() && (arg.vt & VT_BYREF)) {
                            if ((arg.vt & ~VT_BYREF) == VT_I4) {
                                *arg.plVal = static_cast<std::int32_t>(std::strtol(it->second.c_str(), nullptr, 10));
                            } else if ((arg.vt & ~VT_BYREF) == VT_BSTR) {
                                // The old string is freed before the new one replaces it, so the
                                // caller's argument owns exactly one BSTR.
                                SysFreeString(*arg.pbstrVal);
                                *arg.pbstrVal = BstrFromUtf8(it->second);
                            }
                        }
                    }
                    line += " " + argName + "=" + Show(arg);
                }
                std::printf("%s\n", line.c_str());
            }));
        // If connecting fails the sink is dropped; the control still runs, just without event
        // lines.
        if (FAILED(sink->Connect(control.get()))) sink.reset();
    }

    // A failed step is reported with its cause and sets status 1, but later steps still run, so
    // one bad set does not stop the action or the gets.
    auto failedStep = [&](const std::string& what, HRESULT h) {
        std::fprintf(stderr, "ctlhost: %s failed: %s%s\n", what.c_str(), Hr(h).c_str(),
                     h == DISP_E_UNKNOWNNAME || h == DISP_E_MEMBERNOTFOUND ? " (no such property)"
                     : h == DISP_E_TYPEMISMATCH                            ? " (a value of the wrong type)"
                     : h == DISP_E_OVERFLOW                                ? " (a number too large for the property)"
                     : h == E_INVALIDARG                                   ? " (a value the property refuses)"
                                                                           : "");
        status = 1;
    };
    for (const auto& [name, value] : sets) {
        // Each value is parsed by the type of its named property, so GTFile=12 goes as text while
        // a number property gets an I4.
        hr = PutPropertyByName(control.get(), name, Parse(value, propertyType(name)));
        std::printf("set %s: %s\n", name.c_str(), Hr(hr).c_str());
        if (FAILED(hr)) failedStep("set " + name, hr);
    }
    if (actionText) {
        const std::string name = valueName("ActionGT", action);
        const std::string shown = std::to_string(action) + (name.empty() ? "" : " " + name);
        // Putting ActionGT is what runs the action. Events fire during this call, so their lines
        // print before the "action" line.
        hr = PutPropertyByName(control.get(), "ActionGT", Variant::I4(action));
        std::printf("action %s: %s%s\n", shown.c_str(), Hr(hr).c_str(),
                    hr == E_NOTIMPL ? " (the engine for this action is not in this build)" : "");
        if (FAILED(hr)) failedStep("action " + shown, hr);
        Variant code;
        // ErrorCode is read even when putting ActionGT failed, so the control's own result is
        // still printed.
        if (SUCCEEDED(GetPropertyByName(control.get(), "ErrorCode", &code))) {
            const std::int32_t result = code.AsI4();
            std::printf("ErrorCode=%d\n", result);
            if (result != 0) {
                // The result's name from the type description, its text from the library itself.
                using ResultTextFn = const char* (*)(const GUID&, std::int32_t);
                // DllGetResultText is looked up in the library that serves this class. When it is
                // absent only the code and its enumeration name are shown.
                const auto text = reinterpret_cast<ResultTextFn>(loader.Symbol(clsid, "DllGetResultText"));
                const char* said = text ? text(clsid, result) : nullptr;
                const std::string codeName = valueName("ErrorCode", result);
                std::fprintf(stderr, "ctlhost: action %s failed: ErrorCode %d%s%s%s\n", shown.c_str(), result,
                             codeName.empty() ? "" : (" " + codeName).c_str(), said ? ": " : "", said ? said : "");
                status = 1;
            }
        }
    }
    for (const auto& name : gets) {
        Variant v;
        hr = GetPropertyByName(control.get(), name, &v);
        // A failed get prints the HRESULT in place of the value, keeping one line per requested
        // property.
        if (FAILED(hr)) {
            std::printf("%s: %s\n", name.c_str(), Hr(hr).c_str());
            failedStep("get " + name, hr);
        } else {
            std::printf("%s=%s\n", name.c_str(), Show(v).c_str());
        }
    }
    // The sink is disconnected and the control released before unregistering, so --unregister runs
    // only after the control is done with.
    if (sink) sink->Disconnect();
    sink.reset();
    control.reset();
    for (const auto& l : unregisterLibs) {
        hr = Loader::UnregisterModule(l);
        std::printf("unregister %s: %s\n", l.c_str(), Hr(hr).c_str());
        if (FAILED(hr)) status = 1;
    }
    std::fflush(stdout);
    return status;
}
