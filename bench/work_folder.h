// What the benchmarks that write a tree of files share: the temporary work folder (removed on every way out),
// the first error text an engine shows, shell commands for the GNU side, and the processor time of this
// process.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// The run's work folder, once made; Fail removes it.
inline std::string& WorkFolder() {
    static std::string folder;
    return folder;
}

[[noreturn]] inline void Fail() {
    if (!WorkFolder().empty() && ::chdir("/") == 0) {
        std::error_code ec;
        std::filesystem::remove_all(WorkFolder(), ec);
    }
    std::exit(1);
}

// The first error text an engine showed, for the failure message (its message procedure).
struct EngineErrors {
    std::string first;
    static std::int32_t Proc(std::int32_t, std::int32_t, std::int32_t, std::int32_t, char* t1, char*, void* user) {
        auto* self = static_cast<EngineErrors*>(user);
        if (self->first.empty() && t1) self->first = t1;
        return 0;
    }
};

inline std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; the run fails when the command does.
inline void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        Fail();
    }
}

// Processor seconds this process has used, all its threads together (an untar writes small files on threads
// of its own; the GNU side runs in child processes, which this leaves out).
inline double ProcessCpu() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace bench
