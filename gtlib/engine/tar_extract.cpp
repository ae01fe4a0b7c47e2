// Extracting one TAR member: the safe path below the destination, links, the overwrite questions and the
// member's data into its output.
#include "gtlib/engine/tar.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtlib/engine/file_writers.h"
#include "gtlib/engine/overwrite.h"
#include "gtlib/engine/tar_internal.h"
#include "platform/core/files.h"

namespace gtlib {

using namespace tar_detail;

namespace {

// Creates the folders of dest/rel (all parts of rel but the last, or all when whole); refuses to pass
// through a link or a file. A folder made for the last part (whole) gets no more permission bits than
// `mode` gives, its owner's aside (the members that go into it must be written); a folder made on the way
// gets the usual ones. The folders in `known` were made or checked earlier in the run and are not looked at
// again; the ones this call makes or checks join them. *fresh: the last folder made or met (rel's own
// folder, or rel itself when whole) was made by this run.
bool MakeEntryFolders(const std::string& dest, const std::string& rel, bool whole, unsigned mode,
                      TarRunFolders* known, bool* fresh) {
    // What the run knows of a folder below dest: null when it is not known yet, else whether the run made it.
    auto seen = [known](const std::string& below) -> const bool* {
        if (!known) return nullptr;
        const auto found = known->folders.find(below);
        return found == known->folders.end() ? nullptr : &found->second;
    };
    if (const bool* made = seen(std::string())) {
        *fresh = *made;
    } else {
        if (!morven::MakeFolders(dest)) return false;
        *fresh = false;
        if (known) known->folders.emplace(std::string(), false);
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = rel.find('/', start);
        if (slash == std::string::npos && !whole) return true;
        const std::size_t end = slash == std::string::npos ? rel.size() : slash;
        std::string below = rel.substr(0, end);
        if (const bool* made = seen(below)) {
            *fresh = *made;
        } else {
            const std::string path = dest + "/" + below;
            const mode_t bits = slash == std::string::npos ? static_cast<mode_t>((mode & 0777) | 0700) : 0777;
            *fresh = ::mkdir(path.c_str(), bits) == 0;
            struct stat st {};
            if (!*fresh && (errno != EEXIST || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return false;
            if (known) known->folders.emplace(std::move(below), *fresh);
        }
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// The folders of a path the rename procedure chose: the host's own choice, made as it stands.
bool MakeChosenFolders(const std::string& path, bool whole) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = whole ? path : (slash == std::string::npos ? std::string() : path.substr(0, slash));
    return folder.empty() || morven::MakeFolders(folder);
}

}  // namespace

// ---- Extraction ----------------------------------------------------------------------------------------

bool TarSafeRelativePath(const std::string& member_name, bool no_directory_names, std::string* relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= member_name.size()) {
        std::size_t sep = member_name.find_first_of("/\\", start);
        if (sep == std::string::npos) sep = member_name.size();
        std::string part = member_name.substr(start, sep - start);
        if (parts.empty() && part.size() >= 2 && part[1] == ':' &&
            ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
            part.erase(0, 2);  // drive letter
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = sep + 1;
    }
    relative->clear();
    if (parts.empty()) return true;  // the destination itself ("./", "/")
    if (no_directory_names) parts.erase(parts.begin(), parts.end() - 1);
    for (const auto& p : parts) {
        if (!relative->empty()) *relative += '/';
        *relative += p;
    }
    return true;
}

namespace {

// Is a symbolic link's target inside the destination when the link lies at `rel` (its path below the
// destination)? Only a relative target whose ".." parts all come first and climb no higher than the link's
// own folder: the folders it climbs through are real folders the extraction made (never links), so the
// target means the same to the file system as it does here, and it cannot be turned outward by a link
// made later.
bool LinkTargetInside(const std::string& rel, std::string target) {
    std::replace(target.begin(), target.end(), '\\', '/');
    if (target.empty() || target[0] == '/' || (target.size() >= 2 && target[1] == ':')) return false;
    std::size_t depth = static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/'));
    bool descended = false;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t slash = target.find('/', start);
        if (slash == std::string::npos) slash = target.size();
        const std::string part = target.substr(start, slash - start);
        if (part == "..") {
            if (descended || depth == 0) return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            descended = true;
        }
        start = slash + 1;
    }
    return true;
}

// Makes a symbolic link at `path` (replacing a file or link there): made beside it under a passing name,
// then moved into place.
int MakeSymlink(const std::string& target, const std::string& path) {
    std::string link_target = target;
    std::replace(link_target.begin(), link_target.end(), '\\', '/');
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = folder + ".link." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        if (::symlink(link_target.c_str(), temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return UGTE_CREATE;
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            ::unlink(temp.c_str());
            return UGTE_CREATE;
        }
        return UGTE_OK;
    }
    return UGTE_CREATE;
}

}  // namespace

int UntarItem(UntarContext& ctx, const TarHeaderRead& member, const std::string& name) {
    const std::uint64_t after = member.nextOffset;
    // Waits for the files on the writer threads: 0, or the code of one that failed, which ends the run there.
    auto settle = [&ctx]() { return ctx.writers ? ctx.writers->Drain() : 0; };
    auto done = [&](int code) {
        if (!ctx.readAhead) ::lseek(ctx.archiveFd, static_cast<off_t>(after), SEEK_SET);
        // A failed member ends the run; an earlier failure on the writer threads ends it first.
        if (code != UGTE_OK && code != UGTE_SKIP) {
            const int earlier = settle();
            if (earlier != 0) code = earlier;
        }
        return code;
    };
    const std::uint8_t type = member.header[kTypeOffset];
    const bool directory = IsDirectoryMember(member) || (!name.empty() && (name.back() == '\\' || name.back() == '/'));
    // A hard link that carries data of its own (some writers store them so) is extracted as those data.
    const bool hard_link = type == kTypeHardLink && member.storedSize == 0 && !member.sparse;
    const bool symlink = type == kTypeSymlink;
    const bool regular = type == kTypeRegular || type == kTypeOldRegular || type == kTypeContiguous ||
                         type == kTypeGnuSparse || (type == kTypeHardLink && !hard_link);
    std::string rel;
    const bool to_file = ctx.output == OutputKind::kFile;
    // A member that may go beside the writer threads: a folder (made here, only its line waits for theirs),
    // or a file's own data small enough to be whole in the window, written as it stands (no rename
    // procedure, no conversion, no partial file kept). Any other member waits for them: it may stand where
    // one of their files goes, or name one.
    const bool may_hand_over = ctx.writers && to_file && !ctx.rename &&
                               (directory || (regular && !hard_link && !member.sparse && !ctx.lfToCrlf &&
                                              !ctx.leavePartial && member.storedSize == member.dataSize &&
                                              member.storedSize <= kTarReadAheadSize));
    if (ctx.writers && !may_hand_over) {
        const int earlier = settle();
        if (earlier != 0) return done(earlier);
    }
    auto skip = [&](const char* why) {
        const int earlier = settle();
        if (earlier != 0) return done(earlier);
        if (ctx.log) ctx.log(TarEvent::kSkipped, name, why);
        return done(UGTE_SKIP);
    };
    if (directory && ctx.noDirectoryNames) return done(UGTE_OK);  // nothing to create
    if (!regular && !hard_link && !symlink && !directory) return skip(skip_reason::kKind);
    if (!TarSafeRelativePath(name, ctx.noDirectoryNames, &rel) || (rel.empty() && !directory))
        return skip(skip_reason::kOutsideName);
    if (rel.empty()) return done(UGTE_OK);  // "./": the destination itself
    std::string path = ctx.destination + "/" + rel;

    // Where the data come from: the member's own, or for a hard link those of the member it names, when
    // that was extracted earlier in this run.
    TarDataSpan source{member.dataOffset, member.storedSize, member.dataSize, member.sparse, member.segments};
    if (hard_link) {
        std::string target;
        if (!ctx.extracted || !TarSafeRelativePath(member.linkName, false, &target))
            return skip(skip_reason::kHardLinkTarget);
        const auto found = ctx.extracted->find(target);
        if (found == ctx.extracted->end()) return skip(skip_reason::kHardLinkTarget);
        source = found->second;
    }
    if (symlink && !LinkTargetInside(rel, member.linkName)) return skip(skip_reason::kOutsideLink);
    if (symlink && !(to_file || ctx.output == OutputKind::kTest)) return skip(skip_reason::kLinkNoData);

    // The stored permission bits; a header without them (an empty field) gives a plain file's or folder's.
    std::uint64_t mode_value = 0;
    if (member.header[100] == 0 || !TarParseNumber(member.header + 100, 8, &mode_value))
        mode_value = directory ? 0755 : 0644;
    unsigned mode = static_cast<unsigned>(mode_value & 07777);
    std::int64_t mtime = member.mtime;
    const std::string inside = path;
    if (to_file && ctx.rename) ctx.rename(path, name, mtime, mode);
    const std::uint32_t attributes = (mode & 0200) ? 0u : std::uint32_t{ATTR_READONLY};

    bool overwrite_ro = ctx.overwriteReadOnly;
    bool existed = false;
    bool job_path_free = false;
    if (to_file) {
        // A folder to be made where a file of the writer threads goes fails here as it would once the file
        // stands: they finish first.
        auto file_on_the_way = [&]() {
            const auto& placed = ctx.runFolders->placed;
            for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
                if (placed.count(rel.substr(0, slash))) return true;
            return directory && placed.count(rel) > 0;
        };
        if (ctx.writers && !ctx.writers->idle() && ctx.runFolders && file_on_the_way()) {
            const int earlier = settle();
            if (earlier != 0) return done(earlier);
        }
        bool fresh = false;
        const bool made = path == inside
                              ? MakeEntryFolders(ctx.destination, rel, directory, mode, ctx.runFolders, &fresh)
                              : MakeChosenFolders(path, directory);
        if (!made) return done(UGTE_CREATE);
        if (directory) {
            if (ctx.folders && path == inside) ctx.folders->push_back({rel, mode, mtime});
            if (ctx.writers) {
                FileWriters::File folder;
                folder.path = path;
                folder.placed = true;
                const int earlier = ctx.writers->Add(std::move(folder));
                if (earlier != 0) return done(earlier);
            } else if (ctx.log) {
                ctx.log(TarEvent::kExtracted, path, nullptr);
            }
            return done(UGTE_OK);
        }
        // Most members go where nothing stands yet: into a folder the run made, at a path where it put nothing
        // (no question to ask, nothing to look at), or else where one look finds nothing.
        if (ctx.runFolders) {
            TarRunFolders& run = *ctx.runFolders;
            if (path != inside) run.exact = false;
            job_path_free = run.exact && fresh && !run.folders.count(rel) && !run.placed.count(rel);
            run.placed.insert(rel);
        }
        if (!job_path_free) {
            // What stands there is looked at once the writer threads have put their files in place.
            const int earlier = settle();
            if (earlier != 0) return done(earlier);
            struct stat there {};
            job_path_free = ::lstat(path.c_str(), &there) != 0 && errno == ENOENT;
        }
        if (job_path_free && may_hand_over && (!ctx.outputLeft || source.size <= *ctx.outputLeft)) {
            FileWriters::File file;
            const std::uint8_t* first = nullptr;
            const std::size_t n = static_cast<std::size_t>(source.size);
            const ssize_t got = n == 0 ? 0
                                : ctx.readAhead ? ctx.readAhead->Get(ctx.archiveFd, source.offset, n, &first)
                                                : -1;
            if (got == static_cast<ssize_t>(n)) {
                // The host sees the member's progress and the bound is taken here, as when it is written here.
                bool cancel = ctx.progress && !ctx.progress(0);
                if (n > 0) {
                    if (ctx.outputLeft) *ctx.outputLeft -= n;
                    cancel = (ctx.progress && !ctx.progress(n)) || cancel;
                }
                ctx.memProduced = 0;
                if (cancel) return done(UGTE_ABORT);
                file.path = path;
                if (n > 0) file.data.assign(first, first + n);
                file.mode = static_cast<int>(mode & 0777);
                file.mtime = mtime;
                file.attributes = attributes;
                const int earlier = ctx.writers->Add(std::move(file));
                if (earlier != 0) return done(earlier);
                std::string key;
                if (ctx.extracted && TarSafeRelativePath(name, false, &key)) (*ctx.extracted)[key] = source;
                return done(UGTE_OK);
            }
        }
        // Written here: after the writer threads' files, so that its line comes after theirs.
        const int earlier = settle();
        if (earlier != 0) return done(earlier);
    }
    if (to_file && !job_path_free) {
        if (SameFile(path, ctx.archivePath)) {
            if (ctx.selfOverwrite) ctx.selfOverwrite(path);
            if (ctx.log) ctx.log(TarEvent::kSkipped, path, skip_reason::kOntoArchive);
            return done(UGTE_SKIP);
        }
        OverwriteRules rules;
        rules.overwriteAll = &ctx.overwrite;
        rules.quiet = ctx.allQuiet;
        rules.ask = ctx.askOverwrite;
        rules.rename = ctx.renameDialog;
        rules.skipped = [&ctx](const std::string& skipped) {
            if (ctx.log) ctx.log(TarEvent::kSkipped, skipped, skip_reason::kExists);
        };
        const std::string asked = path;
        const OverwriteOutcome decided = DecideOverwrite(rules, path);
        if (path != asked && ctx.runFolders) ctx.runFolders->exact = false;
        if (decided.decision == OverwriteDecision::kCancel) return done(UGTE_ABORT);
        if (decided.decision == OverwriteDecision::kSkip) return done(UGTE_SKIP);
        existed = decided.replaced;
        overwrite_ro = overwrite_ro || decided.readOnlyAgreed;
    } else if (directory) {
        return done(UGTE_OK);
    }

    if (symlink) {
        if (to_file) {
            const int made = MakeSymlink(member.linkName, path);
            if (made != UGTE_OK) return done(made);
        }
        const TarEvent event = !to_file ? TarEvent::kTested : existed ? TarEvent::kOverwritten : TarEvent::kExtracted;
        if (ctx.log) ctx.log(event, path, nullptr);
        return done(UGTE_OK);
    }

    InflateJob job;
    job.method = 0;
    job.tarMember = true;
    job.compressedLeft = source.size;
    job.expectedSize = source.fileSize;
    job.sparse = source.sparse;
    job.segments = source.segments;
    job.fileMode = static_cast<int>(mode & 0777);
    job.mtime = mtime;
    job.attributes = attributes;
    job.inputFd = ctx.archiveFd;
    job.output = ctx.output;
    job.lfToCrlf = ctx.lfToCrlf;
    job.leavePartial = ctx.leavePartial;
    job.outputLeft = ctx.outputLeft;
    job.overwriteReadOnly = overwrite_ro;
    job.memBlock = ctx.memBlock;
    job.memBlockSize = ctx.memBlockSize;
    job.startingOffset = ctx.startingOffset;
    job.memTransfer = ctx.memTransfer;
    job.progress = ctx.progress;
    // The input is read in blocks aligned to 10240 bytes in the archive.
    const std::uint64_t data = source.offset;
    const std::uint64_t aligned = data / kInputBlockSize * kInputBlockSize;
    job.pathFree = job_path_free;
    job.tempNames = ctx.tempNames;
    if (job.compressedLeft > 0 && ctx.readAhead) {
        // The walk's window holds the data that follow the header: a small member needs no read of its own.
        const std::uint8_t* first = nullptr;
        const ssize_t n = ctx.readAhead->Get(ctx.archiveFd, data, kInputBlockSize, &first);
        if (n <= 0) return done(UGTE_STRUCT);
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), job.compressedLeft));
        job.inView = first;
        job.inFill = take;
        job.inPos = 0;
        if (job.compressedLeft > take) ::lseek(ctx.archiveFd, static_cast<off_t>(data + take), SEEK_SET);
    } else if (job.compressedLeft > 0) {
        job.inBlock.resize(kInputBlockSize);
        const ssize_t n = PreadFull(ctx.archiveFd, job.inBlock.data(), kInputBlockSize, aligned);
        if (n < 0 || static_cast<std::uint64_t>(n) < data - aligned) return done(UGTE_STRUCT);
        job.inFill = static_cast<std::size_t>(n);
        job.inPos = static_cast<std::size_t>(data - aligned);
        ::lseek(ctx.archiveFd, static_cast<off_t>(aligned + static_cast<std::uint64_t>(n)), SEEK_SET);
    }
    if (to_file) {
        const int r = PrepareOutputFile(job, path);
        if (r != UGTE_OK) return done(r);
    }
    int result = InflateItem(job);
    ctx.memProduced = job.memProduced;
    if (job.cancel && result != UGTE_ABORT && result > 1) result = UGTE_ABORT;
    const bool memory = ctx.output == OutputKind::kMemory;
    if (result == UGTE_OK || (memory && result == 1)) {
        std::string key;
        if (ctx.extracted && TarSafeRelativePath(name, false, &key)) (*ctx.extracted)[key] = source;
        if (ctx.log) {
            switch (ctx.output) {
            case OutputKind::kTest:
                ctx.log(TarEvent::kTested, path, nullptr);
                break;
            case OutputKind::kMemory:
                ctx.log(TarEvent::kMemory, path, nullptr);
                break;
            case OutputKind::kStream:
            case OutputKind::kMemToMem:
                ctx.log(TarEvent::kMemoryToMemory, path, nullptr);
                break;
            case OutputKind::kFile:
                ctx.log(existed ? TarEvent::kOverwritten : TarEvent::kExtracted, path, nullptr);
                break;
            }
        }
    }
    return done(result);
}

