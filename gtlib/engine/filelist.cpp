/*
 * Turns item-list parts into the state's item list. A part is split into a folder and a name
 * pattern. That folder is read, and with recursion so is each subfolder whose name does not start
 * with a point. Each regular file that passes the link, hidden, locked and archive checks gets a
 * stored name from StoredName, and it is kept only if the include/exclude patterns select it.
 * Patterns go through StoredName too, without the relative-path and long-name steps, so both sides
 * compare in one form. Checks that leave an item out say so in the event log. Sorting, merging and
 * the date window come after all parts are added.
 */
#include "gtlib/engine/filelist.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <new>

#include "gtlib/engine/gt_state.h"
#include "gtlib/engine/message_table.h"
#include "platform/core/text.h"

namespace gtlib {
namespace {

// Names are compared and changed in case for the ASCII letters only, whatever locale the host has set.
using morven::LowerAscii;
using morven::UpperAscii;

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Matches one part (base or extension) of a pattern: a leading "*" takes anything; otherwise both are cut
// at the pattern's first "*" and compared byte by byte, "?" standing for any byte.
bool MatchPart(std::string_view pat, std::string_view name) {
    if (!pat.empty() && pat.front() == '*') return true;
    // Example: pattern "ab*" and name "abcdef" are both cut to "ab" and match. Name "a" stays "a",
    // whose size differs from "ab", so a pattern part needs at least as many bytes as come before
    // its star.
    const std::size_t star = pat.find('*');
    if (star != std::string_view::npos) {
        pat = pat.substr(0, star);
        name = name.substr(0, std::min(star, name.size()));
    }
    // Sizes must be equal because "?" stands for exactly one byte: "a?" matches "ab" but not "a"
    // or "abc".
    if (pat.size() != name.size()) return false;
    for (std::size_t i = 0; i < pat.size(); ++i)
        if (pat[i] != '?' && LowerAscii(pat[i]) != LowerAscii(name[i])) return false;
    return true;
}

// Cuts at every separator and keeps empty pieces: "a//b/" gives "a", "", "b", "", and an empty
// string gives one empty piece. The views point into `s`, which must outlive them.
std::vector<std::string_view> Components(std::string_view s, std::string_view seps) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Rounds to the nearest second: 10 s plus 500000000 ns gives 11, and 10 s plus 499999999 ns gives
// 10.
std::int64_t RoundedSeconds(const struct timespec& ts) {
    return static_cast<std::int64_t>(ts.tv_sec) + (ts.tv_nsec >= 500000000L ? 1 : 0);
}

// Folders get only the sub-folder bit and everything else gets the archive bit. Read-only comes
// from the owner's write bit alone. Hidden comes from a leading point in `name`, which is the
// entry's own name, not the path.
std::uint32_t AttributesOf(const struct stat& sb, std::string_view name) {
    std::uint32_t a = 0;
    if (S_ISDIR(sb.st_mode)) a |= ATTR_SUBDIR;
    else a |= ATTR_ARCHIVE;
    if ((sb.st_mode & S_IWUSR) == 0) a |= ATTR_READONLY;
    if (!name.empty() && name.front() == '.') a |= ATTR_HIDDEN;
    return a;
}

// Returns the part after the last "/" or "\"; a path ending in a separator gives an empty name.
std::string BaseName(std::string_view path) {
    const std::size_t p = path.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

// Why a pack leaves an item out, as the event log says it after "[Skipped]".
namespace left_out {
constexpr const char* kDotFolder = "folder whose name starts with a point";
constexpr const char* kHidden = "hidden file, packed only with bIncludeSysHidden";
constexpr const char* kEmptyFolder = "empty folder";
constexpr const char* kFolderLink = "link to a folder, not followed";
constexpr const char* kDanglingLink = "link to nothing";
constexpr const char* kOutsideLink = "link leads out of the folder being packed";
constexpr const char* kNotAFile = "neither file nor folder";
constexpr const char* kLocked = "cannot be opened for reading";
}  // namespace left_out

// "<path> [Skipped] (<why>)" in the event log of the run.
void LeftOut(GtEngineState& st, const std::string& path, const char* why) {
    st.LogEvent(MessageWithPath(kMsgItemSkipped, path) + " (" + why + ")");
}

// Whether `path` resolves to a place inside the folder `root` (already resolved).
bool ResolvesInside(const std::string& path, const std::string& root) {
    // realpath resolves every link on the way, so the test is on the final target. An empty root
    // (one Resolved could not resolve) or a path that cannot be resolved counts as outside.
    char buf[PATH_MAX];
    if (root.empty() || ::realpath(path.c_str(), buf) == nullptr) return false;
    const std::string_view target = buf;
    // The target must be longer than root and have a "/" right after it. So "/data/ab/x" is inside
    // "/data/ab", while "/data/abc" and "/data/ab" itself are not.
    return root == "/" ? true : target.size() > root.size() && target.starts_with(root) && target[root.size()] == '/';
}

// An empty folder means the working folder. A folder realpath cannot resolve yields an empty
// string, which makes ResolvesInside reject every link.
std::string Resolved(const std::string& folder) {
    char buf[PATH_MAX];
    return ::realpath(folder.empty() ? "." : folder.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Maps the state's options onto NameRules; keepDirectoryNames is inverted into noDirectoryNames.
NameRules RulesOf(const GtEngineState& st, const std::string& relativeFolder) {
    NameRules r;
    r.noDirectoryNames = !st.keepDirectoryNames;
    r.dosify = st.dosify;
    r.relativePath = (st.subOptions & GTSO_RELATIVE_PATH) != 0;
    r.ignoreLongNames = (st.subOptions & GTSO_IGNORELONGNAMES) != 0;
    r.mangleLongNames = (st.subOptions & GTSO_MANGLELONGNAMES) != 0;
    r.relativeFolder = relativeFolder;
    return r;
}

// Scans one folder for files whose names match `pattern` (an exact name when it holds no wildcard). A link
// is read through only when it leads to a file inside `root`, the folder being packed (resolved).
int ScanFolder(const std::string& folder, const std::string& pattern, GtEngineState& st,
               const std::string& relativeFolder, const std::string& root) {
    const std::string dirPath = folder.empty() ? "." : folder;
    // The prefix ends in exactly one "/" so that prefix + name is a path; an empty folder gives
    // names relative to the working folder.
    const std::string prefix = folder.empty() ? "" : (folder.back() == '/' ? folder : folder + "/");
    const bool exact = !HasWildcard(pattern);
    // A pattern ending in a point asks for names with no point at all. MatchName alone lets "*."
    // take "a.b." (its extension after the last point is empty), and this flag drops it.
    const bool noPointOnly = !pattern.empty() && pattern.back() == '.';
    std::vector<std::string> names;
    // An exact name is not looked up in the folder listing. Whether it exists is left to the lstat
    // below, which skips it silently if it does not.
    if (exact) {
        names.push_back(pattern);
    } else {
        DIR* d = ::opendir(dirPath.c_str());
        // A folder that cannot be opened adds nothing and is not an error.
        if (!d) return GTE_OK;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view n = e->d_name;
            if (n == "." || n == "..") continue;
            if (!MatchName(pattern, n)) continue;
            if (noPointOnly && n.find('.') != std::string_view::npos) continue;
            names.emplace_back(n);
        }
        ::closedir(d);
        // Sorted so files are added in byte order of their names, whatever order readdir gives.
        std::sort(names.begin(), names.end());
    }
    for (const std::string& n : names) {
        const std::string path = prefix + n;
        struct stat lsb {};
        // An entry that vanished or cannot be examined since the listing is skipped without a log
        // line.
        if (::lstat(path.c_str(), &lsb) != 0) continue;
        // For a link, stat replaces this with its target's facts, so every later test (folder,
        // regular file, attributes, time) is about the target.
        struct stat sb = lsb;
        const bool link = S_ISLNK(lsb.st_mode);
        if (link && ::stat(path.c_str(), &sb) != 0) {
            LeftOut(st, path, left_out::kDanglingLink);
            continue;
        }
        // Folders never become items here, whether reached directly or through a link.
        if (S_ISDIR(sb.st_mode)) {
            // A folder is reached by the recursion, which tells of a link to one itself.
            if (link && !st.recurse) LeftOut(st, path, left_out::kFolderLink);
            continue;
        }
        // Devices, pipes, sockets and the like are left out with a log line.
        if (!S_ISREG(sb.st_mode)) {
            LeftOut(st, path, left_out::kNotAFile);
            continue;
        }
        // Tested only once the target is known to be a regular file, so each link is logged for
        // one reason at most.
        if (link && !ResolvesInside(path, root)) {
            LeftOut(st, path, left_out::kOutsideLink);
            continue;
        }
        // Attributes come from the target's mode, but the hidden bit comes from the link's own
        // name `n`.
        const std::uint32_t attrs = AttributesOf(sb, n);
        // AttributesOf never sets the system bit, so this leaves out names starting with a point.
        if ((attrs & (ATTR_HIDDEN | ATTR_SYSTEM)) && !st.includeSysHidden) {
            LeftOut(st, path, left_out::kHidden);
            continue;
        }
        // The lock test only opens the file for reading and closes it again; a file that cannot be
        // opened is left out.
        if (st.subOptions & GTSO_SKIPLOCKEDFILES) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0) {
                LeftOut(st, path, left_out::kLocked);
                continue;
            }
            ::close(fd);
        }
        // AttributesOf gives every regular file the archive bit, so with GTSO_JUST_ARCHIVED each
        // file reaching here passes. GTSO_RESET_ARCHIVED clears the bit only in the attributes
        // recorded for the item, not on disk.
        std::uint32_t recorded = attrs;
        if (st.subOptions & GTSO_JUST_ARCHIVED) {
            if (!(attrs & ATTR_ARCHIVE)) continue;
            if (st.subOptions & GTSO_RESET_ARCHIVED) recorded &= ~ATTR_ARCHIVE;
        }
        // Stops at the first failure (only GTE_MEM can come from AddItemToList); items already
        // added stay in the list.
        const int rc = AddItemToList(path, RoundedSeconds(sb.st_mtim), recorded, st, relativeFolder);
        if (rc != GTE_OK) return rc;
    }
    return GTE_OK;
}

}  // namespace

std::string NativePath(std::string_view path) {
    std::string r(path);
    std::replace(r.begin(), r.end(), '\\', '/');
    return r;
}

// Example: `"My File.txt" doc/a.txt` gives "My File.txt" and "doc\a.txt". Quotes may sit inside a
// part, so `a"b c"d` is the single part "ab cd". An unclosed quote runs to the end of the text,
// and each part is cut to kMaxPath bytes.
std::vector<std::string> SplitListText(std::string_view text) {
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false, any = false;
    auto flush = [&] {
        if (any && !cur.empty()) parts.push_back(cur.substr(0, kMaxPath));
        cur.clear();
        any = false;
    };
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            flush();
        } else {
            cur.push_back(c == '/' ? '\\' : c);
            any = true;
        }
    }
    flush();
    return parts;
}

