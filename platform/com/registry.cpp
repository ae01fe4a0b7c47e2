/*
 * A component registry is kept as a tree of keys. Each key has a case-insensitive name, an
 * optional default value, named text values and owned child keys. RegistryTree walks
 * backslash-separated paths over that tree, and Serialise and Parse turn it into and out of a
 * .reg-like text. RegistryFile keeps the text in a file guarded by flock on a companion ".lock"
 * file. Read takes the lock shared; Update takes it exclusive for the whole read, edit and replace
 * sequence, so two Updates run one after the other and each starts from the file the previous one
 * wrote.
 */
#include "platform/com/registry.h"
#include "platform/core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace morven::com {

// The search is linear and case-insensitive. Children are held through unique_ptr, so a returned
// pointer stays valid while siblings are added, until that key itself is removed.
RegKey* RegKey::Child(std::string_view n) const {
    for (const auto& k : subkeys)
        if (EqualsNoCase(k->name, n)) return k.get();
    return nullptr;
}

// An existing child of that name is returned, so creating twice is harmless and the first spelling
// of the name is kept.
RegKey& RegKey::CreateChild(std::string_view n) {
    if (RegKey* k = Child(n)) return *k;
    subkeys.push_back(std::make_unique<RegKey>());
    subkeys.back()->name = std::string(n);
    return *subkeys.back();
}

bool RegKey::RemoveChild(std::string_view n) {
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it)
        if (EqualsNoCase((*it)->name, n)) {
            subkeys.erase(it);
            return true;
        }
    return false;
}

const std::string* RegKey::Value(std::string_view n) const {
    // An empty name denotes the default value, which is written as "@" in the text form.
    if (n.empty()) return defaultValue ? &*defaultValue : nullptr;
    for (const auto& [k, v] : values)
        if (EqualsNoCase(k, n)) return &v;
    return nullptr;
}

void RegKey::SetValue(std::string_view n, std::string v) {
    if (n.empty()) {
        defaultValue = std::move(v);
        return;
    }
    for (auto& [k, old] : values)
        if (EqualsNoCase(k, n)) {
            old = std::move(v);
            return;
        }
    values.emplace_back(std::string(n), std::move(v));
}

bool RegKey::RemoveValue(std::string_view n) {
    if (n.empty()) {
        const bool had = defaultValue.has_value();
        defaultValue.reset();
        return had;
    }
    for (auto it = values.begin(); it != values.end(); ++it)
        if (EqualsNoCase(it->first, n)) {
            values.erase(it);
            return true;
        }
    return false;
}

namespace {
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        if (end > pos) parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}
}  // namespace

// The walk starts at the root, so an empty path finds the root itself.
RegKey* RegistryTree::Find(std::string_view path) const {
    const RegKey* k = &root_;
    for (auto part : SplitPath(path)) {
        k = k->Child(part);
        if (!k) return nullptr;
    }
    return const_cast<RegKey*>(k);
}

RegKey& RegistryTree::Create(std::string_view path) {
    RegKey* k = &root_;
    for (auto part : SplitPath(path)) k = &k->CreateChild(part);
    return *k;
}

// An empty path would name the root, which cannot be removed. Removing a key drops its whole
// subtree.
bool RegistryTree::Remove(std::string_view path) {
    auto parts = SplitPath(path);
    if (parts.empty()) return false;
    const auto last = parts.back();
    parts.pop_back();
    RegKey* parent = &root_;
    for (auto part : parts) {
        parent = parent->Child(part);
        if (!parent) return false;
    }
    return parent->RemoveChild(last);
}

std::optional<std::string> RegistryTree::GetValue(std::string_view path, std::string_view name) const {
    const RegKey* k = Find(path);
    if (!k) return std::nullopt;
    const std::string* v = k->Value(name);
    if (!v) return std::nullopt;
    return *v;
}

// Missing keys along the path are created before the value is set.
void RegistryTree::SetValue(std::string_view path, std::string_view name, std::string value) {
    Create(path).SetValue(name, std::move(value));
}

namespace {
// A quote or backslash gets a backslash in front and a newline becomes \n, so a"b is written as
// "a\"b"; ReadQuoted undoes exactly this.
std::string Quote(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        if (c == '\n') {
            r += "\\n";
            continue;
        }
        r += c;
    }
    return r + "\"";
}

// The walk is depth-first with paths joined by backslashes, so [CLSID] is written before
// [CLSID\X]. The root, with its empty path, gets no header, and its own values are not written.
void SerialiseKey(const RegKey& k, const std::string& path, std::string& out) {
    if (!path.empty()) {
        out += "[" + path + "]\n";
        if (k.defaultValue) out += "@=" + Quote(*k.defaultValue) + "\n";
        for (const auto& [n, v] : k.values) out += Quote(n) + "=" + Quote(v) + "\n";
    }
    for (const auto& s : k.subkeys) SerialiseKey(*s, path.empty() ? s->name : path + "\\" + s->name, out);
}

