// Helpers for the OS-layer unit tests: capture what a piece of code writes
// to descriptor 2, and run code in a forked child (for paths that end the
// process) collecting its exit status and standard error.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "server.h"

namespace oscore_test {

inline std::string readAll(int fd) {
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    return out;
}

// Runs fn with descriptor 2 sent to a temporary file; returns what was written.
inline std::string captureStderr(const std::function<void()> &fn) {
    fflush(stderr);
    char path[] = "/tmp/oscore-stderr-XXXXXX";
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
inline ChildResult runInChild(const std::function<void()> &fn) {
    ChildResult r;
    char path[] = "/tmp/oscore-child-XXXXXX";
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

// Whether the server on display n takes a connection and answers the
// connection set-up (with any reply, or by closing): it then runs its main
// loop, with every signal handler in place.
inline bool answersSetup(int n) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", n);
    bool ok = false;
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0) {
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (write(fd, setup, sizeof setup) == ssize_t(sizeof setup)) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 1000) > 0) {
                char byte;
                ok = read(fd, &byte, 1) >= 0;
            }
        }
    }
    close(fd);
    return ok;
}

// Waits until a server started on display number n is serving.
inline bool waitServing(tarn::test::TarnServer &server, int n) {
    return server.waitUntil([&] { return answersSetup(n); });
}

}  // namespace oscore_test