bool ValidFileName(std::string_view name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 32) return false;
        if (c == '*' || c == '<' || c == '>' || c == '?' || c == '|') return false;
    }
    return true;
}

// Example: "readme.txt" is short. "longfilename.c" has 12 bytes before its point and "a.html" has
// 4 after it, so both are long. Everything after the first point counts, so "a.b.c" (3 bytes
// "b.c") is short.
bool IsLongName(std::string_view name) {
    if (name.find_first_of(" \"") != std::string_view::npos) return true;
    for (std::string_view part : Components(name, "/\\:")) {
        const std::size_t dot = part.find('.');
        if (dot == std::string_view::npos) {
            if (part.size() > 8) return true;
        } else if (dot > 8 || part.size() - dot - 1 > 3) {
            return true;
        }
    }
    return false;
}

// Each "/"-separated part is rebuilt: blanks and quotes are dropped, every point switches to the
// extension and is itself dropped, and a character is appended only while it fits. So "my long
// name.html" becomes "mylongna.htm" and "a.b.c" becomes "a.bc".
std::string MangleName(std::string_view name) {
    std::string out;
    bool firstPart = true;
    for (std::string_view part : Components(name, "/")) {
        if (!firstPart) out.push_back('/');
        firstPart = false;
        std::string base, ext;
        bool afterDot = false;
        for (std::size_t i = 0; i < part.size();) {
            const unsigned char c = static_cast<unsigned char>(part[i]);
            // A multi-byte character is kept whole or not at all.
            std::size_t len = 1;
            // A lead byte of 0xC0 or above takes the continuation bytes (10xxxxxx) after it; a
            // stray continuation byte is taken alone. A character too long for the space left is
            // skipped, yet a shorter one after it may still fit.
            if (c >= 0xC0) {
                while (i + len < part.size() && (static_cast<unsigned char>(part[i + len]) & 0xC0) == 0x80) ++len;
            }
            const std::string_view ch = part.substr(i, len);
            i += len;
            if (ch == " " || ch == "\"") continue;
            if (ch == ".") {
                afterDot = true;
                continue;
            }
            std::string& dst = afterDot ? ext : base;
            if (dst.size() + ch.size() <= (afterDot ? 3u : 8u)) dst.append(ch);
        }
        out += base;
        // A part that had a point keeps it even with an empty extension: "name." stays "name.".
        if (afterDot) out += "." + ext;
    }
    return out;
}

