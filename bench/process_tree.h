// The memory of a program together with every process it starts: while the program runs, its process tree
// is read from /proc every few milliseconds (each process's children, resident pages and name) and the
// resident memory summed over the tree; when it ends, its rusage gives the largest peak of it and of the
// descendants it waited for, which the sum never falls below (a process that lives for less than a reading
// is seen only there). A process of the web engine (QtWebEngineProcess) anywhere in the tree is counted.
#pragma once

#include <signal.h>
#include <linux/kcmp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morven::bench {

struct AlberoProcessi {
    bool finito = false;         // the program ended within the limit (else it was killed)
    int stato = -1;              // its wait status
    long piccoSommaKb = 0;       // the largest resident memory summed over the program and its descendants
    long piccoProgrammaKb = 0;   // the largest single peak: the program's own, or a descendant's it waited for
    std::map<int, std::string> discendenti;  // every descendant seen: process id and name
    int processiWebEngine = 0;   // descendants of the web engine
};

namespace albero_detail {

inline std::string Leggi(const std::string& file) {
    std::ifstream f(file);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The children of every thread of `pid` (a process started from a thread is listed under that thread).
inline std::vector<int> Figli(int pid) {
    std::vector<int> r;
    std::error_code ec;  // a process that ends while it is read simply has no more children
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::istringstream figli(Leggi(it->path().string() + "/children"));
        for (int f; figli >> f;) r.push_back(f);
    }
    return r;
}

// True while `figlio` still runs in the memory of `padre` (started with vfork, not yet through its exec):
// its pages are the parent's and count once.
inline bool StessaMemoria(int padre, int figlio) {
    return ::syscall(SYS_kcmp, padre, figlio, KCMP_VM, 0, 0) == 0;
}

inline long ResidenteKb(int pid) {
    std::istringstream statm(Leggi("/proc/" + std::to_string(pid) + "/statm"));
    long pagine = 0, residenti = 0;
    statm >> pagine >> residenti;
    return residenti * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace albero_detail

// Follows the child `pid` (started by the caller and not yet waited for) until it ends or `limiteMs`
// passes, reading its tree every `ogniMs` milliseconds.
inline AlberoProcessi SeguiAlbero(pid_t pid, int limiteMs, int ogniMs = 5) {
    using namespace albero_detail;
    AlberoProcessi a;
    const auto fine = std::chrono::steady_clock::now() + std::chrono::milliseconds(limiteMs);
    rusage uso{};
    for (;;) {
        const pid_t r = ::wait4(pid, &a.stato, WNOHANG, &uso);
        if (r == pid) {
            a.finito = true;
            break;
        }
        if (r < 0) break;
        if (std::chrono::steady_clock::now() > fine) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &a.stato, 0, &uso);
            break;
        }
        long somma = ResidenteKb(pid);
        std::vector<std::pair<int, int>> daVedere;  // a process and its parent
        for (const int f : Figli(pid)) daVedere.emplace_back(f, pid);
        while (!daVedere.empty()) {
            const auto [p, padre] = daVedere.back();
            daVedere.pop_back();
            if (StessaMemoria(padre, p)) continue;
            somma += ResidenteKb(p);
            std::string nome = Leggi("/proc/" + std::to_string(p) + "/comm");
            while (!nome.empty() && nome.back() == '\n') nome.pop_back();
            if (!nome.empty()) a.discendenti.emplace(p, nome);
            for (const int f : Figli(p)) daVedere.emplace_back(f, p);
        }
        a.piccoSommaKb = std::max(a.piccoSommaKb, somma);
        std::this_thread::sleep_for(std::chrono::milliseconds(ogniMs));
    }
    a.piccoProgrammaKb = uso.ru_maxrss;
    // Between two readings the program alone may have been larger than the tree was at either.
    a.piccoSommaKb = std::max(a.piccoSommaKb, a.piccoProgrammaKb);
    for (const auto& [p, nome] : a.discendenti)
        if (nome.rfind("QtWebEngine", 0) == 0) ++a.processiWebEngine;
    return a;
}

}  // namespace morven::bench
