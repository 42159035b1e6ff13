// Test helpers for code that writes to standard error or ends the process:
// capture what a function writes to descriptor 2, or run it in a forked
// child and collect its exit status and standard error.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace tarn::test {

// Everything in fd from its start.
inline std::string readAll(int fd)
{
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    return out;
}

// Runs fn with descriptor 2 sent to a temporary file; returns what was written.
inline std::string captureStderr(const std::function<void()> &fn)
{
    fflush(stderr);
    char path[] = "/tmp/tarn-stderr-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "<mkstemp failed>";
    unlink(path);
    int saved = dup(2);
    dup2(fd, 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out = readAll(fd);
    close(fd);
    return out;
}

struct ChildResult {
    bool exited = false;
    int code = -1;
    int signal = 0;
    std::string err;
};

// Forks; the child runs fn with standard error in a temporary file and exits
// 0 when fn returns. No core files are written.
inline ChildResult runInChild(const std::function<void()> &fn)
{
    ChildResult r;
    char path[] = "/tmp/tarn-child-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return r;
    unlink(path);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit core = {0, 0};
        setrlimit(RLIMIT_CORE, &core);
        dup2(fd, 2);
        close(fd);
        fn();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
    }
    if (WIFEXITED(status)) {
        r.exited = true;
        r.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    r.err = readAll(fd);
    close(fd);
    return r;
}

}  // namespace tarn::test