// The steps run in a fixed order, each on the result of the one before. The case test against
// relativeFolder lowers a copy, not the name itself.
std::optional<std::string> StoredName(std::string_view path, const NameRules& rules) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    // Example: "//srv/share/dir/f" loses "//srv/share" and becomes "/dir/f", whose leading "/" the
    // loop below drops. With no "/" after the share, or none after the server, the whole name goes
    // and no value results.
    if (s.size() >= 2 && s[0] == '/' && s[1] == '/') {
        // "//server/share/": drop server and share with the slashes after them.
        std::size_t p = s.find('/', 2);
        p = p == std::string::npos ? s.size() : s.find('/', p + 1);
        s.erase(0, p == std::string::npos ? s.size() : p);
    } else if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
        s.erase(0, 2);
    }
    // "." and ".." never reach a stored name.
    std::string clean;
    // Empty, "." and ".." components are dropped, not resolved: "a/./b/../c" becomes "a/b/c".
    for (std::string_view c : Components(s, "/")) {
        if (c.empty() || c == "." || c == "..") continue;
        if (!clean.empty()) clean.push_back('/');
        clean.append(c);
    }
    // A trailing "/" marks a folder name and is kept when anything remains.
    if (!s.empty() && s.back() == '/' && !clean.empty()) clean.push_back('/');
    s = std::move(clean);
    // With directory names dropped, a folder name such as "dir/" becomes empty and is dropped at
    // the end.
    if (rules.noDirectoryNames) {
        const std::size_t p = s.rfind('/');
        if (p != std::string::npos) s.erase(0, p + 1);
    }
    if (rules.dosify)
        for (char& c : s) c = UpperAscii(c);
    // relativeFolder is lower case, as BuildFileList builds it, so the test ignores the name's
    // case. With "src/", "Src/main.c" becomes "main.c"; a name equal to the folder itself leaves
    // nothing and gives no value.
    if (rules.relativePath && !rules.relativeFolder.empty()) {
        if (LowerAscii(s).starts_with(rules.relativeFolder)) {
            s.erase(0, rules.relativeFolder.size());
            if (s.empty()) return std::nullopt;
            if (rules.dosify)
                for (char& c : s) c = UpperAscii(c);
        }
    }
    // Long names are judged last, on the name as the steps above left it.
    if (IsLongName(s)) {
        if (rules.ignoreLongNames) return std::nullopt;
        if (rules.mangleLongNames) s = MangleName(s);
    }
    if (s.empty()) return std::nullopt;
    return s;
}

