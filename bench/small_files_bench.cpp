// Unpacking a tree of many small files, as a host does it with ugtactx, beside GNU tar on the same archive in
// the same run:
//   untar   ours: UGT_UNTAR of tree.tar                       GNU: tar -xf tree.tar
//   tar.gz  ours: UGT_GUNZIP of tree.tar.gz, then UGT_UNTAR   GNU: tar -xzf tree.tar.gz
// The tree (--files=N files, default 20,000, of 600 bytes to 8.6 KB, about 4.7 KB each: 94 MB; 100 files a
// folder, folders two deep) is cut from the corpora in a temporary folder, packed once by GNU tar and gzip -6,
// and removed at the end. Each step runs --reps times (default 3), ours and GNU's alternating, each starting
// with the previous output removed and the file system synced; the best wall time of each is kept, and every
// output is checked against the tree. Prints one line per step (wall seconds, GNU's time over ours) and the
// processor time of our UNTAR. --ours runs only our side (for profiling).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/corpora.h"
#include "bench/work_folder.h"
#include "gtlib/engine/records.h"
#include "gtlib/engine/ugt_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace gtlib;
using Clock = std::chrono::steady_clock;

gtlib::EngineContext g_engine;
using Errors = bench::EngineErrors;
using bench::Fail;
using bench::Shell;
using bench::ProcessCpu;

struct TreeFile {
    std::string path;  // relative to the work folder
    std::string bytes;
};

std::vector<TreeFile> MakeTree(const std::string& work, std::size_t count) {
    static const std::size_t sizes[] = {600, 1500, 3000, 4700, 6500, 8000, 8600};
    const auto& corpora = bench::Corpora();
    std::vector<TreeFile> files;
    files.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const bench::Corpus& c = corpora[i % corpora.size()];
        const std::size_t size = sizes[(i / corpora.size()) % std::size(sizes)];
        char rel[96];
        std::snprintf(rel, sizeof rel, "tree/a%02zu/b%02zu/%s%05zu", i / 1000, (i / 100) % 10, c.name.c_str(), i);
        const std::size_t at = (i * 104729u) % (c.data.size() - size);
        TreeFile f{rel, std::string(reinterpret_cast<const char*>(c.data.data() + at), size)};
        fs::create_directories((fs::path(work) / rel).parent_path());
        std::ofstream out(fs::path(work) / rel, std::ios::binary | std::ios::trunc);
        out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", rel);
            Fail();
        }
        files.push_back(std::move(f));
    }
    return files;
}

