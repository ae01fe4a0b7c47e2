/*
 * Carries out the declared file and folder operations with POSIX calls. DosMatch adds the DOS
 * point rules on top of WildMatch's case-insensitive wildcard match, and ListFolder filters
 * directory entries through DosMatch. The read and write loops go on after partial transfers and
 * interruptions. ReplaceFileAtomically writes through WriteAll and then renames within the
 * target's folder. MakeFolders creates a path one prefix at a time, and the no-case lookups scan a
 * folder and build paths with JoinPath.
 */
#include "platform/core/files.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morven {
namespace {

bool WildMatch(std::string_view p, std::string_view n) {
    // Iterative match with one backtrack point for the last "*".
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        // A name character is compared with ASCII case folded, so "A" matches "a".
        if (pi < p.size() && (p[pi] == '?' || LowerAscii(p[pi]) == LowerAscii(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            // The star is recorded as matching nothing at first, and starN remembers where the
            // name stood when it was seen.
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            // On a mismatch, the last star takes one more name character and matching resumes
            // after it. For example, "a*c" against "abbc" retries at "b", then at "c", and then
            // succeeds.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// For example, "file" gives ".", "/file" gives "/", and "a/b" gives "a", so the folder always
// names a real directory for the temporary file and the directory sync.
std::string DirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool WriteAll(int fd, std::string_view data) {
    int emptyTries = 0;
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            emptyTries = 0;
            continue;
        }
        // Only EINTR and EAGAIN are retried. Those and zero-byte writes count toward the limit,
        // and any progress resets the count.
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (++emptyTries >= 20) return false;
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    return WriteAll(fd, std::string_view(static_cast<const char*>(data), size));
}

namespace {

// Both full reads: `once(done)` reads what is left after `done` bytes.
template <typename Read>
ssize_t FillFrom(std::size_t size, Read once) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = once(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A read of 0 is the end of the file and gives a short count, not an error.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t ReadFull(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    return FillFrom(size, [&](std::size_t done) { return read(fd, p + done, size - done); });
}

ssize_t PreadFull(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(data);
    return FillFrom(size, [&](std::size_t done) {
        return pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    });
}

bool MakeFolders(std::string_view folder, unsigned mode, std::string* failed) {
    std::string path(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return true;
    // Each prefix ending before a "/" is created, and then the whole path. For example, "a/b//c"
    // yields "a", "a/b" and "a/b//c", since a "/" right after another is skipped. Starting at 1
    // keeps a leading "/" from producing an empty prefix.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && (path[i] != '/' || path[i - 1] == '/')) continue;
        const std::string part = path.substr(0, i);
        struct stat st {};
        if (stat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            errno = ENOTDIR;
        } else if (mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0) {
            continue;
        } else if (errno == EEXIST) {
            // EEXIST with a directory in place means the folder now exists; anything else at that
            // name counts as a file.
            if (DirectoryExists(part)) continue;  // made by another process meanwhile
            errno = ENOTDIR;
        }
        if (failed) *failed = part;
        return false;
    }
    return true;
}

bool MakeParentFolders(std::string_view path, unsigned mode) {
    const auto slash = path.rfind('/');
    // A name with no folder, or one directly under "/", has no folders to make.
    if (slash == std::string_view::npos || slash == 0) return true;
    return MakeFolders(path.substr(0, slash), mode);
}

bool DosMatch(std::string_view pattern, std::string_view name) {
    // The plain match is tried first. The rules below apply only to names without a point:
    // "ORDSEQ.*" retries as "ORDSEQ", and "*." retries as "*".
    if (WildMatch(pattern, name)) return true;
    const bool noPoint = name.find('.') == std::string_view::npos;
    if (noPoint && pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        return WildMatch(pattern.substr(0, pattern.size() - 2), name);
    }
    if (noPoint && !pattern.empty() && pattern.back() == '.') {
        return WildMatch(pattern.substr(0, pattern.size() - 1), name);
    }
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    // On a read error, contents keeps the bytes read so far, and the result is false.
    contents.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        contents.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

FileOutcome ReplaceFileAtomically(const std::string& path, std::string_view contents, bool flush) {
    // The lambda reads errno when it is called, so each failure path restores errno before calling
    // it.
    auto fail = [&](const std::string& what) { return FileOutcome{false, what + ": " + std::strerror(errno)}; };
    const std::string dir = DirOf(path);
    // The temporary file sits in the same folder as the target so that rename stays within one
    // file system and replaces the target in one step.
    std::string tmp = path + ".tmpXXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot create a temporary file beside " + path);

    mode_t mode = 0644;
    struct stat st{};
    // An existing file's permission bits are kept; a new file gets 0644 instead of mkostemp's
    // 0600.
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, contents) && (!flush || fsync(fd) == 0);
    // errno is saved because close and unlink may overwrite the error from the write.
    const int savedErrno = errno;
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(tmp.c_str());
        errno = savedErrno;
        return fail("cannot write " + tmp);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        unlink(tmp.c_str());
        errno = e;
        return fail("cannot rename the temporary file to " + path);
    }
    if (!flush) return {};
    // Make the rename itself durable.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        // A failed directory sync is not reported; the file has already been replaced.
        fsync(dfd);
        close(dfd);
    }
    return {};
}

std::vector<DirEntry> ListFolder(const std::string& folder, std::string_view pattern) {
    std::vector<DirEntry> out;
    DIR* d = opendir(folder.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!DosMatch(pattern, name)) continue;
        DirEntry entry{std::string(name), EntryKind::Other};
        struct stat st{};
        // The fstatat call is relative to the open directory and does not follow links, so a link
        // is reported as Link. An entry that cannot be examined stays Other.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                entry.kind = EntryKind::Link;
            } else if (S_ISDIR(st.st_mode)) {
                entry.kind = EntryKind::Directory;
            } else if (S_ISREG(st.st_mode)) {
                entry.kind = EntryKind::File;
            }
        }
        out.push_back(std::move(entry));
    }
    closedir(d);
    // Sorting compares bytes, so upper-case names come before lower-case ones.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

std::optional<std::string> FindNameNoCase(const std::string& folder, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::optional<std::string> found;
    DIR* d = opendir(folder.c_str());
    if (!d) return found;
    while (const dirent* e = readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == name) {
            found = std::string(n);
            break;
        }
        // The scan goes on after a case-insensitive hit so that a later exact match can still win.
        // Among several case-insensitive hits, the first one read is kept.
        if (!found && EqualsNoCase(n, name)) found = std::string(n);
    }
    closedir(d);
    return found;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (out.empty()) return std::string(name);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string ResolveNoCase(const std::string& folder, std::string_view name) {
    const auto stored = FindNameNoCase(folder, name);
    return JoinPath(folder, stored ? std::string_view(*stored) : name);
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace morven