// Without a "/" in the pattern only the name's last component is compared; with one, the whole
// stored name is.
bool MatchName(std::string_view pattern, std::string_view name) {
    if (pattern.find('/') == std::string_view::npos) {
        const std::size_t p = name.rfind('/');
        if (p != std::string_view::npos) name = name.substr(p + 1);
    }
    // Base and extension are split at the last point. A pattern with no point takes any extension
    // when it ends in "*" ("read*" matches "readme.txt"); otherwise it takes only names without
    // any point.
    std::string_view pb = pattern, pe;
    bool patExt = false;
    if (const std::size_t d = pattern.rfind('.'); d != std::string_view::npos) {
        pb = pattern.substr(0, d);
        pe = pattern.substr(d + 1);
        patExt = true;
    } else if (!pattern.empty() && pattern.back() == '*') {
        pe = "*";
        patExt = true;
    }
    std::string_view nb = name, ne;
    if (const std::size_t d = name.rfind('.'); d != std::string_view::npos) {
        nb = name.substr(0, d);
        ne = name.substr(d + 1);
    }
    if (!MatchPart(pb, nb)) return false;
    // Names with a point anywhere fail here, "a." included, although its extension is empty.
    if (!patExt) return ne.empty() && name.find('.') == std::string_view::npos;
    return MatchPart(pe, ne);
}