bool SameTree(const std::vector<TreeFile>& files, const fs::path& root) {
    for (const TreeFile& f : files) {
        std::ifstream in(root / f.path, std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (got != f.bytes) {
            std::fprintf(stderr, "%s differs under %s\n", f.path.c_str(), root.c_str());
            return false;
        }
    }
    return true;
}

// One action of the decompression engine on `archive` into `dest`; fails the run when it does not succeed.
void Ugt(int32_t action, const std::string& archive, const std::string& dest) {
    Errors e;
    const std::string destination = dest + "/", filespec = "*.*";
    UGTCMDSTRUCT cmd = gtlib::NewUgtCmdStruct();
    GZIPINFO info = gtlib::NewGzipInfo();
    TARINFO tarInfo = gtlib::NewTarInfo();
    char none[1] = {0};
    cmd.lFunction = action;
    cmd.lpszGTFile = archive.c_str();
    cmd.lpszDestination = destination.c_str();
    cmd.lpszFilespec = filespec.c_str();
    cmd.gzipInfo = &info;
    cmd.tarInfo = &tarInfo;
    cmd.bOverWriteFlag = -1;
    cmd.bAllQuiet = -1;
    cmd.bRecurseFlag = action == UGT_UNTAR ? -1 : 0;
    cmd.bNoDirectoryNames = action == UGT_UNTAR ? 0 : -1;
    cmd.lpszReturnString = none;
    cmd.lpMessageDisplay = &Errors::Proc;
    cmd.lpMessageDisplayData = &e;
    if (gtlib::UgtMain(&cmd, g_engine) != 0) {
        std::fprintf(stderr, "action %d on %s failed: %s\n", action, archive.c_str(), e.first.c_str());
        Fail();
    }
}

// The wall seconds of `run`, started on an empty `out` folder with no dirty pages in the file system.
double Seconds(const std::string& out, const std::function<void()>& run) {
    fs::remove_all(out);
    fs::create_directories(out);
    ::sync();
    const auto t0 = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 3;
    std::size_t count = 20000;
    bool oursOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ours") == 0) oursOnly = true;
        if (std::strncmp(argv[i], "--reps=", 7) == 0) reps = std::max(1, std::atoi(argv[i] + 7));
        if (std::strncmp(argv[i], "--files=", 8) == 0) count = static_cast<std::size_t>(std::max(1, std::atoi(argv[i] + 8)));
    }
    std::string work = (fs::temp_directory_path() / "smallfiles-XXXXXX").string();
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    bench::WorkFolder() = work;
    g_engine.logFolder = work + "/logs";
    const std::vector<TreeFile> files = MakeTree(work, count);
    std::size_t bytes = 0;
    for (const TreeFile& f : files) bytes += f.bytes.size();
    if (::chdir(work.c_str()) != 0) Fail();
    Shell("tar -cf tree.tar tree && gzip -6 -k tree.tar");
    const std::string tar = work + "/tree.tar", gz = work + "/tree.tar.gz";
    const std::string ours = work + "/out-ours", gnu = work + "/out-gnu";

    // best wall seconds: untar ours, untar GNU, tar.gz ours, tar.gz GNU; least processor seconds of our UNTAR
    double best[4] = {1e30, 1e30, 1e30, 1e30}, untarCpu = 1e30;
    bool ok = true;
    for (int r = 0; r < reps && ok; ++r) {
        best[0] = std::min(best[0], Seconds(ours, [&] {
                               const double c0 = ProcessCpu();
                               Ugt(UGT_UNTAR, tar, ours);
                               untarCpu = std::min(untarCpu, ProcessCpu() - c0);
                           }));
        ok = SameTree(files, ours);
        if (!oursOnly) {
            best[1] = std::min(best[1], Seconds(gnu, [&] { Shell("tar -xf tree.tar -C out-gnu"); }));
            ok = ok && SameTree(files, gnu);
        }
        best[2] = std::min(best[2], Seconds(ours, [&] {
                               Ugt(UGT_GUNZIP, gz, ours);
                               Ugt(UGT_UNTAR, ours + "/tree.tar", ours);
                           }));
        ok = ok && SameTree(files, ours);
        if (!oursOnly) {
            best[3] = std::min(best[3], Seconds(gnu, [&] { Shell("tar -xzf tree.tar.gz -C out-gnu"); }));
            ok = ok && SameTree(files, gnu);
        }
    }
    std::printf("unpacking many small files (%zu files, %.1f MB), best of %d, wall seconds:\n", files.size(),
                static_cast<double>(bytes) / 1e6, reps);
    std::printf("%-8s %9s %9s %9s\n", "step", "ours s", "GNU s", "GNU/ours");
    const char* names[] = {"untar", "tar.gz"};
    for (int s = 0; s < 2; ++s) {
        if (oursOnly)
            std::printf("%-8s %9.3f %9s %9s\n", names[s], best[2 * s], "-", "-");
        else
            std::printf("%-8s %9.3f %9.3f %9.2f\n", names[s], best[2 * s], best[2 * s + 1],
                        best[2 * s + 1] / best[2 * s]);
    }
    std::printf("processor seconds of our UNTAR: %.3f%s\n", untarCpu, ok ? "" : "  OUTPUT DIFFERS FROM THE TREE");
    if (::chdir("/") != 0) return 1;
    std::error_code ec;
    fs::remove_all(work, ec);
    return ok ? 0 : 1;
}
