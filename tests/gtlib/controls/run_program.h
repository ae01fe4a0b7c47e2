// Runs a program with an argument vector and collects its standard output (and its standard error).
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct HostRun {
    int status;
    std::string out;
    std::string err;
};

inline HostRun RunProgram(const char* program, const std::vector<std::string>& args) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {-1, "", ""};
    // Standard error goes to a file of its own, read once the program has ended.
    char errName[] = "/tmp/runprogram-err-XXXXXX";
    const int errFd = mkstemp(errName);
    if (errFd >= 0) unlink(errName);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        if (errFd >= 0) dup2(errFd, 2);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program, argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    std::string out, err;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (errFd >= 0) {
        lseek(errFd, 0, SEEK_SET);
        while ((n = read(errFd, buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(n));
        close(errFd);
    }
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out, err};
}