// Every entry is tried, so an exclude match drops the name wherever it stands in the list, even
// after an include match.
bool IsSelected(const PatternList& patterns, std::string_view storedName) {
    if (patterns.entries.empty()) return true;
    bool included = false;
    for (const PatternEntry& e : patterns.entries) {
        if (!MatchName(e.pattern, storedName)) continue;
        if (e.kind == 'x') return false;
        included = true;
    }
    return included || patterns.includeCount == 0;
}

// The list is rebuilt from scratch. A pattern loses drive, server/share, "." and ".." parts (and
// its folders when directory names are dropped) and is upper-cased by dosify like the names it
// meets. A pattern with nothing left is skipped.
int ParsePatternLists(GtEngineState& st, std::string_view includeList, std::string_view excludeList) {
    try {
        st.patterns = {};
        NameRules rules = RulesOf(st, {});
        rules.relativePath = rules.ignoreLongNames = rules.mangleLongNames = false;
        for (auto [text, kind] : {std::pair{includeList, 'i'}, std::pair{excludeList, 'x'}}) {
            for (const std::string& part : SplitListText(text)) {
                auto name = StoredName(part, rules);
                if (!name) continue;
                st.patterns.entries.push_back({*name, kind});
                if (kind == 'i') ++st.patterns.includeCount;
            }
        }
    } catch (const std::bad_alloc&) {
        return GTE_MEM;
    }
    return GTE_OK;
}

// Items the rules drop or the patterns reject are skipped with GTE_OK; only running out of memory
// fails.
int AddItemToList(std::string_view sourcePath, std::int64_t time, std::uint32_t attributes, GtEngineState& st,
                  const std::string& relativeFolder) {
    try {
        auto name = StoredName(sourcePath, RulesOf(st, relativeFolder));
        if (!name || !IsSelected(st.patterns, *name)) return GTE_OK;
        GtListItem item;
        item.sourcePath = NativePath(sourcePath);
        item.storedName = std::move(*name);
        item.time = time;
        item.attributes = attributes;
        st.items.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return GTE_MEM;
    }
    return GTE_OK;
}

// A memory item skips the name rules and the selection. Its stored name only gets "/" for "\", its
// time is the current time and its attributes are 0.
int AddMemoryItem(std::string_view part, GtEngineState& st) {
    if (!ValidFileName(part)) return GTE_PARMS;
    try {
        GtListItem item;
        item.sourcePath = std::string(part);
        item.storedName = std::string(part);
        std::replace(item.storedName.begin(), item.storedName.end(), '\\', '/');
        item.time = static_cast<std::int64_t>(std::time(nullptr));
        item.attributes = 0;
        item.memory = true;
        st.items.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return GTE_MEM;
    }
    return GTE_OK;
}

int BuildFileList(std::string_view part, GtEngineState& st) {
    std::string path = NativePath(part);
    std::string drive;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        drive = path.substr(0, 2);  // no drives on Linux: the letter is ignored
        path.erase(0, 2);
    }
    const std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (pattern.empty()) return GTE_OK;
    // Folder for the relative-path rule: lower case, "/" separators, no leading "/", no "." or "..".
    std::string rel;
    for (std::string_view c : Components(folder, "/")) {
        if (c.empty() || c == "." || c == "..") continue;
        rel.append(LowerAscii(c));
        rel.push_back('/');
    }
    std::string search = folder;
    // The trailing "/" is dropped except from the root "/" itself.
    if (search.size() > 1 && search.back() == '/') search.pop_back();

    // Resolved once, so links met anywhere in the recursion must lead inside the part's top
    // folder.
    const std::string root = Resolved(search);
    if (!st.recurse) {
        st.Pump();
        return ScanFolder(search, pattern, st, rel, root);
    }
    // Depth first: subfolders are pushed in descending order, so the smallest name is popped next.
    // Each folder is scanned before its children, and siblings come in ascending byte order.
    std::vector<std::string> stack;
    std::string current = search;
    for (;;) {
        const std::string dirPath = current.empty() ? "." : current;
        if (DIR* d = ::opendir(dirPath.c_str())) {
            std::vector<std::string> subs;
            bool empty = true;
            while (const dirent* e = ::readdir(d)) {
                const std::string_view n = e->d_name;
                if (n == "." || n == "..") continue;
                empty = false;
                const std::string sub = current.empty() ? std::string(n)
                                                        : (current.back() == '/' ? current : current + "/") + std::string(n);
                struct stat lsb {}, sb {};
                if (::lstat(sub.c_str(), &lsb) != 0) continue;
                // Folders whose name starts with a point are never entered, whatever
                // bIncludeSysHidden says. lstat means a link to a folder is not taken for a folder
                // here.
                if (S_ISDIR(lsb.st_mode)) {
                    if (n.front() == '.')
                        LeftOut(st, sub + "/", left_out::kDotFolder);
                    else
                        subs.push_back(sub);
                } else if (S_ISLNK(lsb.st_mode) && ::stat(sub.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
                    // Links to folders are not followed: a loop of links cannot make the scan endless.
                    LeftOut(st, sub, left_out::kFolderLink);
                }
            }
            ::closedir(d);
            // Empty means no entry besides "." and "..", so a folder holding only subfolders is
            // not empty; the top folder is never reported.
            if (empty && current != search) LeftOut(st, current + "/", left_out::kEmptyFolder);
            std::sort(subs.rbegin(), subs.rend());
            for (auto& s : subs) stack.push_back(std::move(s));
        }
        // Pump runs before every folder scan, and cancellation is checked after it, so a cancel
        // stops between folders and keeps the items found so far.
        st.Pump();
        // A folder that could not be opened above is still scanned, which adds nothing for a
        // wildcard pattern. Every folder uses the part's `rel`, so the relative-path rule strips
        // only the top folder.
        const int rc = ScanFolder(current, pattern, st, rel, root);
        if (rc != GTE_OK) return rc;
        if (st.cancel) return GTE_ABORT;
        if (stack.empty()) break;
        current = std::move(stack.back());
        stack.pop_back();
    }
    return GTE_OK;
}