// Reads a quoted text at pos (which holds the opening quote); advances pos past the closing quote.
bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
    // The result is false when there is no opening quote, the text is unterminated, or a backslash
    // comes last. Backslash-n becomes a newline, and any other escaped character stands for
    // itself.
    if (pos >= line.size() || line[pos] != '"') return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size()) return false;
            c = line[pos] == 'n' ? '\n' : line[pos];
        }
        out += c;
    }
    return false;
}
}  // namespace

std::string RegistryTree::Serialise() const {
    std::string out = "; component registry\n";
    SerialiseKey(root_, "", out);
    return out;
}

// Lines are counted from 1 for the error text. A header creates its key along with any missing
// parents and makes it current. A repeated header reopens the same key, and a repeated value name
// keeps the later value.
std::optional<RegistryTree> RegistryTree::Parse(std::string_view text, std::string* error) {
    RegistryTree t;
    RegKey* current = nullptr;
    std::size_t pos = 0;
    int lineNo = 0;
    auto fail = [&](const char* what) -> std::optional<RegistryTree> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
        return std::nullopt;
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // A trailing carriage return is stripped, so files with CRLF line ends parse too.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // "[]" is rejected, since a header needs at least one character between the brackets.
            // The path inside is used as it stands, without unescaping.
            if (line.back() != ']' || line.size() < 3) return fail("bad key header");
            current = &t.Create(line.substr(1, line.size() - 2));
            continue;
        }
        if (!current) return fail("value outside a key");
        std::string name, value;
        std::size_t p = 0;
        // '@' marks the default value, stored through SetValue with an empty name; a quoted name
        // must not be empty.
        if (line[0] == '@') {
            p = 1;
        } else if (!ReadQuoted(line, p, name) || name.empty()) {
            return fail("bad value name");
        }
        if (p >= line.size() || line[p] != '=') return fail("missing '='");
        ++p;
        // Text after the closing quote of the value rejects the line.
        if (!ReadQuoted(line, p, value) || p != line.size()) return fail("bad value");
        current->SetValue(name, std::move(value));
    }
    return t;
}

// The order is MORVEN_COM_REGISTRY, then XDG_CONFIG_HOME, then HOME with "/.config" added, then
// /tmp, each used only when set and non-empty. With only HOME=/home/u set, the path is
// /home/u/.config/morven/com-registry.reg.
std::string RegistryFile::DefaultPath() {
    if (const char* p = std::getenv("MORVEN_COM_REGISTRY"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = "/tmp";
    return base + "/morven/com-registry.reg";
}

namespace {
// Holds flock on "<path>.lock" for its lifetime.
class FileLock {
public:
    // Parent folders are made first so the lock file can be created on a first run. flock is
    // retried on EINTR; any other failure closes the descriptor, leaving ok() false.
    FileLock(const std::string& path, bool exclusive) {
        MakeParentFolders(path);
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        int r;
        do r = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A missing file counts as an empty registry, so the first Update can create it. Any other open
// failure, a read error or a parse error gives REGDB_E_READREGDB.
HRESULT ReadUnlocked(const std::string& path, RegistryTree& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) {
            out = RegistryTree();
            return S_OK;
        }
        return REGDB_E_READREGDB;
    }
    std::string text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) return REGDB_E_READREGDB;
    auto t = RegistryTree::Parse(text);
    if (!t) return REGDB_E_READREGDB;
    out = std::move(*t);
    return S_OK;
}

}  // namespace

HRESULT RegistryFile::Read(RegistryTree& out) const {
    // The shared lock lets readers run together but waits for an Update in progress, so a
    // half-written file is never read.
    FileLock lock(path_, false);
    if (!lock.ok()) return REGDB_E_READREGDB;
    return ReadUnlocked(path_, out);
}

// The file is rewritten only when both the read and the edit succeed, and the edit's own success
// code, such as S_FALSE, is passed back.
HRESULT RegistryFile::Update(const std::function<HRESULT(RegistryTree&)>& edit) const {
    FileLock lock(path_, true);
    if (!lock.ok()) return REGDB_E_WRITEREGDB;
    RegistryTree t;
    HRESULT hr = ReadUnlocked(path_, t);
    if (FAILED(hr)) return hr;
    hr = edit(t);
    if (FAILED(hr)) return hr;
    if (!ReplaceFileAtomically(path_, t.Serialise())) return REGDB_E_WRITEREGDB;
    return hr;
}

}  // namespace morven::com