namespace {

// The process's file-creation mask, read without changing it (umask() would, for every thread at once).
mode_t CreationMask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 022;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 022;
    text[n] = 0;
    const char* line = std::strstr(text, "\nUmask:");
    return line ? static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8) & 0777) : 022;
}

// Opens the folder at `rel` below the open folder `root`, one part at a time, never through a link.
int OpenFolderBelow(int root, const std::string& rel) {
    int fd = root;
    std::size_t start = 0;
    while (start <= rel.size()) {
        std::size_t slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        const std::string part = rel.substr(start, slash - start);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd != root) ::close(fd);
        if (next < 0) return -1;
        fd = next;
        start = slash + 1;
    }
    return fd;
}

}  // namespace

void TarRestoreFolders(const std::string& destination, std::vector<TarFolderStamp>& folders) {
    // Deepest first: a folder is given its mode only after the folders below it are done, so a folder left
    // without its owner's search permission stops nothing; among folders of one depth, archive order (a
    // folder met twice keeps its last member's values).
    std::stable_sort(folders.begin(), folders.end(), [](const TarFolderStamp& a, const TarFolderStamp& b) {
        return std::count(a.path.begin(), a.path.end(), '/') > std::count(b.path.begin(), b.path.end(), '/');
    });
    const int root = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return;
    const mode_t mask = CreationMask();
    for (const TarFolderStamp& f : folders) {
        const int fd = OpenFolderBelow(root, f.path);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            // The permission bits and the sticky bit; a set-group bit the folder took from its parent stays.
            ::fchmod(fd, static_cast<mode_t>((f.mode & 01777 & ~mask) | (st.st_mode & S_ISGID)));
        }
        const struct timespec times[2] = {{static_cast<time_t>(f.mtime), 0}, {static_cast<time_t>(f.mtime), 0}};
        ::futimens(fd, times);
        ::close(fd);
    }
    ::close(root);
}

}  // namespace gtlib