// stable_sort keeps the order in which items were added among equal names, and unique keeps the
// first of each run. So for duplicate stored names, the item added first (earlier part, or the
// memory item) survives.
void SortAndMergeItems(std::vector<GtListItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const GtListItem& a, const GtListItem& b) { return a.storedName < b.storedName; });
    items.erase(std::unique(items.begin(), items.end(),
                            [](const GtListItem& a, const GtListItem& b) { return a.storedName == b.storedName; }),
                items.end());
}

// Both bounds are inclusive; when inclDate and exclDate are both set, inclDate decides.
void ApplyDateWindow(GtEngineState& st) {
    if (!st.inclDate && !st.exclDate) return;
    std::erase_if(st.items, [&st](const GtListItem& it) {
        const bool inside = it.time >= st.date1 && it.time <= st.date2;
        return st.inclDate ? !inside : inside;
    });
}

// Bytes 1-2 are the month, 3-4 the day and 5-8 the year. The day is not checked against the month:
// mktime normalises it, so day 31 of a 30-day month becomes the first of the next. tm_isdst -1
// lets mktime choose daylight saving.
bool ParseWindowDate(std::string_view text, bool endOfDay, std::optional<std::int64_t>& out) {
    out.reset();
    if (text.empty()) return true;
    if (text.size() != 8) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const int month = std::stoi(std::string(text.substr(0, 2)));
    const int day = std::stoi(std::string(text.substr(2, 2)));
    const int year = std::stoi(std::string(text.substr(4, 4)));
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1970 || year > 2079) return false;
    struct tm tm {};
    tm.tm_isdst = -1;
    // Any year before 1980 becomes the start of 1980, with endOfDay or without.
    if (year < 1980) {
        tm.tm_year = 80;
        tm.tm_mon = 0;
        tm.tm_mday = 1;
    } else {
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        if (endOfDay) {
            tm.tm_hour = 23;
            tm.tm_min = 59;
            tm.tm_sec = 59;
        }
    }
    out = static_cast<std::int64_t>(::mktime(&tm));
    return true;
}

// stat follows links. A path that does not exist but ends in "/" is reported as a folder with time
// and size 0.
std::optional<FileFacts> GetFileFacts(std::string_view path) {
    const std::string p = NativePath(path);
    struct stat sb {};
    if (::stat(p.c_str(), &sb) != 0) {
        if (!p.empty() && p.back() == '/') return FileFacts{0, ATTR_SUBDIR, 0};
        return std::nullopt;
    }
    FileFacts f;
    f.time = RoundedSeconds(sb.st_mtim);
    f.attributes = AttributesOf(sb, BaseName(p)) & 0x37;
    f.size = static_cast<std::uint64_t>(sb.st_size);
    return f;
}

}  // namespace gtlib
